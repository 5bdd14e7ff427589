// ConnectionMonitor: the 100 ms tick that follows the board as it comes and goes.
//
// Each tick writes the probe report (a failed write makes the device layer reopen the board and
// retry once, which is how a board plugged in again is found), asks whether the board is
// present, shows that state (the tray icon), and then decides about playback. For the first six
// ticks it only counts down; the tick that reaches zero may start playback, the next ends the
// countdown, and from then on every tick applies the messages when the board is present and
// playback was not started for this connection, and stops the player when the board is absent
// and playback was started. A Send by the user does not touch `playbackStarted`.
// GUI thread only; the caller's timer drives Tick.
#pragma once

#include <cstdint>
#include <functional>

namespace vellumor {

class HidDevice;

class ConnectionMonitor {
 public:
  struct Actions {
    std::function<void(bool present)> showState;  // every tick, changed or not
    std::function<void()> apply;                  // MessageStore::Apply
    std::function<void()> stop;                   // Player::Stop
  };

  static constexpr int32_t kStartDelay = 6;

  ConnectionMonitor(HidDevice& device, Actions actions);

  void Tick();

  int32_t StartDelay() const { return startDelay_; }
  int32_t PlaybackStarted() const { return playbackStarted_; }

 private:
  HidDevice& device_;
  Actions actions_;
  int32_t startDelay_ = kStartDelay;  // ticks left before the first automatic start; -1 after
  int32_t playbackStarted_ = 0;       // 1 once the monitor started playback for this connection
};

}  // namespace vellumor
