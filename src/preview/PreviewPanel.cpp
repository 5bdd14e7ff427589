#include "preview/PreviewPanel.h"

#include <utility>

namespace vellumor {

namespace {

constexpr int kLeft = 40;          // left edge of display column 0
constexpr int kBottomRowTop = 80;  // top edge of display row 0

}  // namespace

PreviewCircles PaintPreview(const LedBits& ledBits, const BoardModel& board) {
  PreviewCircles circles(static_cast<size_t>(board.columns) * static_cast<size_t>(board.rows));
  size_t n = 0;
  for (int y = 0; y < board.rows; ++y) {
    for (int x = 0; x < board.columns; ++x) {
      const bool dark = !board.DisplayLit(ledBits, x, y);
      PreviewCircle& circle = circles[n++];
      circle.column = x;
      circle.row = y;
      circle.left = kLeft + kPreviewCircleSize * x;
      circle.top = kBottomRowTop - kPreviewCircleSize * y;
      circle.right = circle.left + kPreviewCircleSize;
      circle.bottom = circle.top + kPreviewCircleSize;
      circle.lit = !dark;
    }
  }
  return circles;
}

PreviewPanel::PreviewPanel(const BoardModel& board) : board_(board), ledBits_(board) {}
PreviewPanel::~PreviewPanel() = default;

int PreviewPanel::UpdatePreview(const uint8_t* report, int length) {
  bool lastOfFrame = false;
  {
    MutexLock lock(lock_);
    if (!board_.TakePreviewReport(report, length, ledBits_, lastOfFrame)) return 0;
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
    if (frameObserver_) frameObserver_(LedBitsNow());
  }
  return 0;
}

void PreviewPanel::SetFrameSentHook(std::function<void()> hook) {
  MutexLock lock(frameSentLock_);
  frameSent_ = std::move(hook);
}

void PreviewPanel::SetFrameObserver(std::function<void(const LedBits&)> observer) {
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

PreviewCircles PreviewPanel::PaintPreview() const {
  const LedBits bits = LedBitsNow();
  return vellumor::PaintPreview(bits, board_);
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
