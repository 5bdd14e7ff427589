#include "app/ConnectionMonitor.h"

#include "device/HidDevice.h"
#include "playback/LedFrame.h"

namespace vellumor {

ConnectionMonitor::ConnectionMonitor(HidDevice& device, Actions actions)
    : device_(device), actions_(std::move(actions)) {}

void ConnectionMonitor::Tick() {
  SendProbe(device_);
  const bool present = device_.IsPresent();
  if (actions_.showState) actions_.showState(present);

  if (startDelay_ >= 0) {
    --startDelay_;
    if (startDelay_ != 0) return;
  } else if (!present) {
    if (playbackStarted_ == 1) {
      playbackStarted_ = 0;
      if (actions_.stop) actions_.stop();
    }
    return;
  }
  if (present && playbackStarted_ == 0) {
    playbackStarted_ = 1;
    if (actions_.apply) actions_.apply();
  }
}

}  // namespace vellumor
