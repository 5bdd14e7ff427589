#include "platform/Paths.h"

#include <algorithm>
#include <cstdlib>

#include "platform/CodePage.h"

namespace vellumor {

std::string ProgramFolder() {
  const std::string exe = ExecutablePath();
  const size_t slash = exe.find_last_of('/');
  if (slash == std::string::npos) return {};
  return exe.substr(0, slash == 0 ? 1 : slash);
}

std::string SettingsFolder() {
  if (const char* dirs = std::getenv("CONFIGURATION_DIRECTORY"); dirs && *dirs) {
    std::string first(dirs);
    first = first.substr(0, first.find(':'));
    if (!first.empty()) return first;
  }
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
    return std::string(config) + "/vellumor";
  }
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    return std::string(home) + "/.config/vellumor";
  }
  return "";
}

std::string SettingsFile(const std::string& folder) { return folder + "/vellumor.conf"; }

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

bool IsNativeStoredPath(std::string_view stored) {
  return !stored.empty() && stored.front() == kNativePathMark;
}

std::string NativeFromStored(std::string_view stored) {
  if (IsNativeStoredPath(stored)) return std::string(stored.substr(1));
  std::string out = Utf8FromCp1252(stored);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string StoredFromNative(std::string_view native) { return Cp1252FromUtf8(native); }

std::string StoredFromNativePath(std::string_view native) {
  std::string stored = Cp1252FromUtf8(native);
  if (Utf8FromCp1252(stored) == native) return stored;
  return kNativePathMark + std::string(native);
}

std::string DisplayFromStored(std::string_view stored) {
  if (IsNativeStoredPath(stored)) return std::string(stored.substr(1));
  return Utf8FromCp1252(stored);
}

std::string MessageFromStored(std::string_view stored) {
  if (IsNativeStoredPath(stored)) return Cp1252FromUtf8(stored.substr(1));
  return std::string(stored);
}

bool StaysInsideFolder(std::string_view stored) {
  if (IsNativeStoredPath(stored)) stored.remove_prefix(1);
  int depth = 0;
  size_t at = 0;
  while (at <= stored.size()) {
    size_t end = stored.find_first_of("/\\", at);
    if (end == std::string_view::npos) end = stored.size();
    const std::string_view part = stored.substr(at, end - at);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    at = end + 1;
  }
  return true;
}

bool IsAbsoluteStoredPath(std::string_view stored) {
  if (IsNativeStoredPath(stored)) return stored.size() > 1 && stored[1] == '/';
  return stored.find(':') != std::string_view::npos || (!stored.empty() && stored.front() == '/');
}

std::string ResolveMediaPath(std::string_view programFolder, std::string_view stored) {
  if (IsAbsoluteStoredPath(stored)) return NativeFromStored(stored);
  return JoinPath(programFolder, NativeFromStored(stored));
}

std::string MediaExtension(std::string_view path, std::string_view defaultExtension) {
  const size_t separator = path.find_last_of("/\\");
  const size_t nameStart = separator == std::string_view::npos ? 0 : separator + 1;
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot < nameStart) return std::string(defaultExtension);
  std::string ext(path.substr(dot));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

}  // namespace vellumor
