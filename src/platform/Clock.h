// Clock: where the player and the effects take their time from.
//
// Playback waits only through a Clock, and every wait can be cut short by a StopSignal, so
// stopping the player never waits out a step delay. SteadyClock is the real one (the
// monotonic clock, waits on a condition variable); VirtualClock lets tests run effects in
// virtual time: each wait moves its time to the deadline at once and is recorded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <vector>

#include "platform/Mutex.h"

namespace vellumor {

// A stop request shared by the thread that waits and the thread that stops it. Request wakes
// every wait on the signal at once; Reset makes it usable for the next run.
class StopSignal {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  void Request() EXCLUDES(mutex_);
  void Reset() EXCLUDES(mutex_);
  bool Requested() const EXCLUDES(mutex_);

  // Waits on the monotonic clock until `deadline` or a request, whichever comes first.
  // True when stopped (also when the request came before the call).
  bool WaitUntil(TimePoint deadline) EXCLUDES(mutex_);
  // Waits until a request, however long that takes. Always true.
  bool Wait() EXCLUDES(mutex_);

 private:
  mutable Mutex mutex_;
  std::condition_variable_any changed_;
  bool requested_ GUARDED_BY(mutex_) = false;
};

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;

  virtual TimePoint Now() = 0;

  // Waits until `deadline` unless `stop` is requested first. True when stopped: the wait then
  // ends at once, whether the request came before or during it. A deadline already past
  // returns at once (false unless stopped).
  virtual bool WaitUntil(TimePoint deadline, StopSignal& stop) = 0;

  // A pause that no stop cuts short (the pause after a player stop).
  virtual void Sleep(Duration duration) = 0;

  // Waits until `stop` is requested, however long that takes, with no wakeup meanwhile.
  // Always true.
  virtual bool WaitForStop(StopSignal& stop) { return stop.Wait(); }
};

// The monotonic system clock.
class SteadyClock final : public Clock {
 public:
  TimePoint Now() override;
  bool WaitUntil(TimePoint deadline, StopSignal& stop) override;
  void Sleep(Duration duration) override;
};

// Virtual time for tests, starting at TimePoint{} (or the time given). A wait advances the time
// to its deadline at once and is recorded; nothing really sleeps. Safe to use from several
// threads.
//
// A thread that plays forever would spin through virtual time, so a horizon can be set: a wait
// whose deadline lies beyond it does not advance the time but parks its thread (a real wait)
// until its stop signal is requested. WaitUntilParked lets a test wait for that moment and
// then look at what was played up to the horizon. Sleep is never parked.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(TimePoint start = TimePoint{});

  TimePoint Now() override EXCLUDES(mutex_);
  bool WaitUntil(TimePoint deadline, StopSignal& stop) override EXCLUDES(mutex_);
  void Sleep(Duration duration) override EXCLUDES(mutex_);
  // Recorded with the deadline TimePoint::max(); always parks until the stop, horizon or not.
  bool WaitForStop(StopSignal& stop) override EXCLUDES(mutex_);

  // Moves the time on, as work that takes time would (a slow device write, say).
  void Advance(Duration duration) EXCLUDES(mutex_);

  void SetHorizon(TimePoint horizon) EXCLUDES(mutex_);
  void ClearHorizon() EXCLUDES(mutex_);
  // Blocks (really) until a thread is parked at the horizon, at most `timeout` of real time.
  // True when one is.
  bool WaitUntilParked(std::chrono::milliseconds timeout = std::chrono::seconds(20))
      EXCLUDES(mutex_);

  struct Wait {
    TimePoint start;     // the virtual time when the wait began
    TimePoint deadline;  // the deadline asked for
    bool sleep;          // true for Sleep, false for WaitUntil
  };
  std::vector<Wait> Waits() const EXCLUDES(mutex_);
  size_t WaitCount() const EXCLUDES(mutex_);

 private:
  // A thread counted in parked_ waits (really) for its stop, then counts itself out. True.
  bool Parked(StopSignal& stop) EXCLUDES(mutex_);

  mutable Mutex mutex_;
  std::condition_variable_any parkedChanged_;
  TimePoint now_ GUARDED_BY(mutex_);
  TimePoint horizon_ GUARDED_BY(mutex_);
  bool hasHorizon_ GUARDED_BY(mutex_) = false;
  int parked_ GUARDED_BY(mutex_) = 0;
  std::vector<Wait> waits_ GUARDED_BY(mutex_);
};

}  // namespace vellumor
