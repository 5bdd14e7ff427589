// Notifications: messages from outside the editor that interrupt the message loop for a while.
//
// A Notification is compiled before it is queued (text with the LED font, or up to twelve
// pictures) and carries how long it stays (a number of passes of its effect, or a duration),
// its queue policy, its priority and an optional key. The NotificationQueue holds those that
// wait and the one showing; the Player takes them from it (see Player::SetNotifications): at the
// next step of the message that plays, the loop is interrupted, the waiting notifications play
// one after another, and the loop resumes at the start of the message it left.
//
// Queue policies:
//   Stack    shown after every notification already waiting with the same or a higher priority.
//   Replace  drops every notification waiting, then waits as Stack would (the one showing ends
//            in its own time).
//   Key      a notification showing with the same key ends at its next step and the new one
//            shows in its place; otherwise one waiting with that key is replaced where it
//            waits; otherwise as Stack. So at most one notification per key is ever queued.
// Priority: 0..9; a higher priority waits ahead of lower ones, never interrupts the one showing.
//
// Threads: every operation may be called from any thread; they exclude each other through the
// queue lock. The listener and the interruption are called with that lock held, so they see the
// changes in the order they happened; they must return at once and never call the queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/MessageRecord.h"
#include "platform/Mutex.h"
#include "render/CompiledMessage.h"

namespace vellumor {

enum class QueuePolicy { Stack, Replace, Key };

struct Notification {
  uint64_t id = 0;  // set by Push, from 1 up
  std::string key;  // Key policy: required; otherwise may be empty
  QueuePolicy policy = QueuePolicy::Stack;
  int priority = 0;        // 0..9
  int repeat = 1;          // passes of the effect, when durationMs is 0
  int32_t durationMs = 0;  // > 0: passes follow each other until this much time has passed
  std::string soundPath;   // native path of a WAV started as the notification begins; may be empty
  std::string summary;     // what it shows, in words (the text, or "3 pictures"), UTF-8
  CompiledMessage compiled;
  // The record the picture searches read (pictureIndex); null for a text.
  std::shared_ptr<const MessageRecord> record;
  // When set, called on the player thread as the notification begins, to draw `compiled` anew
  // (a text with live fields shows the time it shows at).
  std::function<void(Notification&)> beforeShow;
};

// What happened to a notification. Added: queued (or replaced one with its key where it
// waited: `replaced` then names that one, which was Dropped just before). Dropped: taken out
// unshown by a Replace or a Key notification or a dismiss. Started: it shows now. Ended: it
// finished, was dismissed or replaced while showing (`reason`: "done", "dismissed", "replaced").
// Requeued: a stop of the player cut it short; it waits again at the head of the queue.
struct QueueChange {
  enum Kind { Added, Dropped, Started, Ended, Requeued };
  Kind kind;
  uint64_t id;
  std::string key;
  const char* reason;  // Dropped and Ended: why; otherwise ""
  uint64_t replaced;   // Added: the waiting notification this one replaced, or 0
  size_t waiting;      // notifications waiting after the change
};

class NotificationQueue {
 public:
  static constexpr size_t kMaxWaiting = 10000;
  using Listener = std::function<void(const QueueChange&)>;

  // Both are set before the queue is used.
  void SetListener(Listener listener) EXCLUDES(lock_);
  // Asks the player to end the step it is in (its stop signal, without stopping it).
  void SetInterrupt(std::function<void()> interrupt) EXCLUDES(lock_);

  // Queues `notification` by its policy and returns its id, or 0 when kMaxWaiting wait already
  // (nothing changes then).
  uint64_t Push(std::unique_ptr<Notification> notification) EXCLUDES(lock_);

  // Ends the notification showing and, with `all`, drops every one waiting; with a key, only
  // the one showing with that key and those waiting with it. The number of notifications ended
  // or dropped.
  int Dismiss(bool all, const std::string& key) EXCLUDES(lock_);

  size_t Waiting() const EXCLUDES(lock_);
  struct Showing {
    uint64_t id;
    std::string key;
  };
  std::optional<Showing> Current() const EXCLUDES(lock_);

  // The player's side. BeginNext takes the next notification to show (null when none waits)
  // and runs `underLock` with the queue lock held, before any later Push or Dismiss can
  // interrupt: the player clears its interruption there. While BeginNext finds nothing, the
  // player is back in its message loop and a Push interrupts it.
  std::shared_ptr<Notification> BeginNext(const std::function<void()>& underLock) EXCLUDES(lock_);
  // True when the notification showing was dismissed or replaced.
  bool Cancelled(uint64_t id) const EXCLUDES(lock_);
  // The showing notification is over: ended (`requeue` false) or put back at the head.
  void Finish(const std::shared_ptr<Notification>& notification, bool requeue) EXCLUDES(lock_);
  // The player's thread is gone: no step to interrupt until it is back in a loop.
  void PlayerGone() EXCLUDES(lock_);

 private:
  void Emit(QueueChange::Kind kind, const Notification& n, const char* reason,
            uint64_t replaced = 0) REQUIRES(lock_);
  void Enqueue(std::shared_ptr<Notification> n) REQUIRES(lock_);  // by priority, after its equals

  mutable Mutex lock_;
  Listener listener_ GUARDED_BY(lock_);
  std::function<void()> interrupt_ GUARDED_BY(lock_);
  std::deque<std::shared_ptr<Notification>> waiting_ GUARDED_BY(lock_);
  std::shared_ptr<Notification> showing_ GUARDED_BY(lock_);
  bool showingCancelled_ GUARDED_BY(lock_) = false;
  const char* cancelReason_ GUARDED_BY(lock_) = "";
  // The player plays messages (or idles) and may be interrupted.
  bool inMessageLoop_ GUARDED_BY(lock_) = false;
  uint64_t nextId_ GUARDED_BY(lock_) = 1;
};

}  // namespace vellumor
