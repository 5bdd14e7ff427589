#include "platform/SingleInstance.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#endif

namespace vellumor {

#if defined(_WIN32)

SingleInstance::~SingleInstance() {
  if (mutex_ != nullptr) CloseHandle(static_cast<HANDLE>(mutex_));
}

bool SingleInstance::Acquire() {
  if (mutex_ != nullptr) return true;
  HANDLE handle = CreateMutexA(nullptr, TRUE, "Vellumor");
  if (handle == nullptr) return true;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(handle);
    return false;
  }
  mutex_ = handle;
  return true;
}

std::string SingleInstance::LockPath() { return "Vellumor"; }

#else

namespace {

bool IsFolder(const char* path) {
  struct stat st{};
  return path != nullptr && path[0] == '/' && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

SingleInstance::~SingleInstance() {
  if (fd_ >= 0) close(fd_);
}

std::string SingleInstance::LockPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (IsFolder(runtime)) return std::string(runtime) + "/Vellumor.lock";
  return "/tmp/vellumor-" + std::to_string(getuid()) + "/Vellumor.lock";
}

bool SingleInstance::Acquire() {
  if (fd_ >= 0) return true;
  const std::string path = LockPath();
  const std::string folder = path.substr(0, path.rfind('/'));
  if (!IsFolder(folder.c_str())) {
    mkdir(folder.c_str(), 0700);
  }
  // A folder of our own only: another user's /tmp/vellumor-<uid> must not decide for us.
  struct stat st{};
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
  if (st.st_uid != getuid()) return true;

  // O_CLOEXEC: a program started from here (a web browser) must not inherit the lock and keep
  // it after this process has ended.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return true;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    return error != EWOULDBLOCK;
  }
  fd_ = fd;
  return true;
}

#endif

}  // namespace vellumor
