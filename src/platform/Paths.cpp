#include "platform/Paths.h"

#include <algorithm>

#include "platform/CodePage.h"

namespace vellumor {

std::string ProgramFolder() {
  const std::string exe = ExecutablePath();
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
