// ConnectionMonitor: the 100 ms tick that follows the board as it comes and goes.
//
// Each tick writes the probe report (a failed write makes the device layer reopen the board and
// retry once, which is how a board plugged in again is found), asks whether the board is
// present, shows that state (the tray icon), and then decides about playback. For the first six
// ticks it only counts down; the tick that reaches zero may start playback, the next ends the
// countdown, and from then on every tick applies the messages when the board is present and
// playback was not started for this connection, and stops the player when the board is absent
// and playback was started. A Send by the user does not touch `playbackStarted`.
//
// The device calls (the probe, the presence check, the open at start-up) run on a worker thread
// of the monitor's own, never on the caller's: the device lock may be held for a second by a
// player write to a board that stopped reading, and an open may wait 200 ms for each board that
// does not answer. A tick hands the probe to the worker and waits at most kProbeWait for its
// answer; a probe that takes longer is left running, the tick goes on with the state last
// known, later ticks do not wait for it again, and its answer counts for the first tick after
// it arrived. A board that answers promptly
// therefore behaves exactly as if the tick had made the calls itself.
//
// Tick, Open and the actions run on the caller's thread (the GUI thread); the caller's timer
// drives Tick. The destructor ends the worker, waiting for a device call in progress.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <thread>

#include "platform/Mutex.h"

namespace vellumor {

class HidDevice;

class ConnectionMonitor {
 public:
  struct Actions {
    std::function<void(bool present)> showState;  // every tick, changed or not
    std::function<void()> apply;                  // MessageStore::Apply
    std::function<void()> stop;                   // Player::Stop
    // Every tick: true while a board with the right IDs exists but may not be opened (a
    // permission error), false otherwise. May be empty.
    std::function<void(bool denied)> showAccessDenied;
  };

  static constexpr int32_t kStartDelay = 6;
  static constexpr std::chrono::milliseconds kProbeWait{25};

  // `probeWait` is how long a tick waits for the worker's answer (tests that step ticks one by
  // one against a loaded machine give it generously).
  ConnectionMonitor(HidDevice& device, Actions actions,
                    std::chrono::milliseconds probeWait = kProbeWait);
  ~ConnectionMonitor();

  ConnectionMonitor(const ConnectionMonitor&) = delete;
  ConnectionMonitor& operator=(const ConnectionMonitor&) = delete;

  // Opens the board (HidDevice::Open with the board's IDs, index 0) on the worker; true when it
  // is open within the probe wait. A slower open goes on, and the ticks see its outcome.
  bool Open() EXCLUDES(lock_);

  void Tick() EXCLUDES(lock_);

  // True while the board is present but has taken no report for HidDevice::kNoReportSpan (as of
  // the last tick).
  bool BoardStalled() const { return stalled_; }

  int32_t StartDelay() const { return startDelay_; }
  int32_t PlaybackStarted() const { return playbackStarted_; }

 private:
  enum class Job { None, Open, Probe };
  // Hands `job` to the worker and waits up to the probe wait for its answer; when an earlier job is
  // still running, only takes its answer if it has come. True when the job looked for is done;
  // `present_` then holds the latest answer.
  bool RunOnWorker(Job job) EXCLUDES(lock_);
  void Work() EXCLUDES(lock_);
  void Decide(bool present);

  HidDevice& device_;
  Actions actions_;
  const std::chrono::milliseconds probeWait_;
  int32_t startDelay_ = kStartDelay;  // ticks left before the first automatic start; -1 after
  int32_t playbackStarted_ = 0;       // 1 once the monitor started playback for this connection

  // The caller's last known state, from the latest answer taken.
  bool present_ = false;
  bool denied_ = false;
  bool stalled_ = false;

  Mutex lock_;
  std::condition_variable_any wake_;       // the worker: a job or the end
  std::condition_variable_any answered_;   // the caller: a job is done
  Job job_ GUARDED_BY(lock_) = Job::None;  // the job handed over and not yet done
  uint64_t jobsGiven_ GUARDED_BY(lock_) = 0;
  uint64_t jobsDone_ GUARDED_BY(lock_) = 0;
  bool answerPresent_ GUARDED_BY(lock_) = false;
  bool answerDenied_ GUARDED_BY(lock_) = false;
  bool quit_ GUARDED_BY(lock_) = false;
  std::thread worker_;  // made by the constructor, joined by the destructor
};

}  // namespace vellumor
