// Handlers of the eight message rows: the row strips (selection), the edit fields of text and
// bitmap rows, the direction, speed and flash indicators and the picture list button.
#include "store/MessageStore.h"
#include "ui/EditorControls.h"
#include "ui/EditorHost.h"
#include "ui/Skin.h"
#include "ui/SkinEditWindow.h"

namespace vellumor::editor {
namespace {

bool Mouse(int32_t message) { return SkinEvent.message == message; }

struct RowPlace {
  int row;
  int type;      // TEXT or BITMAP: the type the control belongs to
  int position;  // 1..5 in its row group
};

RowPlace PlaceOf(const SkinControl& control) {
  const int group = (control.id - 0x30000) >> 8;  // 2k - 1 for text controls, 2k for bitmap ones
  return RowPlace{RowOfControlId(control.id), (group % 2 == 1) ? int(TEXT) : int(BITMAP),
                  control.id & 0xFF};
}

// Every row control does nothing at all unless its row holds a message of its type.
bool RowMatches(const RowPlace& place) {
  return State().host != nullptr && Store().GetType(place.row) == place.type;
}

void Draw(const SkinControl& control, int image, int x, int y) {
  if (SkinEvent.painter == nullptr || image < 0 || image >= control.imageCount) return;
  DrawSkinBitmap(*SkinEvent.painter, control.images[image], x, y, control.width, control.height);
}

RecordText BoundText(const RowPlace& place) {
  return (place.type == TEXT && place.position == kTextSound) ? RecordText::VoiceFile
                                                              : RecordText::Content;
}

void CreateRowField(SkinControl& control) {
  if (control.editWindow != nullptr || SkinEvent.window == nullptr) return;
  const RowPlace place = PlaceOf(control);
  EditFieldOptions options;
  if (place.type == TEXT && place.position == kTextSound) {
    options.forwardMoves = true;
    options.onDoubleClick = [](SkinControl& field) {
      if (field.editWindow != nullptr) ChooseMediaFile(*field.editWindow, kSoundFile);
    };
  }
  SkinEditWindow* edit = SkinEditWindow::Create(control, SkinEvent.window, std::move(options));
  const RecordText text = BoundText(place);
  edit->Bind(TextBinding{&Store(), place.row, text, 0});
  edit->SetText(Store().ReadText(place.row, text));
}

void PaintRowField(SkinControl& control) {
  SkinEditWindow* edit = control.editWindow;
  if (edit == nullptr) return;
  const RowPlace place = PlaceOf(control);
  const bool matches = Store().GetType(place.row) == place.type;
  if (matches && popupWasOpen == 0) {
    // The picture list's closing button lies over the fields of row 8 and hides itself only
    // with the next event: those fields wait for it.
    if (place.row == kMaxMessages && popupOwner == kPictureListCloseId) return;
    edit->SetText(Store().ReadText(place.row, BoundText(place)));
    edit->Show();
  } else if (popupWasOpen == 0) {
    if (!matches) edit->Hide();
  } else if (FieldIsCovered(place.row, place.type, place.position, popupOwner)) {
    edit->Hide();
  }
}

// The release that completes an indicator's click opens its popup over `area`.
void OpenPopup(const SkinControl& opener, const QRect& area) {
  popupOpen = 1;
  popupOwner = opener.id;
  InvalidateSkinRect(area);
  InvalidateSpeedIndicators();
}

}  // namespace

void InvalidateSpeedIndicators() {
  QRect area;
  for (int k = 1; k <= kMaxMessages; ++k) {
    for (const int type : {int(TEXT), int(BITMAP)}) {
      const int32_t id = RowControlId(k, type, type == TEXT ? kTextSpeed : kBitmapSpeed);
      if (const SkinControl* indicator = FindControlById(id)) area = area.united(indicator->Rect());
    }
  }
  if (!area.isNull()) InvalidateSkinRect(area);
}

int RowStripHandler(SkinControl& control) {
  if (State().host == nullptr) return 0;
  const int row = (control.id - 0x301) / 2 + 1;
  const int type = (control.id - 0x300) % 2 == 1 ? TEXT : BITMAP;
  MessageStore& store = Store();
  if (store.GetType(row) != type) return 0;
  if (Mouse(WM_PAINT)) {
    Draw(control, store.GetSelectedRow() == row ? 1 : 0, control.x, control.y);
  } else if (Mouse(WM_LBUTTONDOWN) && popupWasOpen == 0) {
    if (EventHits(control)) {
      if (store.GetSelectedRow() != row) {
        store.SelectRow(row);
        InvalidateSkinRect(control.Rect());
      }
    } else {
      if (store.GetSelectedRow() == row) store.SelectRow(0);
      // Whether this strip comes before or after the newly selected one in the walk, it learns
      // here that it lost the selection and repaints as unselected.
      if (store.GetPreviousRow() == row) {
        store.ClearPreviousRow();
        InvalidateSkinRect(control.Rect());
      }
    }
  }
  return 0;
}

int RowFieldHandler(SkinControl& control) {
  if (State().host == nullptr) return 0;
  if (Mouse(WM_CREATE)) {
    CreateRowField(control);
  } else if (Mouse(WM_PAINT)) {
    PaintRowField(control);
  }
  return 0;
}

int DirectionIndicatorHandler(SkinControl& control) {
  const RowPlace place = PlaceOf(control);
  if (!RowMatches(place)) return 0;
  if (Mouse(WM_PAINT)) {
    const int direction = Store().GetRollDirection(place.row);
    if (direction != -1) Draw(control, direction, control.x + 5, control.y + 2);
  } else if (ClickCompleted(control)) {
    OpenPopup(control, DirectionPopupPlacement(control.id));
  }
  return 0;
}

int SpeedIndicatorHandler(SkinControl& control) {
  const RowPlace place = PlaceOf(control);
  if (!RowMatches(place)) return 0;
  if (Mouse(WM_PAINT)) {
    // While any popup or the Add menu is open no speed indicator shows.
    if (popupWasOpen != 0) return 0;
    const int step = Store().GetRollSpeedStep(place.row);
    if (step != -1) Draw(control, step - 1, control.x, control.y);
  } else if (ClickCompleted(control)) {
    OpenPopup(control, SpeedPopupPlacement(control.id));
  }
  return 0;
}

int FlashIndicatorHandler(SkinControl& control) {
  const RowPlace place = PlaceOf(control);
  if (!RowMatches(place)) return 0;
  if (Mouse(WM_PAINT)) {
    const int ray = Store().GetRay(place.row);
    if (ray != -1) Draw(control, ray, control.x, control.y);
  } else if (ClickCompleted(control)) {
    Store().ToggleRay(place.row);
    InvalidateSkinRect(control.Rect());
  }
  return 0;
}

int PictureButtonHandler(SkinControl& control) {
  const RowPlace place = PlaceOf(control);
  if (!RowMatches(place)) return 0;
  if (Mouse(WM_PAINT)) {
    Draw(control, control.armed != 0 ? 1 : 0, control.x, control.y);
    return 0;
  }
  const bool pressInside = Mouse(WM_LBUTTONDOWN) && popupWasOpen == 0 && EventHits(control);
  if (ClickCompleted(control)) {
    InvalidateSkinRect(control.Rect());
    popupOpen = 1;
    popupOwner = control.id;
    for (int i = 0; i < control.childCount; ++i) InvalidateSkinRect(control.children[i].Rect());
    InvalidateSpeedIndicators();
  } else if (pressInside) {
    InvalidateSkinRect(control.Rect());  // the "on" picture while pressed
  }
  return 0;
}

}  // namespace vellumor::editor
