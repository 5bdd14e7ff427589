#include "platform/Clock.h"

#include <thread>

namespace vellumor {

void StopSignal::Request() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requested_ = true;
  }
  changed_.notify_all();
}

void StopSignal::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  requested_ = false;
}

bool StopSignal::Requested() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requested_;
}

bool StopSignal::WaitUntil(TimePoint deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_until(lock, deadline, [this] { return requested_; });
}

bool StopSignal::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return requested_; });
  return true;
}

Clock::TimePoint SteadyClock::Now() { return std::chrono::steady_clock::now(); }

bool SteadyClock::WaitUntil(TimePoint deadline, StopSignal& stop) { return stop.WaitUntil(deadline); }

void SteadyClock::Sleep(Duration duration) { std::this_thread::sleep_for(duration); }

VirtualClock::VirtualClock(TimePoint start) : now_(start) {}

Clock::TimePoint VirtualClock::Now() {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_;
}

bool VirtualClock::WaitUntil(TimePoint deadline, StopSignal& stop) {
  if (stop.Requested()) return true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waits_.push_back({now_, deadline, false});
    if (!hasHorizon_ || deadline <= horizon_) {
      if (deadline > now_) now_ = deadline;
      return false;
    }
    ++parked_;
  }
  parkedChanged_.notify_all();
  stop.Wait();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --parked_;
  }
  parkedChanged_.notify_all();
  return true;
}

bool VirtualClock::WaitForStop(StopSignal& stop) {
  if (stop.Requested()) return true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waits_.push_back({now_, TimePoint::max(), false});
    ++parked_;
  }
  parkedChanged_.notify_all();
  stop.Wait();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --parked_;
  }
  parkedChanged_.notify_all();
  return true;
}

void VirtualClock::Sleep(Duration duration) {
  std::lock_guard<std::mutex> lock(mutex_);
  waits_.push_back({now_, now_ + duration, true});
  now_ += duration;
}

void VirtualClock::Advance(Duration duration) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ += duration;
}

void VirtualClock::SetHorizon(TimePoint horizon) {
  std::lock_guard<std::mutex> lock(mutex_);
  horizon_ = horizon;
  hasHorizon_ = true;
}

void VirtualClock::ClearHorizon() {
  std::lock_guard<std::mutex> lock(mutex_);
  hasHorizon_ = false;
}

bool VirtualClock::WaitUntilParked(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return parkedChanged_.wait_for(lock, timeout, [this] { return parked_ > 0; });
}

std::vector<VirtualClock::Wait> VirtualClock::Waits() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waits_;
}

size_t VirtualClock::WaitCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waits_.size();
}

void VirtualClock::ClearWaits() {
  std::lock_guard<std::mutex> lock(mutex_);
  waits_.clear();
}

}  // namespace vellumor
