// BoardGeometry: where the virtual board draws its boards and their LEDs, shared by the window
// and by the tests that read a grab of it. Plain C++, no Qt.
//
// One board is drawn at its full size. Several are drawn side by side in one row, as they stand
// on a shelf, each in its own case with a gap between them, and shrink together so that the row
// stays within kSignWidth (a 1280-pixel screen holds the window). In the window, each board's
// view sits kWindowMargin from the left and top edges, kBoardGap after the one before it.
#pragma once

namespace vellumor::board {

constexpr int kMaxBoards = 4;      // the most boards one window plays
constexpr int kWindowMargin = 10;  // the window's edge to its boards
constexpr int kBoardGap = 12;      // between two boards side by side
constexpr int kSignWidth = 1220;   // the row of several boards, gaps included, at most
constexpr int kBoardColumns = 21;  // the LEDs of one board
constexpr int kBoardRows = 7;

struct BoardGeometry {
  int pitch;  // LED spacing in pixels
  int ledDiameter;
  int bezel;         // the case around the LED field
  int fieldMargin;   // the dark field around the LEDs, inside the bezel
  int statusHeight;  // the case below the field, which holds the status
  bool compact;      // the status in two short lines rather than one long one

  constexpr int FieldWidth() const { return 2 * fieldMargin + kBoardColumns * pitch; }
  constexpr int FieldHeight() const { return 2 * fieldMargin + kBoardRows * pitch; }
  constexpr int ViewWidth() const { return FieldWidth() + 2 * bezel; }
  constexpr int ViewHeight() const { return FieldHeight() + 2 * bezel + statusHeight; }
  // The pixel at the centre of the LED at display column `x` (0 leftmost) and display row `y`
  // (0 at the top), in the view's own coordinates. With an odd pitch the LED is drawn round a
  // point half a pixel further right and down.
  constexpr int LedCentreX(int x) const { return bezel + fieldMargin + x * pitch + pitch / 2; }
  constexpr int LedCentreY(int y) const { return bezel + fieldMargin + y * pitch + pitch / 2; }
};

// The one board, as it has always been drawn.
constexpr BoardGeometry kFullSizeBoard{26, 18, 18, 14, 34, false};

// Several boards: the case and the field shrink with the LEDs.
constexpr BoardGeometry CompactBoard(int pitch) {
  return BoardGeometry{pitch,
                       pitch * 18 / 26,
                       pitch * 18 / 26 < 8 ? 8 : pitch * 18 / 26,
                       pitch * 14 / 26 < 6 ? 6 : pitch * 14 / 26,
                       44,
                       true};
}

// The geometry of each of `boards` boards side by side: the largest LEDs (26 pixels apart at
// most) with which the row fits kSignWidth.
constexpr BoardGeometry GeometryFor(int boards) {
  if (boards <= 1) return kFullSizeBoard;
  int pitch = kFullSizeBoard.pitch;
  while (pitch > 6 &&
         boards * CompactBoard(pitch).ViewWidth() + (boards - 1) * kBoardGap > kSignWidth) {
    --pitch;
  }
  return CompactBoard(pitch);
}

// The left edge of board `index` (0 leftmost) in the window.
constexpr int BoardLeft(const BoardGeometry& geometry, int index) {
  return kWindowMargin + index * (geometry.ViewWidth() + kBoardGap);
}

static_assert(kMaxBoards * GeometryFor(kMaxBoards).ViewWidth() + (kMaxBoards - 1) * kBoardGap <=
                  kSignWidth,
              "every count of boards fits the row");

}  // namespace vellumor::board
