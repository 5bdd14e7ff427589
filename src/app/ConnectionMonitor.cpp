#include "app/ConnectionMonitor.h"

#include "device/HidDevice.h"
#include "model/BoardModel.h"
#include "playback/LedFrame.h"

namespace vellumor {

ConnectionMonitor::ConnectionMonitor(HidDevice& device, Actions actions,
                                     std::chrono::milliseconds probeWait)
    : device_(device),
      actions_(std::move(actions)),
      probeWait_(probeWait),
      worker_([this] { Work(); }) {}

ConnectionMonitor::~ConnectionMonitor() {
  {
    MutexLock guard(lock_);
    quit_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

bool ConnectionMonitor::Open() { return RunOnWorker(Job::Open) && present_; }

void ConnectionMonitor::Tick() {
  RunOnWorker(Job::Probe);
  if (actions_.showAccessDenied) actions_.showAccessDenied(denied_);
  stalled_ = present_ && device_.TakesNoReports(std::chrono::steady_clock::now());
  Decide(present_);
}

bool ConnectionMonitor::RunOnWorker(Job job) {
  MutexLock guard(lock_);
  // A job still running from an earlier tick is not waited for again: the device is known to
  // be slow right now, and its answer counts once it is there.
  const bool handedOver = job_ == Job::None;
  if (handedOver) {
    job_ = job;
    ++jobsGiven_;
    wake_.notify_all();
  }
  const uint64_t wanted = jobsGiven_;
  if (handedOver) {
    const auto deadline = std::chrono::steady_clock::now() + probeWait_;
    while (jobsDone_ != wanted &&
           answered_.wait_until(guard, deadline) != std::cv_status::timeout) {
    }
  }
  const bool done = jobsDone_ == wanted;
  if (jobsDone_ > 0) {
    present_ = answerPresent_;
    denied_ = answerDenied_;
  }
  return done;
}

void ConnectionMonitor::StartTicking(std::chrono::milliseconds interval, Post post) {
  ticking_ = true;
  MutexLock guard(lock_);
  interval_ = interval;
  post_ = std::move(post);
  wake_.notify_all();
}

void ConnectionMonitor::StopTicking() {
  ticking_ = false;
  MutexLock guard(lock_);
  interval_ = std::chrono::milliseconds(0);
  while (handingOver_) answered_.wait(guard);
  post_ = nullptr;
  wake_.notify_all();
}

uint64_t ConnectionMonitor::TicksProbed() const {
  MutexLock guard(lock_);
  return ticksProbed_;
}

bool ConnectionMonitor::CallerNeedsTick(bool present, bool denied, bool stalled) {
  const bool changed = (present ? 1 : 0) != postedPresent_ || (denied ? 1 : 0) != postedDenied_ ||
                       (stalled ? 1 : 0) != postedStalled_;
  const int32_t started = playbackStarted_.load();
  const bool needs = changed || startDelay_.load() >= 0 || (present && started == 0) ||
                     (!present && started == 1) ||
                     (actions_.wantsTick && actions_.wantsTick(present));
  if (needs) {
    postedPresent_ = present ? 1 : 0;
    postedDenied_ = denied ? 1 : 0;
    postedStalled_ = stalled ? 1 : 0;
  }
  return needs;
}

void ConnectionMonitor::PostedTick(bool present, bool denied, bool stalled) {
  if (!ticking_) return;
  present_ = present;
  denied_ = denied;
  stalled_ = stalled;
  if (actions_.showAccessDenied) actions_.showAccessDenied(denied_);
  Decide(present_);
}

void ConnectionMonitor::Work() {
  using Clock = std::chrono::steady_clock;
  MutexLock guard(lock_);
  Clock::time_point nextTick = Clock::time_point::max();
  for (;;) {
    bool tickDue = false;
    while (!quit_ && job_ == Job::None) {
      if (interval_.count() <= 0) {
        nextTick = Clock::time_point::max();
        wake_.wait(guard);
        continue;
      }
      const auto now = Clock::now();
      if (nextTick == Clock::time_point::max()) nextTick = now + interval_;
      if (now >= nextTick) {
        tickDue = true;
        break;
      }
      wake_.wait_until(guard, nextTick);
    }
    if (quit_) return;
    if (tickDue && job_ == Job::None) {
      // Absolute deadlines, so the ticks keep their rate; ticks missed behind a slow probe are
      // not made up.
      nextTick += interval_;
      const auto now = Clock::now();
      if (nextTick <= now) nextTick = now + interval_;
      guard.unlock();
      SendProbe(device_);
      const bool present = device_.IsPresent();
      if (present && actions_.afterProbe) actions_.afterProbe();
      const bool denied = !present && device_.AccessDenied();
      const bool stalled = present && device_.TakesNoReports(std::chrono::steady_clock::now());
      guard.lock();
      ++ticksProbed_;
      answerPresent_ = present;
      answerDenied_ = denied;
      if (interval_.count() <= 0) continue;  // stopped during the probe
      // The caller's callbacks run outside the lock; StopTicking waits for them to return, so
      // nothing is asked or posted once it has.
      const Post post = post_;
      handingOver_ = true;
      guard.unlock();
      if (CallerNeedsTick(present, denied, stalled)) {
        post([this, present, denied, stalled] { PostedTick(present, denied, stalled); });
      }
      guard.lock();
      handingOver_ = false;
      answered_.notify_all();
      continue;
    }
    const Job job = job_;
    guard.unlock();
    bool present = false;
    if (job == Job::Open) {
      present = device_.Open(kStandardBoard.vendorId, kStandardBoard.productId, 0);
    } else {
      SendProbe(device_);
      present = device_.IsPresent();
      if (present && actions_.afterProbe) actions_.afterProbe();
    }
    const bool denied = !present && device_.AccessDenied();
    guard.lock();
    answerPresent_ = present;
    answerDenied_ = denied;
    job_ = Job::None;
    ++jobsDone_;
    answered_.notify_all();
  }
}

void ConnectionMonitor::Decide(bool present) {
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
