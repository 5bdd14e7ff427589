#include "playback/Notification.h"

#include <algorithm>

namespace vellumor {

void NotificationQueue::SetListener(Listener listener) {
  std::lock_guard<std::mutex> lock(lock_);
  listener_ = std::move(listener);
}

void NotificationQueue::SetInterrupt(std::function<void()> interrupt) {
  std::lock_guard<std::mutex> lock(lock_);
  interrupt_ = std::move(interrupt);
}

void NotificationQueue::Emit(QueueChange::Kind kind, const Notification& n, const char* reason,
                             uint64_t replaced) {
  if (listener_) listener_(QueueChange{kind, n.id, n.key, reason, replaced, waiting_.size()});
}

void NotificationQueue::Enqueue(std::shared_ptr<Notification> n) {
  // From the back: in a burst of equal priorities this is one step per notification.
  auto at = waiting_.end();
  while (at != waiting_.begin() && (*(at - 1))->priority < n->priority) --at;
  waiting_.insert(at, std::move(n));
}

uint64_t NotificationQueue::Push(std::unique_ptr<Notification> notification) {
  std::lock_guard<std::mutex> lock(lock_);
  std::shared_ptr<Notification> n(std::move(notification));
  const bool keyed = n->policy == QueuePolicy::Key && !n->key.empty();
  const bool replacesShowing = keyed && showing_ && !showingCancelled_ && showing_->key == n->key;
  if (waiting_.size() >= kMaxWaiting && n->policy == QueuePolicy::Stack) return 0;
  n->id = nextId_++;

  if (n->policy == QueuePolicy::Replace) {
    while (!waiting_.empty()) {
      auto dropped = std::move(waiting_.front());
      waiting_.pop_front();
      Emit(QueueChange::Dropped, *dropped, "replaced");
    }
  }

  uint64_t replacedId = 0;
  if (keyed) {
    const auto sameKey = [&](const std::shared_ptr<Notification>& w) { return w->key == n->key; };
    if (replacesShowing) {
      for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (!sameKey(*it)) {
          ++it;
          continue;
        }
        auto dropped = std::move(*it);
        it = waiting_.erase(it);
        Emit(QueueChange::Dropped, *dropped, "replaced");
      }
      showingCancelled_ = true;
      cancelReason_ = "replaced";
      replacedId = showing_->id;
      waiting_.push_front(n);
      Emit(QueueChange::Added, *n, "", replacedId);
      if (interrupt_) interrupt_();
      return n->id;
    }
    const auto it = std::find_if(waiting_.begin(), waiting_.end(), sameKey);
    if (it != waiting_.end()) {
      replacedId = (*it)->id;
      Emit(QueueChange::Dropped, **it, "replaced");
      *it = n;
      Emit(QueueChange::Added, *n, "", replacedId);
      return n->id;
    }
  }
  if (waiting_.size() >= kMaxWaiting) return 0;  // a Key or Replace that replaced nothing
  Enqueue(n);
  Emit(QueueChange::Added, *n, "", 0);
  if (!showing_ && inMessageLoop_ && interrupt_) interrupt_();
  return n->id;
}

int NotificationQueue::Dismiss(bool all, const std::string& key) {
  std::lock_guard<std::mutex> lock(lock_);
  int ended = 0;
  if (all || !key.empty()) {
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      if (!all && (*it)->key != key) {
        ++it;
        continue;
      }
      auto dropped = std::move(*it);
      it = waiting_.erase(it);
      Emit(QueueChange::Dropped, *dropped, "dismissed");
      ++ended;
    }
  }
  if (showing_ && !showingCancelled_ && (all || key.empty() || showing_->key == key)) {
    showingCancelled_ = true;
    cancelReason_ = "dismissed";
    ++ended;
    if (interrupt_) interrupt_();
  }
  return ended;
}

size_t NotificationQueue::Waiting() const {
  std::lock_guard<std::mutex> lock(lock_);
  return waiting_.size();
}

std::optional<NotificationQueue::Showing> NotificationQueue::Current() const {
  std::lock_guard<std::mutex> lock(lock_);
  if (!showing_) return std::nullopt;
  return Showing{showing_->id, showing_->key};
}

std::shared_ptr<Notification> NotificationQueue::BeginNext(const std::function<void()>& underLock) {
  std::lock_guard<std::mutex> lock(lock_);
  if (underLock) underLock();
  if (waiting_.empty()) {
    inMessageLoop_ = true;
    return nullptr;
  }
  inMessageLoop_ = false;
  showing_ = std::move(waiting_.front());
  waiting_.pop_front();
  showingCancelled_ = false;
  cancelReason_ = "";
  Emit(QueueChange::Started, *showing_, "");
  return showing_;
}

bool NotificationQueue::Cancelled(uint64_t id) const {
  std::lock_guard<std::mutex> lock(lock_);
  return showing_ && showing_->id == id && showingCancelled_;
}

void NotificationQueue::Finish(const std::shared_ptr<Notification>& notification, bool requeue) {
  std::lock_guard<std::mutex> lock(lock_);
  if (!notification || showing_ != notification) return;
  showing_.reset();
  if (requeue && !showingCancelled_) {
    waiting_.push_front(notification);
    Emit(QueueChange::Requeued, *notification, "");
  } else {
    Emit(QueueChange::Ended, *notification, showingCancelled_ ? cancelReason_ : "done");
  }
  showingCancelled_ = false;
}

void NotificationQueue::PlayerGone() {
  std::lock_guard<std::mutex> lock(lock_);
  inMessageLoop_ = false;
}

}  // namespace vellumor
