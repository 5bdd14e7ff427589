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

void ConnectionMonitor::Work() {
  MutexLock guard(lock_);
  for (;;) {
    while (!quit_ && job_ == Job::None) wake_.wait(guard);
    if (quit_) return;
    const Job job = job_;
    guard.unlock();
    bool present = false;
    if (job == Job::Open) {
      present = device_.Open(kStandardBoard.vendorId, kStandardBoard.productId, 0);
    } else {
      SendProbe(device_);
      present = device_.IsPresent();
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
