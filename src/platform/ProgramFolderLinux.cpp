#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/Paths.h"

namespace vellumor {

std::string ExecutablePath() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

std::string AnimationFramesFolder() {
  // As the desktop's rule has it: a relative XDG_CACHE_HOME is ignored.
  const char* cache = std::getenv("XDG_CACHE_HOME");
  std::string base;
  if (cache != nullptr && cache[0] == '/') {
    base = cache;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return {};
    base = std::string(home) + "/.cache";
  }
  return base + "/Vellumor/frames";
}

}  // namespace vellumor
