#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/SecretFile.h"
#include "platform/UniqueFd.h"

namespace vellumor {

bool ReadSecretFile(const std::string& path, std::string* secret, std::string* error,
                    std::string* warning) {
  constexpr size_t kLimit = 1024;
  auto fail = [&](const std::string& why) {
    if (error) *error = path + ": " + why;
    return false;
  };
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.Valid()) return fail(std::strerror(errno));
  struct stat info {};
  if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return fail("not a regular file");
  if (warning && (info.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    *warning = path + " can be read by other users (mode " + mode + "); chmod 600 it.";
  }
  std::string bytes(kLimit + 2, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = read(fd.Get(), &bytes[got], bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  fd.Reset();
  bytes.resize(got);
  const size_t end = bytes.find_first_of("\r\n");
  if (end != std::string::npos) bytes.resize(end);
  if (end == std::string::npos && got > kLimit) return fail("longer than 1 KiB");
  if (bytes.size() > kLimit) return fail("longer than 1 KiB");
  if (bytes.empty()) return fail("empty");
  if (bytes.find('\0') != std::string::npos) return fail("holds a NUL byte");
  *secret = std::move(bytes);
  return true;
}

}  // namespace vellumor
