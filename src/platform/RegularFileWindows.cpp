#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <random>

#include "platform/RegularFile.h"

namespace vellumor {

namespace {

// Windows takes its paths in UTF-16; ours are UTF-8.
std::wstring Wide(const std::string& path) {
  if (path.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide.data(), n);
  return wide;
}

}  // namespace

UniqueFd OpenRegularFileForReading(const std::string& path) {
  // A named pipe or a device is refused before it is opened: opening one may wait.
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      (attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    return UniqueFd();
  }
  UniqueFd fd(::_wopen(Wide(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT));
  if (!fd.Valid()) return fd;
  struct _stat64 info {};
  if (::_fstat64(fd.Get(), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) return UniqueFd();
  return fd;
}

UniqueFd CreateFileForWriting(const std::string& path, int mode) {
  const int permission = (mode & 0200) != 0 ? (_S_IREAD | _S_IWRITE) : _S_IREAD;
  return UniqueFd(::_wopen(Wide(path).c_str(),
                           _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, permission));
}

bool SyncFile(int fd) { return ::_commit(fd) == 0; }

bool MakeFolder(const std::string& path, int) { return ::_wmkdir(Wide(path).c_str()) == 0; }

bool MakeUniqueFolder(std::string& pattern) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  if (pattern.size() < 6) return false;
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (size_t i = pattern.size() - 6; i < pattern.size(); ++i)
      pattern[i] = kLetters[pick(random)];
    if (MakeFolder(pattern, 0700)) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace vellumor
