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
// Tick, Open and the actions run on the caller's thread (the GUI thread). Either the caller's
// timer drives Tick, or StartTicking lets the worker keep the time itself: it then probes on its
// own deadlines and hands a tick to the caller (through `post`) only when the caller has
// something to do with it: the board came or went, access became denied or allowed, the
// countdown runs, playback is to be applied or stopped, or `wantsTick` says so. An idle program
// then wakes once per tick, on the worker, and its GUI thread not at all. The destructor ends
// the worker, waiting for a device call in progress.
#pragma once

#include <atomic>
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
    // With StartTicking: asked on the worker after each probe whether the caller needs this tick
    // although nothing above changed (thread-safe; may be empty).
    std::function<bool(bool present)> wantsTick = {};
    // On the worker, after each probe that found the board present, before the tick is handed
    // over: the held notification's frame goes out again here (Player::RefreshHeld), so the
    // board gets it every tick without another thread waking for it. Thread-safe; may be empty.
    std::function<void()> afterProbe = {};
  };
  using Post = std::function<void(std::function<void()>)>;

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
  // The worker probes every `interval` from now on and hands the ticks the caller needs to
  // `post`, which runs them on the caller's thread. StopTicking ends it: once it returns,
  // neither `post` nor `wantsTick` is called any more and a tick already posted is ignored.
  // Both on the caller's thread.
  void StartTicking(std::chrono::milliseconds interval, Post post) EXCLUDES(lock_);
  void StopTicking() EXCLUDES(lock_);

  int32_t StartDelay() const { return startDelay_; }
  int32_t PlaybackStarted() const { return playbackStarted_; }
  // Ticks probed by the worker, whether or not they were posted (tests).
  uint64_t TicksProbed() const EXCLUDES(lock_);

 private:
  enum class Job { None, Open, Probe };
  // Hands `job` to the worker and waits up to the probe wait for its answer; when an earlier job is
  // still running, only takes its answer if it has come. True when the job looked for is done;
  // `present_` then holds the latest answer.
  bool RunOnWorker(Job job) EXCLUDES(lock_);
  void Work() EXCLUDES(lock_);
  void Decide(bool present);
  // On the worker, after a probe of its own: whether the caller must see this tick.
  bool CallerNeedsTick(bool present, bool denied, bool stalled);
  void PostedTick(bool present, bool denied, bool stalled);

  HidDevice& device_;
  Actions actions_;
  const std::chrono::milliseconds probeWait_;
  // Written on the caller's thread only; the worker reads them to decide what to post.
  std::atomic<int32_t> startDelay_{kStartDelay};  // ticks left before the first start; -1 after
  std::atomic<int32_t> playbackStarted_{0};  // 1 once the monitor started playback for this link
  bool ticking_ = false;                     // the caller's side of StartTicking / StopTicking

  // The caller's last known state, from the latest answer taken.
  bool present_ = false;
  bool denied_ = false;
  bool stalled_ = false;

  mutable Mutex lock_;
  std::condition_variable_any wake_;       // the worker: a job or the end
  std::condition_variable_any answered_;   // the caller: a job is done
  Job job_ GUARDED_BY(lock_) = Job::None;  // the job handed over and not yet done
  uint64_t jobsGiven_ GUARDED_BY(lock_) = 0;
  uint64_t jobsDone_ GUARDED_BY(lock_) = 0;
  bool answerPresent_ GUARDED_BY(lock_) = false;
  bool answerDenied_ GUARDED_BY(lock_) = false;
  bool quit_ GUARDED_BY(lock_) = false;
  // The worker's own ticks: their interval (zero while the caller drives Tick), where to post
  // them and what the caller last saw of the board.
  std::chrono::milliseconds interval_ GUARDED_BY(lock_){0};
  Post post_ GUARDED_BY(lock_);
  uint64_t ticksProbed_ GUARDED_BY(lock_) = 0;
  bool handingOver_ GUARDED_BY(lock_) = false;  // the worker is in wantsTick or post
  int postedPresent_ = -1;                      // worker only
  int postedDenied_ = -1;                       // worker only
  int postedStalled_ = -1;                      // worker only
  std::thread worker_;                          // made by the constructor, joined by the destructor
};

}  // namespace vellumor
