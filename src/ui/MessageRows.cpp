// Handlers of the eight message rows: the row strips (selection), the edit fields of text and
// bitmap rows, the direction, speed and flash indicators and the picture list button.
#include "store/MessageStore.h"
#include "ui/EditorControls.h"
#include "ui/EditorHost.h"
#include "ui/RowSelection.h"
#include "ui/Skin.h"
#include "ui/SkinEditWindow.h"

namespace vellumor::editor {
namespace {

struct RowPlace {
  int row;
  int type;      // TEXT or BITMAP: the type the control belongs to
  int position;  // 1..5 in its row group
};

RowPlace PlaceOf(const SkinControl& control) {
  const int group = (control.id - 0x30000) >> 8;  // 2k - 1 for text controls, 2k for bitmap ones
  return RowPlace{RowOfControlId(control.id),
                  (group % 2 == 1) ? int(MessageType::TEXT) : int(MessageType::BITMAP),
                  control.id & 0xFF};
}

// Every row control does nothing at all unless its row holds a message of its type.
bool RowMatches(const Editor& editor, const RowPlace& place) {
  return editor.Store().GetType(place.row) == place.type;
}

void Draw(const SkinEventRecord& event, const SkinControl& control, int image, int x, int y) {
  if (event.painter == nullptr || image < 0 || image >= control.imageCount) return;
  DrawSkinBitmap(*event.painter, control.images[image], x, y, control.width, control.height);
}

RecordText BoundText(const RowPlace& place) {
  return (place.type == MessageType::TEXT && place.position == kTextSound) ? RecordText::VoiceFile
                                                                           : RecordText::Content;
}

void CreateRowField(Editor& editor, SkinControl& control) {
  if (control.editWindow != nullptr || editor.Window() == nullptr) return;
  const RowPlace place = PlaceOf(control);
  EditFieldOptions options;
  if (place.type == MessageType::TEXT && place.position == kTextSound) {
    options.forwardMoves = true;
    options.onDoubleClick = [](SkinControl& field) {
      if (field.editWindow != nullptr) ChooseMediaFile(*field.editWindow, kSoundFile);
    };
  }
  SkinEditWindow* edit =
      SkinEditWindow::Create(editor, control, editor.Window(), std::move(options));
  const RecordText text = BoundText(place);
  edit->Bind(TextBinding{&editor.Store(), place.row, text, 0});
  edit->SetText(editor.Store().ReadText(place.row, text));
}

void PaintRowField(const Editor& editor, SkinControl& control) {
  SkinEditWindow* edit = control.editWindow;
  if (edit == nullptr) return;
  const RowPlace place = PlaceOf(control);
  const bool matches = editor.Store().GetType(place.row) == place.type;
  if (matches && editor.popup.wasOpen == 0) {
    // The picture list's closing button lies over the fields of row 8 and hides itself only
    // with the next event: those fields wait for it.
    if (place.row == kMaxMessages && editor.popup.owner == kPictureListCloseId) return;
    edit->SetText(editor.Store().ReadText(place.row, BoundText(place)));
    edit->Show();
  } else if (editor.popup.wasOpen == 0) {
    if (!matches) edit->Hide();
  } else if (FieldIsCovered(place.row, place.type, place.position, editor.popup.owner)) {
    edit->Hide();
  }
}

// The release that completes an indicator's click opens its popup over `area`.
void OpenPopup(Editor& editor, const SkinControl& opener, const QRect& area) {
  editor.popup.open = 1;
  editor.popup.owner = opener.id;
  editor.Invalidate(area);
  InvalidateSpeedIndicators(editor);
}

}  // namespace

void InvalidateSpeedIndicators(const Editor& editor) {
  QRect area;
  for (int k = 1; k <= kMaxMessages; ++k) {
    for (const int type : {int(MessageType::TEXT), int(MessageType::BITMAP)}) {
      const int32_t id =
          RowControlId(k, type, type == MessageType::TEXT ? kTextSpeed : kBitmapSpeed);
      if (const SkinControl* indicator = editor.FindControl(id)) {
        area = area.united(indicator->Rect());
      }
    }
  }
  if (!area.isNull()) editor.Invalidate(area);
}

int RowStripHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control) {
  const int row = (control.id - 0x301) / 2 + 1;
  const int type = (control.id - 0x300) % 2 == 1 ? MessageType::TEXT : MessageType::BITMAP;
  if (editor.Store().GetType(row) != type) return 0;
  RowSelection& selection = editor.Selection();
  if (event.message == SkinMessage::PAINT) {
    Draw(event, control, selection.Selected() == row ? 1 : 0, control.x, control.y);
  } else if (event.message == SkinMessage::LBUTTONDOWN && editor.popup.wasOpen == 0) {
    if (EventHits(event, control)) {
      if (selection.Selected() != row) {
        selection.Select(row);
        editor.Invalidate(control.Rect());
      }
    } else {
      if (selection.Selected() == row) selection.Select(0);
      // Whether this strip comes before or after the newly selected one in the walk, it learns
      // here that it lost the selection and repaints as unselected.
      if (selection.Previous() == row) {
        selection.ClearPrevious();
        editor.Invalidate(control.Rect());
      }
    }
  }
  return 0;
}

int RowFieldHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control) {
  if (event.message == SkinMessage::CREATE) {
    CreateRowField(editor, control);
  } else if (event.message == SkinMessage::PAINT) {
    PaintRowField(editor, control);
  }
  return 0;
}

int DirectionIndicatorHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control) {
  const RowPlace place = PlaceOf(control);
  if (!RowMatches(editor, place)) return 0;
  if (event.message == SkinMessage::PAINT) {
    const int direction = editor.Store().GetRollDirection(place.row);
    if (direction != -1)
      Draw(event, control, direction, control.x + skin::kDirectionPictureDx,
           control.y + skin::kDirectionPictureDy);
  } else if (ClickCompleted(editor, event, control)) {
    OpenPopup(editor, control, DirectionPopupPlacement(editor, control.id));
  }
  return 0;
}

int SpeedIndicatorHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control) {
  const RowPlace place = PlaceOf(control);
  if (!RowMatches(editor, place)) return 0;
  if (event.message == SkinMessage::PAINT) {
    // While any popup or the Add menu is open no speed indicator shows.
    if (editor.popup.wasOpen != 0) return 0;
    const int step = editor.Store().GetRollSpeedStep(place.row);
    if (step != -1) Draw(event, control, step - 1, control.x, control.y);
  } else if (ClickCompleted(editor, event, control)) {
    OpenPopup(editor, control, SpeedPopupPlacement(editor, control.id));
  }
  return 0;
}

int FlashIndicatorHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control) {
  const RowPlace place = PlaceOf(control);
  if (!RowMatches(editor, place)) return 0;
  if (event.message == SkinMessage::PAINT) {
    const int ray = editor.Store().GetRay(place.row);
    if (ray != -1) Draw(event, control, ray, control.x, control.y);
  } else if (ClickCompleted(editor, event, control)) {
    editor.Store().ToggleRay(place.row);
    editor.Invalidate(control.Rect());
  }
  return 0;
}

int PictureButtonHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control) {
  const RowPlace place = PlaceOf(control);
  if (!RowMatches(editor, place)) return 0;
  if (event.message == SkinMessage::PAINT) {
    Draw(event, control, control.armed != 0 ? 1 : 0, control.x, control.y);
    return 0;
  }
  const bool pressInside = event.message == SkinMessage::LBUTTONDOWN && editor.popup.wasOpen == 0 &&
                           EventHits(event, control);
  if (ClickCompleted(editor, event, control)) {
    editor.Invalidate(control.Rect());
    editor.popup.open = 1;
    editor.popup.owner = control.id;
    for (int i = 0; i < control.childCount; ++i) editor.Invalidate(control.children[i].Rect());
    InvalidateSpeedIndicators(editor);
  } else if (pressInside) {
    editor.Invalidate(control.Rect());  // the "on" picture while pressed
  }
  return 0;
}

}  // namespace vellumor::editor
