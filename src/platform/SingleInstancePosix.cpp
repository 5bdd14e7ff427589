#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/ControlSocket.h"
#include "platform/SingleInstance.h"

namespace vellumor {

namespace {

bool IsFolder(const char* path) {
  struct stat st {};
  return path != nullptr && path[0] == '/' && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

SingleInstance::~SingleInstance() = default;

std::string SingleInstance::LockPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (IsFolder(runtime)) return std::string(runtime) + "/Vellumor.lock";
  return PrivateRuntimeFolder() + "/Vellumor.lock";
}

bool SingleInstance::Acquire() {
  if (lock_.Valid()) return true;
  problem_.clear();
  const std::string path = LockPath();
  const std::string folder = path.substr(0, path.rfind('/'));
  // A folder of our own only: another user's /tmp/vellumor-<uid> must not decide for us.
  std::string error;
  if (!IsFolder(folder.c_str()) && !PreparePrivateFolder(folder, error)) {
    problem_ = error;
    return true;
  }
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    problem_ = "the folder " + folder + " is not this user's own";
    return true;
  }

  // O_CLOEXEC: a program started from here (a web browser) must not inherit the lock and keep
  // it after this process has ended.
  UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.Valid()) {
    problem_ = "cannot open " + path + ": " + std::strerror(errno);
    return true;
  }
  if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return false;
    problem_ = "cannot lock " + path + ": " + std::strerror(errno);
    return true;
  }
  lock_ = std::move(fd);
  return true;
}

}  // namespace vellumor
