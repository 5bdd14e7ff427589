// The store's file operations on Windows, through std::filesystem on UTF-8 paths and the C
// runtime's descriptors (platform/RegularFile.h). Windows has no permission bits to carry over
// and no sparse copies; a file open elsewhere may refuse to be replaced or removed, which fails
// the operation as any other refusal does.
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/FileSystem.h"
#include "platform/RegularFile.h"

namespace vellumor {

namespace fs = std::filesystem;

namespace {

fs::path Native(const std::string& path) { return fs::u8path(path); }

std::string Utf8(const fs::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const unsigned chunk = static_cast<unsigned>(std::min<size_t>(size, 1u << 30));
    const int n = ::_write(fd, data, chunk);
    if (n < 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies every byte of `in` to `out`.
bool CopyAll(int in, int out) {
  char buffer[65536];
  for (;;) {
    const int n = ::_read(in, buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(out, buffer, static_cast<size_t>(n))) return false;
  }
}

bool Replace(const std::string& from, const std::string& to) {
  std::error_code error;
  fs::rename(Native(from), Native(to), error);  // replaces an existing file
  return !error;
}

bool IsStatus(const std::string& path, fs::file_type type, bool followLink) {
  std::error_code error;
  const fs::file_status status =
      followLink ? fs::status(Native(path), error) : fs::symlink_status(Native(path), error);
  return !error && status.type() == type;
}

}  // namespace

bool CanOpenForReading(const std::string& path) { return OpenRegularFileForReading(path).Valid(); }

std::string WhyUnreadable(const std::string& path) {
  struct _stat64 info {};
  if (::_stat64(path.c_str(), &info) != 0) return std::strerror(errno);
  if ((info.st_mode & _S_IFMT) != _S_IFREG) return "it is not a regular file";
  if (!OpenRegularFileForReading(path).Valid()) return std::strerror(errno);
  return {};
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  UniqueFd fd(OpenRegularFileForReading(path));
  if (!fd.Valid()) return false;
  char buffer[65536];
  for (;;) {
    const int n = ::_read(fd.Get(), buffer, sizeof buffer);
    if (n < 0) {
      bytes.clear();
      return false;
    }
    if (n == 0) return true;
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* why) {
  const std::string temporary = path + ".new";
  auto fail = [&](int error) {
    if (why != nullptr) *why = std::strerror(error);
    RemoveFile(temporary);
    return false;
  };
  RemoveFile(temporary);  // one left by a run that ended while writing it
  UniqueFd fd(CreateFileForWriting(temporary, 0644));
  if (!fd.Valid()) {
    if (why != nullptr) *why = std::strerror(errno);
    return false;
  }
  if (!WriteAll(fd.Get(), bytes.data(), bytes.size()) || !SyncFile(fd.Get())) return fail(errno);
  if (!fd.Close()) return fail(errno);
  std::error_code error;
  fs::rename(Native(temporary), Native(path), error);
  if (error) {
    if (why != nullptr) *why = error.message();
    RemoveFile(temporary);
    return false;
  }
  return true;
}

bool CopyFileReplacing(const std::string& from, const std::string& to) {
  UniqueFd in(OpenRegularFileForReading(from));
  if (!in.Valid()) return false;
  UniqueFd out(CreateFileForWriting(to, 0644));
  if (!out.Valid()) return false;
  bool ok = CopyAll(in.Get(), out.Get()) && SyncFile(out.Get());
  ok = out.Close() && ok;
  if (!ok) RemoveFile(to);
  return ok;
}

bool RegularFileSize(const std::string& path, uint64_t& size) {
  if (!IsStatus(path, fs::file_type::regular, true)) return false;
  std::error_code error;
  const uintmax_t bytes = fs::file_size(Native(path), error);
  if (error) return false;
  size = static_cast<uint64_t>(bytes);
  return true;
}

bool MoveFileReplacing(const std::string& from, const std::string& to) {
  if (!IsRealFile(from)) return false;
  if (Replace(from, to)) return true;
  // Across volumes: a copy on disk, then the source goes.
  if (!CopyFileReplacing(from, to)) return false;
  return RemoveFile(from);
}

bool CreateFolder(const std::string& path) { return MakeFolder(path, 0755); }

bool RemoveEmptyFolder(const std::string& path) {
  if (!IsRealFolder(path)) return false;
  std::error_code error;
  return fs::remove(Native(path), error) && !error;
}

bool RemoveFile(const std::string& path) {
  if (IsRealFolder(path)) return false;
  std::error_code error;
  return fs::remove(Native(path), error) && !error;
}

bool RemoveFolderTree(const std::string& path, std::string* why) {
  if (!PathExists(path)) return true;
  if (!IsRealFolder(path)) {
    if (RemoveFile(path)) return true;
    if (why != nullptr) *why = path + ": " + std::strerror(errno);
    return false;
  }
  // remove_all removes a link inside as a link, never what it points to.
  std::error_code error;
  fs::remove_all(Native(path), error);
  if (error) {
    if (why != nullptr) *why = path + ": " + error.message();
    return false;
  }
  return true;
}

bool IsRealFolder(const std::string& path) {
  return IsStatus(path, fs::file_type::directory, false);
}

bool IsRealFile(const std::string& path) { return IsStatus(path, fs::file_type::regular, false); }

bool PathExists(const std::string& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(Native(path), error);
  return !error && status.type() != fs::file_type::not_found;
}

bool IsFolder(const std::string& path) { return IsStatus(path, fs::file_type::directory, true); }

bool ListFolder(const std::string& path, std::vector<std::string>& files,
                std::vector<std::string>& folders) {
  files.clear();
  folders.clear();
  std::error_code error;
  fs::directory_iterator it(Native(path), error);
  if (error) return false;
  for (const fs::directory_entry& entry : it) {
    std::error_code kind;
    const std::string name = Utf8(entry.path().filename());
    if (entry.symlink_status(kind).type() == fs::file_type::directory) {
      folders.push_back(name);
    } else {
      files.push_back(name);
    }
  }
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  return true;
}

}  // namespace vellumor
