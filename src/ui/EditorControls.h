// The editor's control tables: identifiers, placements and the handlers of the main screen, the
// eight message rows and their popups. The rectangles themselves are in SkinGeometry.h.
//
// Editor::Install (Editor.h) builds the 24 groups from the values here. The handlers follow the
// popup protocol of Editor.h: ordinary controls react to presses and releases only while no
// popup was open at the end of the previous dispatch; an opener sets popup.open and popup.owner
// on the release that completes its click; a popup acts only while popup.owner names one of its
// openers and takes input only once it was open. They
// change the store only through its operations (texts through ReadText and WriteText, which
// take the store lock) and invalidate exactly the areas they change.
//
// Everything here runs on the GUI thread.
#pragma once

#include <QRect>
#include <cstdint>

#include "ui/Editor.h"
#include "ui/SkinControl.h"
#include "ui/SkinGeometry.h"

namespace vellumor {

class MessageStore;
struct EditorHost;

namespace editor {

// Positions in Editor::groups (0-based).
constexpr int kBackgroundGroup = 0;
constexpr int kMainButtonGroup = 1;   // title bar strip, Add, Remove, brightness, Send
constexpr int kTitleButtonGroup = 2;  // minimize, exit
constexpr int kRowStripGroup = 3;     // text strip then bitmap strip, rows 1..8
constexpr int kAddMenuGroup = 4;
constexpr int kFirstRowGroup = 5;  // text row 1, bitmap row 1, text row 2, ... bitmap row 8
constexpr int kDirectionPopupGroup = 21;
constexpr int kSpeedPopupGroup = 22;
constexpr int kPictureListGroup = 23;
constexpr int kGroupCount = 24;

// Identifiers.
constexpr int32_t kBackgroundId = 0x1;
constexpr int32_t kTitleBarId = 0x100;
constexpr int32_t kMinimizeId = 0x101;
constexpr int32_t kExitId = 0x102;
constexpr int32_t kAddId = 0x200;
constexpr int32_t kAddMenuId = 0x201;
constexpr int32_t kRemoveId = 0x300;
constexpr int32_t kBrightnessId = 0x300;  // the same value as Remove; lookups find Remove
constexpr int32_t kSendId = 0x400;
constexpr int32_t kDirectionPopupId = 0x32000;
constexpr int32_t kSpeedPopupId = 0x80E8;
constexpr int32_t kPictureListBackgroundId = 0x30001;
constexpr int32_t kPictureListCloseId =
    0x3001A;  // also the owner left for one dispatch after closing

// Positions of the controls in a row group (1-based, as in the identifiers).
constexpr int kTextField = 1, kTextDirection = 2, kTextSpeed = 3, kTextSound = 4, kTextFlash = 5;
constexpr int kNameField = 1, kPictureButton = 2, kBitmapDirection = 3, kBitmapSpeed = 4,
              kBitmapFlash = 5;

// Row strips and row controls of row k (1..8); type TEXT or BITMAP.
constexpr int32_t StripId(int row, int type) { return 0x300 + 2 * row - (type == 1 ? 1 : 0); }
constexpr int32_t RowControlId(int row, int type, int position) {
  return 0x30000 + 0x100 * (2 * row - (type == 1 ? 1 : 0)) + position;
}
constexpr int RowOfControlId(int32_t id) { return (id - 0x30100) / 512 + 1; }
constexpr int RowOfPictureButton(int32_t id) { return (id - 0x30202) / 512 + 1; }
constexpr int StripY(int row) { return skin::StripY(row); }
constexpr int RowControlY(int row) { return skin::RowControlY(row); }
// The strip rectangle the main screen uses for row k: text strip 419 x 54, bitmap 419 x 55.
QRect StripRect(int row, int type);

// Picture list fields: picture j (1..12) has its picture field at 0x30002 + 2 (j - 1) and its
// sound field just after it (their places: skin::kPictureField and kPictureSoundField).
constexpr int32_t PictureFieldId(int picture) { return 0x30002 + 2 * (picture - 1); }
constexpr int32_t PictureSoundFieldId(int picture) { return PictureFieldId(picture) + 1; }

// Which popup.owner values open which popup.
bool IsDirectionOpener(int32_t owner);
bool IsSpeedOpener(int32_t owner);
bool IsPictureButton(int32_t owner);

// Where a chooser appears for an opener: the opener's top-left corner, or bottom-aligned with
// it for the openers of the lowest rows. Uses the popup's own width and height.
QRect DirectionPopupPlacement(const Editor& editor, int32_t opener);
QRect SpeedPopupPlacement(const Editor& editor, int32_t opener);

// Band i (1..n) of a chooser of height h: top floor((i - 1) h / n), height floor(h / n). The
// first band (inclusive test over the popup's full width) that holds the point; 0 when none.
int ChooserBandAt(const QRect& placement, int bands, int px, int py);

// The popups (popup.owner values) that hide a row field while they are open, besides every
// picture list button: those whose rectangle meets the field's, leaving out the field's own row.
// `position` is the field's place in its row group. Ends at the first 0.
const int32_t* FieldCoverList(int row, int type, int position);
bool FieldIsCovered(int row, int type, int position, int32_t owner);

// The speed indicators of every row hide while any popup is open: whatever opens or closes a
// popup repaints them with this, or they would stay as the last paint left them.
void InvalidateSpeedIndicators(const Editor& editor);

// Handlers (SkinHandler).
int BackgroundHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control);
int TitleBarHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control);
int MinimizeHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control);
int ExitHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control);
int AddHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control);
int RemoveHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control);
int BrightnessHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control);
int SendHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control);
int AddMenuHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control);

int RowStripHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control);
// Text, name and sound fields.
int RowFieldHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control);
int DirectionIndicatorHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control);
int SpeedIndicatorHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control);
int FlashIndicatorHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control);
int PictureButtonHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control);

int DirectionPopupHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control);
int SpeedPopupHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control);
int PictureListBackgroundHandler(Editor& editor, const SkinEventRecord& event,
                                 SkinControl& control);
int PictureListFieldHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control);
int PictureListCloseHandler(Editor& editor, const SkinEventRecord& event, SkinControl& control);

}  // namespace editor
}  // namespace vellumor
