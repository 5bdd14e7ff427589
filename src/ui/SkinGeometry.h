// The skin's geometry: where every control of the main window sits, the row pitch, and the
// choosers' bands. Written once here and used by the editor's control tables, by the skin
// generator (every bitmap is exactly the size of the control that shows it, and what lies under
// a field is drawn where the field sits) and by the skin screenshots. Plain values, no Qt.
//
// All coordinates are main-window pixels; rows are numbered 1..8 from the top.
#pragma once

namespace vellumor::skin {

struct Box {
  int x, y, width, height;
};

constexpr Box kWindow{0, 0, 420, 512};

// The fixed part of the main window.
constexpr Box kTitleBar{0, 0, 420, 21};
constexpr Box kMinimizeButton{383, 0, 16, 21};
constexpr Box kExitButton{400, 0, 16, 21};
constexpr Box kAddButton{18, 35, 42, 46};
constexpr Box kRemoveButton{59, 35, 42, 46};
constexpr Box kBrightnessButton{105, 35, 42, 46};
constexpr Box kSendButton{359, 35, 42, 46};
constexpr Box kAddMenu{39, 57, 42, 38};  // upper half: text, lower half: bitmap

// The message rows: a strip per row, text and bitmap strips at the same place.
constexpr int kRowCount = 8;
constexpr int kFirstStripY = 83;
constexpr int kRowPitch = 52;
constexpr int kStripX = 1;
constexpr int kStripWidth = 419;
constexpr int kTextStripHeight = 54;
constexpr int kBitmapStripHeight = 55;
constexpr int kRowControlDy = 27;  // the row controls' top, below their strip's

constexpr int StripY(int row) { return kFirstStripY + kRowPitch * (row - 1); }
constexpr int RowControlY(int row) { return StripY(row) + kRowControlDy; }
constexpr Box TextStrip(int row) {
  return Box{kStripX, StripY(row), kStripWidth, kTextStripHeight};
}
constexpr Box BitmapStrip(int row) {
  return Box{kStripX, StripY(row), kStripWidth, kBitmapStripHeight};
}

// A control of every row: its column and size; its top is RowControlY(row).
struct RowSlot {
  int x, width, height;
  constexpr Box At(int row) const { return Box{x, RowControlY(row), width, height}; }
};
constexpr RowSlot kTextField{29, 133, 15};
constexpr RowSlot kTextDirection{182, 35, 15};
constexpr RowSlot kTextSpeed{236, 36, 15};
constexpr RowSlot kTextSound{292, 36, 15};
constexpr RowSlot kTextFlash{350, 38, 17};
constexpr RowSlot kNameField{30, 155, 15};
constexpr RowSlot kPictureButton{187, 36, 15};
constexpr RowSlot kBitmapDirection{242, 35, 15};
constexpr RowSlot kBitmapSpeed{298, 36, 15};
constexpr RowSlot kBitmapFlash{353, 38, 17};
// The direction indicator draws its picture this far into its rectangle.
constexpr int kDirectionPictureDx = 5;
constexpr int kDirectionPictureDy = 2;

// The choosers, placed at their opener (or bottom-aligned with it on the lowest rows). Band i
// (1..n) of a chooser of height h starts at floor((i - 1) h / n) and is floor(h / n) high.
constexpr int kDirectionPopupWidth = 38;
constexpr int kDirectionPopupHeight = 72;
constexpr int kDirectionBands = 5;
constexpr int kSpeedPopupWidth = 11;
constexpr int kSpeedPopupHeight = 118;
constexpr int kSpeedBands = 8;
constexpr int BandTop(int band, int height, int bands) { return (band - 1) * height / bands; }
constexpr int BandHeight(int height, int bands) { return height / bands; }

// The picture list popup: twelve lines of a picture field and its sound field, and the closing
// button.
constexpr Box kPictureList{50, 100, 300, 400};
constexpr int kPictureLines = 12;
inline constexpr int kPictureFieldY[kPictureLines] = {127, 157, 186, 215, 244, 274,
                                                      303, 332, 361, 390, 419, 448};
struct PictureColumn {
  int x, width, height;
  constexpr Box At(int line) const { return Box{x, kPictureFieldY[line - 1], width, height}; }
};
constexpr PictureColumn kPictureField{75, 125, 17};
constexpr PictureColumn kPictureSoundField{223, 105, 17};
constexpr Box kPictureListClose{64, 472, 29, 27};

}  // namespace vellumor::skin
