#include "platform/Paths.h"

#include <algorithm>

#include "platform/CodePage.h"

#if defined(_WIN32)
#include <windows.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>
#include <climits>
#include <cstdlib>
#else
#include <unistd.h>
#include <climits>
#endif

namespace vellumor {

std::string ProgramFolder() {
  std::string exe;
#if defined(_WIN32)
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  exe.resize(static_cast<size_t>(bytes));
  WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), exe.data(), bytes, nullptr, nullptr);
  std::replace(exe.begin(), exe.end(), '\\', '/');
#elif defined(__APPLE__)
  char buffer[PATH_MAX];
  uint32_t size = sizeof buffer;
  if (_NSGetExecutablePath(buffer, &size) != 0) return {};
  char resolved[PATH_MAX];
  if (realpath(buffer, resolved) == nullptr) return {};
  exe = resolved;
#else
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  exe.assign(buffer, static_cast<size_t>(n));
#endif
  const size_t slash = exe.find_last_of('/');
  if (slash == std::string::npos) return {};
  return exe.substr(0, slash == 0 ? 1 : slash);
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string NativeFromStored(std::string_view stored) {
  std::string out = Utf8FromCp1252(stored);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string StoredFromNative(std::string_view native) { return Cp1252FromUtf8(native); }

bool IsAbsoluteStoredPath(std::string_view stored) {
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
