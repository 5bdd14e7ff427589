#include "preview/PreviewPanel.h"

#include <cstring>
#include <utility>

namespace vellumor {

namespace {

constexpr int kReportBytes = 9;
constexpr int kRowByte = 2;
constexpr int kFirstDataByte = 3;
constexpr int kDataBytes = 6;
constexpr int kLastRowPair = 6;
constexpr int kFirstDisplayColumn = 3;  // frame column of display column 0
constexpr int kLeft = 40;               // left edge of display column 0
constexpr int kBottomRowTop = 80;       // top edge of display row 0

}  // namespace

PreviewCircles PaintPreview(const LedBits& ledBits) {
  PreviewCircles circles{};
  int n = 0;
  for (int y = 0; y < kPreviewRows; ++y) {
    for (int x = 0; x < kPreviewColumns; ++x) {
      const int c = x + kFirstDisplayColumn;
      const bool dark = ((ledBits[y * 3 + c / 8] >> (7 - c % 8)) & 1) != 0;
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

PreviewPanel::PreviewPanel() = default;
PreviewPanel::~PreviewPanel() = default;

int PreviewPanel::UpdatePreview(const uint8_t* report, int length) {
  if (report == nullptr || length != kReportBytes) return 0;
  const int row = report[kRowByte];
  if (row >= 7) return 0;
  {
    MutexLock lock(lock_);
    std::memcpy(&ledBits_[static_cast<size_t>(row) * 3], report + kFirstDataByte, kDataBytes);
  }
  if (row == kLastRowPair) {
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
  return vellumor::PaintPreview(bits);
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
