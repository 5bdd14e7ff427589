// Handlers of the row popups: the direction and speed choosers and the picture list popup with
// its 24 file fields and its closing button. One group serves every row; popupOwner says which
// row a popup edits and where a chooser appears.
#include "store/MessageStore.h"
#include "ui/EditorControls.h"
#include "ui/EditorHost.h"
#include "ui/Skin.h"
#include "ui/SkinEditWindow.h"

namespace vellumor::editor {
namespace {

bool Mouse(int32_t message) { return SkinEvent.message == message; }

struct Chooser {
  bool (*isOpener)(int32_t owner);
  QRect (*placement)(int32_t opener);
  int bands;
  int32_t EditorState::*band;
  void (MessageStore::*apply)(int row, int choice);
};

int ChooserHandler(SkinControl& control, const Chooser& chooser) {
  if (State().host == nullptr || !chooser.isOpener(popupOwner)) return 0;
  control.armed = 1;  // every release while the popup is open closes it
  const int32_t opener = popupOwner;
  const QRect placement = chooser.placement(opener);
  if (popupWasOpen != 1) return 0;  // the release that opened it
  int32_t& band = State().*chooser.band;
  if (Mouse(WM_PAINT)) {
    if (SkinEvent.painter != nullptr && band >= 0 && band < control.imageCount) {
      DrawSkinBitmap(*SkinEvent.painter, control.images[band], placement.x(), placement.y(),
                     control.width, control.height);
    }
  } else if (Mouse(WM_MOUSEMOVE)) {
    const int px = SkinEventX();
    const int py = SkinEventY();
    int next = band;
    if (!HitTest(px, py, placement.x(), placement.y(), placement.width(), placement.height())) {
      next = 0;
    } else if (const int hit = ChooserBandAt(placement, chooser.bands, px, py); hit != 0) {
      next = hit;
    }
    if (next != band) {
      band = next;
      InvalidateSkinRect(placement);
    }
  } else if (Mouse(WM_LBUTTONUP)) {
    // The band stays: the next opening shows it highlighted, and a release before any move
    // applies it again.
    if (band != 0) (Store().*chooser.apply)(RowOfControlId(opener), band);
    const SkinControl* from = FindControlById(opener);
    InvalidateSkinRect(from != nullptr ? from->Rect().united(placement) : placement);
    popupOpen = 0;
    control.armed = 0;
    popupOwner = 0;
    InvalidateSpeedIndicators();
  }
  return 0;
}

const Chooser kDirectionChooser{IsDirectionOpener, DirectionPopupPlacement, 5,
                                &EditorState::directionBand, &MessageStore::SetRollDirection};
const Chooser kSpeedChooser{IsSpeedOpener, SpeedPopupPlacement, 8, &EditorState::speedBand,
                            &MessageStore::SetRollSpeedStep};

struct PictureField {
  int picture;  // 1..12
  RecordText text;
};

PictureField PictureFieldOf(const SkinControl& control) {
  const int offset = control.id - PictureFieldId(1);
  return PictureField{offset / 2 + 1, offset % 2 == 0 ? RecordText::PictureFile : RecordText::PictureVoiceFile};
}

// The picture entry a field edits is that of the row whose picture list button owns the popup
// at the moment of the change; with no such owner a field writes nothing.
TextBinding ResolvePictureBinding(const SkinControl* control) {
  if (State().host == nullptr || !IsPictureButton(popupOwner)) return TextBinding{};
  const PictureField field = PictureFieldOf(*control);
  return TextBinding{&Store(), RowOfPictureButton(popupOwner), field.text, field.picture};
}

void CreatePictureField(SkinControl& control) {
  if (control.editWindow != nullptr || SkinEvent.window == nullptr) return;
  const PictureField field = PictureFieldOf(control);
  EditFieldOptions options;
  options.forwardMoves = true;
  options.resolveBinding = [c = &control] { return ResolvePictureBinding(c); };
  const int type = field.text == RecordText::PictureFile ? kPictureFile : kSoundFile;
  options.onDoubleClick = [type](SkinControl& owner) {
    if (owner.editWindow != nullptr) ChooseMediaFile(*owner.editWindow, type);
  };
  options.maxLength = kMaxPathLength;
  SkinEditWindow::Create(control, SkinEvent.window, std::move(options));
}

void PaintPictureField(SkinControl& control) {
  SkinEditWindow* edit = control.editWindow;
  if (edit == nullptr) return;
  if (IsPictureButton(popupOwner) && popupWasOpen == 1) {
    // The field being typed in keeps its text, caret and selection.
    if (!edit->HasFocus()) {
      const PictureField field = PictureFieldOf(control);
      edit->SetText(Store().ReadText(RowOfPictureButton(popupOwner), field.text, field.picture));
    }
    edit->Show();
  } else {
    edit->Hide();
  }
}

}  // namespace

int DirectionPopupHandler(SkinControl& control) { return ChooserHandler(control, kDirectionChooser); }

int SpeedPopupHandler(SkinControl& control) { return ChooserHandler(control, kSpeedChooser); }

int PictureListBackgroundHandler(SkinControl& control) {
  if (!IsPictureButton(popupOwner)) return 1;
  if (Mouse(WM_PAINT) && SkinEvent.painter != nullptr && control.imageCount > 0) {
    DrawSkinBitmap(*SkinEvent.painter, control.images[0], control.x, control.y, control.width,
                   control.height);
  }
  return 0;
}

int PictureListFieldHandler(SkinControl& control) {
  if (State().host == nullptr) return 0;
  if (Mouse(WM_CREATE)) {
    CreatePictureField(control);
  } else if (Mouse(WM_PAINT)) {
    PaintPictureField(control);
  }
  return 0;
}

int PictureListCloseHandler(SkinControl& control) {
  if (popupOwner == kPictureListCloseId) {
    popupOwner = 0;
    return 0;
  }
  if (!IsPictureButton(popupOwner)) return 0;
  if (popupWasOpen != 1) return 1;
  if (Mouse(WM_LBUTTONDOWN) && EventHits(control)) {
    control.armed = 1;
    return 2;
  }
  if (Mouse(WM_LBUTTONUP) && control.armed != 0) {
    popupOwner = kPictureListCloseId;
    popupOpen = 0;
    control.armed = 0;
    InvalidateSpeedIndicators();
    return 1;
  }
  return control.armed != 0 ? 2 : 1;
}

}  // namespace vellumor::editor
