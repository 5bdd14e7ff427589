#include "preview/PreviewPanel.h"

#include <algorithm>
#include <utility>

namespace vellumor {

namespace {

constexpr int kLeft = 40;          // left edge of display column 0
constexpr int kBottomRowTop = 80;  // top edge of display row 0 at kPreviewCircleSize
// The standard board's circles leave this much of the window's width beside them.
constexpr int kMargins = kPreviewWindowWidth - kStandardBoard.columns * kPreviewCircleSize;

}  // namespace

PreviewLayout LayoutPreview(const BoardModel& sign) {
  PreviewLayout layout{kPreviewWindowWidth, kPreviewWindowHeight, kPreviewCircleSize, kLeft,
                       kBottomRowTop};
  const int columns = std::max(sign.columns, 1);
  if (kMargins + columns * kPreviewCircleSize > kPreviewMaxWidth)
    layout.circle = std::max(kPreviewMinCircleSize, (kPreviewMaxWidth - kMargins) / columns);
  layout.width = std::max(kPreviewWindowWidth, kMargins + columns * layout.circle);
  // Smaller circles keep the rows' middle where the full-size ones have it.
  layout.bottomRowTop = kBottomRowTop - (kPreviewCircleSize - layout.circle) * (sign.rows - 2) / 2;
  return layout;
}

PreviewCircles PaintPreview(const LedBits& ledBits, const BoardModel& board) {
  const PreviewLayout layout = LayoutPreview(board);
  PreviewCircles circles(static_cast<size_t>(board.columns) * static_cast<size_t>(board.rows));
  size_t n = 0;
  for (int y = 0; y < board.rows; ++y) {
    for (int x = 0; x < board.columns; ++x) {
      const bool dark = !board.DisplayLit(ledBits, x, y);
      PreviewCircle& circle = circles[n++];
      circle.column = x;
      circle.row = y;
      circle.left = layout.left + layout.circle * x;
      circle.top = layout.bottomRowTop - layout.circle * y;
      circle.right = circle.left + layout.circle;
      circle.bottom = circle.top + layout.circle;
      circle.lit = !dark;
    }
  }
  return circles;
}

PreviewPanel::PreviewPanel(const BoardModel& board)
    : board_(board), sign_(board), ledBits_(board) {}
PreviewPanel::~PreviewPanel() = default;

int PreviewPanel::UpdatePreview(const uint8_t* report, int length, int places) {
  bool lastOfFrame = false;
  BoardModel sign = board_;
  LedBits bits;
  {
    MutexLock lock(lock_);
    places = SignPlaces(board_, places);
    if (places != places_) {
      const BoardModel wider = SignBoard(board_, places);
      // A report of the new shape starts it; one of the wrong length changes nothing.
      if (report == nullptr || length != wider.ReportBytes()) return 0;
      places_ = places;
      sign_ = wider;
      ledBits_ = LedBits(wider);
      ledBits_.fill(0xFF);
    }
    if (!sign_.TakePreviewReport(report, length, ledBits_, lastOfFrame)) return 0;
    if (lastOfFrame) {
      sign = sign_;
      bits = ledBits_;
    }
  }
  if (lastOfFrame) {
    if (shown_.load(std::memory_order_relaxed)) {
      MutexLock lock(repaintLock_);
      if (repaintRequest_) repaintRequest_();
    }
    {
      MutexLock lock(frameSentLock_);
      if (frameSent_) frameSent_();
    }
    MutexLock lock(observerLock_);
    if (frameObserver_) frameObserver_(bits, sign);
  }
  return 0;
}

void PreviewPanel::SetFrameSentHook(std::function<void()> hook) {
  MutexLock lock(frameSentLock_);
  frameSent_ = std::move(hook);
}

void PreviewPanel::SetFrameObserver(FrameObserver observer) {
  MutexLock lock(observerLock_);
  frameObserver_ = std::move(observer);
}

void PreviewPanel::SetRepaintRequest(std::function<void()> request) {
  MutexLock lock(repaintLock_);
  repaintRequest_ = std::move(request);
}

LedBits PreviewPanel::LedBitsNow() const {
  MutexLock lock(lock_);
  return ledBits_;
}

BoardModel PreviewPanel::Sign() const {
  MutexLock lock(lock_);
  return sign_;
}

PreviewCircles PreviewPanel::PaintPreview() const {
  BoardModel sign = board_;
  LedBits bits;
  {
    MutexLock lock(lock_);
    sign = sign_;
    bits = ledBits_;
  }
  return vellumor::PaintPreview(bits, sign);
}

bool PreviewPanel::TogglePreview() {
  const bool shown = !shown_.load();
  shown_.store(shown);
  if (visibilityHandler_) visibilityHandler_(shown);
  return shown;
}

void PreviewPanel::SetVisibilityHandler(std::function<void(bool)> handler) {
  visibilityHandler_ = std::move(handler);
}

}  // namespace vellumor
