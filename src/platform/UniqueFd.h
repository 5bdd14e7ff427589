// UniqueFd: owns one POSIX file descriptor and closes it when it goes.
//
// Moving hands the descriptor on; the moved-from object holds none (-1). Close reports whether
// the close succeeded, for files whose last write error may show up only there; the destructor
// and Reset close without looking. The descriptors are the C runtime's: POSIX ones, or on
// Windows those of its C library (io.h), whose close unistd.h declares too.
#pragma once

#include <unistd.h>

#include <utility>

namespace vellumor {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }

  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }

  // Closes the descriptor held, if any, and takes `fd` instead.
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

  // Gives the descriptor up without closing it.
  int Release() { return std::exchange(fd_, -1); }

  // Closes now; true when nothing was held or the close succeeded.
  bool Close() {
    const int fd = Release();
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_ = -1;
};

}  // namespace vellumor
