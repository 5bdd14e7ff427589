#include "platform/Clock.h"

#include <thread>

namespace vellumor {

void StopSignal::Request() {
  {
    MutexLock lock(mutex_);
    requested_ = true;
  }
  changed_.notify_all();
}

void StopSignal::Reset() {
  MutexLock lock(mutex_);
  requested_ = false;
}

bool StopSignal::Requested() const {
  MutexLock lock(mutex_);
  return requested_;
}

bool StopSignal::WaitUntil(TimePoint deadline) {
  MutexLock lock(mutex_);
  while (!requested_) {
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) return requested_;
  }
  return true;
}

bool StopSignal::Wait() {
  MutexLock lock(mutex_);
  while (!requested_) changed_.wait(lock);
  return true;
}

Clock::TimePoint SteadyClock::Now() { return std::chrono::steady_clock::now(); }

bool SteadyClock::WaitUntil(TimePoint deadline, StopSignal& stop) {
  return stop.WaitUntil(deadline);
}

void SteadyClock::Sleep(Duration duration) { std::this_thread::sleep_for(duration); }

VirtualClock::VirtualClock(TimePoint start) : now_(start) {}

Clock::TimePoint VirtualClock::Now() {
  MutexLock lock(mutex_);
  return now_;
}

bool VirtualClock::WaitUntil(TimePoint deadline, StopSignal& stop) {
  if (stop.Requested()) return true;
  {
    MutexLock lock(mutex_);
    waits_.push_back({now_, deadline, false});
    if (!hasHorizon_ || deadline <= horizon_) {
      if (deadline > now_) now_ = deadline;
      return false;
    }
    ++parked_;
  }
  return Parked(stop);
}

bool VirtualClock::WaitForStop(StopSignal& stop) {
  if (stop.Requested()) return true;
  {
    MutexLock lock(mutex_);
    waits_.push_back({now_, TimePoint::max(), false});
    ++parked_;
  }
  return Parked(stop);
}

bool VirtualClock::Parked(StopSignal& stop) {
  parkedChanged_.notify_all();
  stop.Wait();
  {
    MutexLock lock(mutex_);
    --parked_;
  }
  parkedChanged_.notify_all();
  return true;
}

void VirtualClock::Sleep(Duration duration) {
  MutexLock lock(mutex_);
  waits_.push_back({now_, now_ + duration, true});
  now_ += duration;
}

void VirtualClock::Advance(Duration duration) {
  MutexLock lock(mutex_);
  now_ += duration;
}

void VirtualClock::SetHorizon(TimePoint horizon) {
  MutexLock lock(mutex_);
  horizon_ = horizon;
  hasHorizon_ = true;
}

void VirtualClock::ClearHorizon() {
  MutexLock lock(mutex_);
  hasHorizon_ = false;
}

bool VirtualClock::WaitUntilParked(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  MutexLock lock(mutex_);
  while (parked_ == 0) {
    if (parkedChanged_.wait_until(lock, deadline) == std::cv_status::timeout) return parked_ > 0;
  }
  return true;
}

std::vector<VirtualClock::Wait> VirtualClock::Waits() const {
  MutexLock lock(mutex_);
  return waits_;
}

size_t VirtualClock::WaitCount() const {
  MutexLock lock(mutex_);
  return waits_.size();
}

}  // namespace vellumor
