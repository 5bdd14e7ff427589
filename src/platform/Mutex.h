// Mutex and MutexLock: std::mutex with the annotations of clang's thread-safety analysis.
//
// A field declared GUARDED_BY(lock_) may be touched only while lock_ is held, and a function
// declared REQUIRES(lock_) only called with it held; clang's -Wthread-safety checks both at
// compile time (the clang builds make it an error), so the comments next to each lock that say
// what it guards are checked rather than trusted. Other compilers see plain std::mutex.
//
// MutexLock holds its Mutex for its scope and is itself lockable, so a
// std::condition_variable_any can wait on it (the wait releases and retakes the mutex).
#pragma once

#include <mutex>

#if defined(__clang__)
#define VELLUMOR_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VELLUMOR_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) VELLUMOR_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY VELLUMOR_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) VELLUMOR_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) VELLUMOR_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) VELLUMOR_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) VELLUMOR_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) VELLUMOR_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) VELLUMOR_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) VELLUMOR_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define RETURN_CAPABILITY(x) VELLUMOR_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS VELLUMOR_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace vellumor {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  std::mutex mutex_;
};

class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() RELEASE() {
    if (held_) mutex_.unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // For std::condition_variable_any, and for a scope that lets go early.
  void lock() ACQUIRE() {
    mutex_.lock();
    held_ = true;
  }
  void unlock() RELEASE() {
    held_ = false;
    mutex_.unlock();
  }

 private:
  Mutex& mutex_;
  bool held_ = true;
};

}  // namespace vellumor
