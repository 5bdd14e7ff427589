// PreviewPanel: the on-screen simulation of the board's LEDs (its board model's), without its
// window.
//
// The player hands it every preview report (the unrotated copy of each device report) and it
// keeps their data bytes in `ledBits`, exactly as sent: a cleared bit is a lit LED. After the
// report that carries the frame's last rows it asks for a repaint through a
// callback that the widget sets, but only while the preview is shown: a hidden preview costs
// the GUI thread nothing, and showing it paints the latest bits anyway. The callback must only
// schedule the repaint and return, so the preview never slows the player down. PaintPreview
// says which circle to draw where and in which colour; the widget draws exactly that. ledBits
// starts all zero, so until the first frame every LED is drawn lit. No Qt here.
//
// A sign of boards side by side (span) is previewed whole: the player hands over the reports of
// the sign's SignBoard with the number of places, and the panel then shows that wider board, its
// window growing (and past kPreviewMaxWidth its circles shrinking) to hold it. One place is the
// board itself, as ever.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "model/BoardModel.h"
#include "platform/Mutex.h"

namespace vellumor {

constexpr int kPreviewWindowWidth = 300;  // the window, caption bar and border included
constexpr int kPreviewWindowHeight = 150;
constexpr int kPreviewCircleSize = 10;
// A wider sign's window grows up to this width; past it the circles shrink, down to
// kPreviewMinCircleSize (a sign of kMaxSignBoards standard boards fits at 7).
constexpr int kPreviewMaxWidth = 1280;
constexpr int kPreviewMinCircleSize = 5;

// Where the circles of `sign` go and how large the window is: the standard board gets
// kPreviewWindowWidth x kPreviewWindowHeight with circles of kPreviewCircleSize from (40, 20);
// a wider sign keeps the margins and the height and grows the width.
struct PreviewLayout {
  int width;
  int height;
  int circle;        // the circles' size (and pitch)
  int left;          // left edge of display column 0
  int bottomRowTop;  // top edge of display row 0
};
PreviewLayout LayoutPreview(const BoardModel& sign);

// One LED circle of the preview, in the window's client coordinates: the ellipse fills the
// rectangle from (left, top) to (right, bottom), right and bottom exclusive. Lit circles are
// red (255, 0, 0), dark ones white (255, 255, 255), both drawn with the default pen.
struct PreviewCircle {
  int column;  // display column, 0 at the left
  int row;     // display row, 0 at the bottom
  int left;
  int top;
  int right;
  int bottom;
  bool lit;
};

using PreviewCircles = std::vector<PreviewCircle>;

// The circles drawn from `ledBits`, one a shown LED of `board` (147 on the standard board), row 0
// first, columns left to right within a row, where LayoutPreview puts them.
PreviewCircles PaintPreview(const LedBits& ledBits, const BoardModel& board = kStandardBoard);

class PreviewPanel {
 public:
  explicit PreviewPanel(const BoardModel& board = kStandardBoard);  // `board` outlives the panel
  virtual ~PreviewPanel();

  PreviewPanel(const PreviewPanel&) = delete;
  PreviewPanel& operator=(const PreviewPanel&) = delete;

  // Takes one preview report of the board: ignored unless `report` is not null, `length` is the
  // board's report length and its first row is one a report can carry; its data bytes go into
  // the rows it carries (standard board: a row byte r below 7 copies bytes 3..8 into rows r and
  // r + 1). The report that ends a frame (row byte 6) then requests a repaint if the preview is
  // shown. Result 0. Called on the player thread.
  //
  // With `places` above 1 the report is one of a sign of that many boards side by side, whose
  // shape is SignBoard(Board(), places) (SignPlaces of them); the first report of another
  // shape than the last one's makes that the panel's Sign() and starts its ledBits afresh, dark.
  int UpdatePreview(const uint8_t* report, int length, int places = 1)
      EXCLUDES(lock_, repaintLock_, frameSentLock_, observerLock_);

  // The repaint request, or none (an empty function). Called on the player thread without any
  // lock of the panel held; setting or clearing it waits for a request in progress, so once
  // it is cleared no request follows.
  void SetRepaintRequest(std::function<void()> request) EXCLUDES(repaintLock_);

  // Told of every whole frame (after its last report), shown or not, on the player thread
  // without the panel's lock: a service's watchdog counts the frames that reach the board with
  // it. Setting or clearing it waits for a call in progress.
  void SetFrameSentHook(std::function<void()> hook) EXCLUDES(frameSentLock_);

  // Told of every whole frame (after its last report) with the ledBits it left and the sign
  // they are of, on the player thread, without the panel's lock; for the control layer's frame
  // events. Must return at once. Setting or clearing it waits for a call in progress, as the
  // repaint request does.
  using FrameObserver = std::function<void(const LedBits& bits, const BoardModel& sign)>;
  void SetFrameObserver(FrameObserver observer) EXCLUDES(observerLock_);

  // A copy of ledBits taken under the panel's lock.
  LedBits LedBitsNow() const EXCLUDES(lock_);
  // The shape ledBits has now: Board(), or the sign of the last sign reports.
  BoardModel Sign() const EXCLUDES(lock_);
  // The circles of the current ledBits (read under the panel's lock), for the widget's paint.
  PreviewCircles PaintPreview() const EXCLUDES(lock_);

  // Shows the window when it is hidden and hides it when shown; the first toggle shows it.
  // Returns the new `shown` and tells the visibility handler, if one is set. GUI thread only.
  bool TogglePreview();
  bool Shown() const { return shown_.load(); }
  const BoardModel& Board() const { return board_; }
  void SetVisibilityHandler(std::function<void(bool shown)> handler);

 private:
  const BoardModel& board_;
  mutable Mutex lock_;
  int places_ GUARDED_BY(lock_) = 1;
  BoardModel sign_ GUARDED_BY(lock_);  // SignBoard(board_, places_)
  LedBits ledBits_ GUARDED_BY(lock_);

  Mutex repaintLock_;  // held while the request runs, so clearing it waits for one in progress
  std::function<void()> repaintRequest_ GUARDED_BY(repaintLock_);

  Mutex frameSentLock_;  // held while the hook runs
  std::function<void()> frameSent_ GUARDED_BY(frameSentLock_);
  Mutex observerLock_;  // held while the observer runs
  FrameObserver frameObserver_ GUARDED_BY(observerLock_);

  // Written on the GUI thread only; the player thread reads it to decide on a repaint.
  std::atomic<bool> shown_{false};
  std::function<void(bool)> visibilityHandler_;  // GUI thread only
};

}  // namespace vellumor
