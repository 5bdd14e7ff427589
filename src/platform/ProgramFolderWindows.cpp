#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "platform/Paths.h"

namespace vellumor {

std::string ExecutablePath() {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  std::string exe(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), exe.data(), bytes, nullptr, nullptr);
  std::replace(exe.begin(), exe.end(), '\\', '/');
  return exe;
}

std::string AnimationFramesFolder() {
  // The local application data folder, as Windows programs keep their caches.
  const char* local = std::getenv("LOCALAPPDATA");
  if (local == nullptr || local[0] == '\0') return {};
  return std::string(local) + "/Vellumor/cache/frames";
}

}  // namespace vellumor
