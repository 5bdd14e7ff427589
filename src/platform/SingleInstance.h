// SingleInstance: the per-user guard that keeps a second copy of the program from running.
//
// The guard is a lock named after "Vellumor", held by the process that took it first and
// released by the system when that process ends, however it ends (no stale lock survives a
// crash). On POSIX it is an flock on "Vellumor.lock" in $XDG_RUNTIME_DIR, or in the folder
// PrivateRuntimeFolder() names (ControlSocket.h) when that variable names no folder
// (SingleInstancePosix.cpp); on Windows a named kernel mutex (SingleInstanceWindows.cpp).
#pragma once

#include <string>

#if !defined(_WIN32)
#include "platform/UniqueFd.h"
#endif

namespace vellumor {

class SingleInstance {
 public:
  SingleInstance() = default;
  ~SingleInstance();  // releases the lock if held

  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the lock. False only when another process holds it; when the lock cannot be set up
  // at all (no folder of this user's own), the program is not kept from running: the result is
  // true and Problem() says why there is no lock, for the caller to tell the user.
  bool Acquire();
  const std::string& Problem() const { return problem_; }

  // The lock file this process uses.
  static std::string LockPath();

 private:
#if defined(_WIN32)
  void* mutex_ = nullptr;
#else
  UniqueFd lock_;
#endif
  std::string problem_;
};

}  // namespace vellumor
