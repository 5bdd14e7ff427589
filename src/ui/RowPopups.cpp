// Handlers of the row popups: the direction and speed choosers and the picture list popup with
// its 24 file fields and its closing button. One group serves every row; the popup's owner says
// which row a popup edits and where a chooser appears.
#include "store/MessageStore.h"
#include "ui/EditorControls.h"
#include "ui/EditorHost.h"
#include "ui/PictureChoice.h"
#include "ui/Skin.h"
#include "ui/SkinEditWindow.h"

namespace vellumor::editor {
namespace {

struct Chooser {
  bool (*isOpener)(int32_t owner);
  QRect (*placement)(const Editor& editor, int32_t opener);
  int bands;
  int32_t EditorState::*band;
  void (MessageStore::*apply)(int row, int choice);
};

int ChooserHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control,
                   const Chooser& chooser) {
  if (!chooser.isOpener(editor.popup.owner)) return 0;
  control.armed = 1;  // every release while the popup is open closes it
  const int32_t opener = editor.popup.owner;
  const QRect placement = chooser.placement(editor, opener);
  if (editor.popup.wasOpen != 1) return 0;  // the release that opened it
  int32_t& band = editor.state.*chooser.band;
  if (event.message == SkinMessage::PAINT) {
    if (event.painter != nullptr && band >= 0 && band < control.imageCount) {
      DrawSkinBitmap(*event.painter, control.images[band], placement.x(), placement.y(),
                     control.width, control.height);
    }
  } else if (event.message == SkinMessage::MOUSEMOVE) {
    const int px = event.X();
    const int py = event.Y();
    int next = band;
    if (!HitTest(px, py, placement.x(), placement.y(), placement.width(), placement.height())) {
      next = 0;
    } else if (const int hit = ChooserBandAt(placement, chooser.bands, px, py); hit != 0) {
      next = hit;
    }
    if (next != band) {
      band = next;
      editor.Invalidate(placement);
    }
  } else if (event.message == SkinMessage::LBUTTONUP) {
    // The band stays: the next opening shows it highlighted, and a release before any move
    // applies it again.
    if (band != 0) (editor.Store().*chooser.apply)(RowOfControlId(opener), band);
    const SkinControl* from = editor.FindControl(opener);
    editor.Invalidate(from != nullptr ? from->Rect().united(placement) : placement);
    editor.popup.open = 0;
    control.armed = 0;
    editor.popup.owner = 0;
    InvalidateSpeedIndicators(editor);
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
  return PictureField{offset / 2 + 1,
                      offset % 2 == 0 ? RecordText::PictureFile : RecordText::PictureVoiceFile};
}

// The picture entry a field edits is that of the row whose picture list button owns the popup
// at the moment of the change; with no such owner a field writes nothing.
TextBinding ResolvePictureBinding(const Editor& editor, const SkinControl* control) {
  if (!IsPictureButton(editor.popup.owner)) return TextBinding{};
  const PictureField field = PictureFieldOf(*control);
  return TextBinding{&editor.Store(), RowOfPictureButton(editor.popup.owner), field.text,
                     field.picture};
}

void CreatePictureField(Editor& editor, SkinControl& control) {
  if (control.editWindow != nullptr || editor.Window() == nullptr) return;
  const PictureField field = PictureFieldOf(control);
  EditFieldOptions options;
  options.forwardMoves = true;
  options.resolveBinding = [e = &editor, c = &control] { return ResolvePictureBinding(*e, c); };
  const int type = field.text == RecordText::PictureFile ? kPictureFile : kSoundFile;
  options.onDoubleClick = [type, e = &editor](SkinControl& owner) {
    if (owner.editWindow == nullptr) return;
    if (ChooseMediaFile(*owner.editWindow, type) != 0 && type == kPictureFile) {
      PlaceChosenAnimation(*owner.editWindow,
                           e->InstalledHost() != nullptr ? e->Host().Prompt() : nullptr);
    }
  };
  options.maxLength = kMaxPathLength;
  SkinEditWindow::Create(editor, control, editor.Window(), std::move(options));
}

void PaintPictureField(const Editor& editor, SkinControl& control) {
  SkinEditWindow* edit = control.editWindow;
  if (edit == nullptr) return;
  if (IsPictureButton(editor.popup.owner) && editor.popup.wasOpen == 1) {
    // The field being typed in keeps its text, caret and selection.
    if (!edit->HasFocus()) {
      const PictureField field = PictureFieldOf(control);
      const int row = RowOfPictureButton(editor.popup.owner);
      edit->SetText(editor.Store().ReadText(row, field.text, field.picture));
    }
    edit->Show();
  } else {
    edit->Hide();
  }
}

}  // namespace

int DirectionPopupHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control) {
  return ChooserHandler(editor, event, control, kDirectionChooser);
}

int SpeedPopupHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control) {
  return ChooserHandler(editor, event, control, kSpeedChooser);
}

int PictureListBackgroundHandler(Editor& editor, const SkinEventRecord& event,
                                 SkinControl& control) {
  if (!IsPictureButton(editor.popup.owner)) return 1;
  if (event.message == SkinMessage::PAINT && event.painter != nullptr && control.imageCount > 0) {
    DrawSkinBitmap(*event.painter, control.images[0], control.x, control.y, control.width,
                   control.height);
  }
  return 0;
}

int PictureListFieldHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control) {
  if (event.message == SkinMessage::CREATE) {
    CreatePictureField(editor, control);
  } else if (event.message == SkinMessage::PAINT) {
    PaintPictureField(editor, control);
  }
  return 0;
}

int PictureListCloseHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control) {
  if (editor.popup.owner == kPictureListCloseId) {
    editor.popup.owner = 0;
    return 0;
  }
  if (!IsPictureButton(editor.popup.owner)) return 0;
  if (editor.popup.wasOpen != 1) return 1;
  if (event.message == SkinMessage::LBUTTONDOWN && EventHits(event, control)) {
    control.armed = 1;
    return 2;
  }
  if (event.message == SkinMessage::LBUTTONUP && control.armed != 0) {
    editor.popup.owner = kPictureListCloseId;
    editor.popup.open = 0;
    control.armed = 0;
    InvalidateSpeedIndicators(editor);
    return 1;
  }
  return control.armed != 0 ? 2 : 1;
}

}  // namespace vellumor::editor
