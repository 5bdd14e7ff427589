#include <mach-o/dyld.h>

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "platform/Paths.h"

namespace vellumor {

std::string ExecutablePath() {
  char buffer[PATH_MAX];
  uint32_t size = sizeof buffer;
  if (_NSGetExecutablePath(buffer, &size) != 0) return {};
  char resolved[PATH_MAX];
  if (realpath(buffer, resolved) == nullptr) return {};
  return resolved;
}

std::string AnimationFramesFolder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return {};
  return std::string(home) + "/Library/Caches/Vellumor/frames";
}

}  // namespace vellumor
