#include "store/MediaCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/FileSystem.h"
#include "platform/RegularFile.h"
#include "platform/UniqueFd.h"

namespace vellumor {

#ifndef _WIN32

bool CopyMediaFile(const std::string& from, const std::string& to, CopyMethod* used,
                   const CopyCalls& calls) {
  return CopyRegularFile(from, to, CopyFlush::Later, used, calls);
}

bool FlushFiles(const std::vector<std::string>& files, const std::string& folder) {
  for (const std::string& path : files) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.Valid() || ::fsync(fd.Get()) != 0) return false;
  }
  FlushFolder(folder);
  return true;
}

void FlushFolder(const std::string& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Valid()) ::fsync(fd.Get());
}

bool MoveStagedFile(const std::string& from, const std::string& to) {
  struct stat info {};
  if (::lstat(from.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EXDEV) return false;
  return MoveFileReplacing(from, to);
}

FileIdentity IdentityOf(const std::string& path, bool followLinks) {
  FileIdentity identity;
  struct stat info {};
  const int result = followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (result != 0 || !S_ISREG(info.st_mode)) return identity;
  identity.known = true;
  identity.device = static_cast<uint64_t>(info.st_dev);
  identity.inode = static_cast<uint64_t>(info.st_ino);
  identity.size = static_cast<uint64_t>(info.st_size);
#ifdef __APPLE__
  identity.modified = info.st_mtimespec.tv_sec * 1000000000LL + info.st_mtimespec.tv_nsec;
  identity.changed = info.st_ctimespec.tv_sec * 1000000000LL + info.st_ctimespec.tv_nsec;
#else
  identity.modified = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
  identity.changed = info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec;
#endif
  return identity;
}

#else  // _WIN32: no clone, no identities; the platform copies and flushes each file.

bool CopyMediaFile(const std::string& from, const std::string& to, CopyMethod* used,
                   const CopyCalls&) {
  if (used != nullptr) *used = CopyMethod::ReadWrite;
  return CopyFileReplacing(from, to);
}

bool FlushFiles(const std::vector<std::string>&, const std::string&) { return true; }

void FlushFolder(const std::string&) {}

bool MoveStagedFile(const std::string& from, const std::string& to) {
  return MoveFileReplacing(from, to);
}

FileIdentity IdentityOf(const std::string&, bool) { return {}; }

#endif

bool SameBytes(const std::string& a, const std::string& b) {
  const FileIdentity second = IdentityOf(b, false);
  if (!second.known) return false;
  UniqueFd first(OpenRegularFileForReading(a));
  UniqueFd other(OpenRegularFileForReading(b));
  if (!first.Valid() || !other.Valid()) return false;
  struct stat info {};
  if (::fstat(first.Get(), &info) != 0 || static_cast<uint64_t>(info.st_size) != second.size)
    return false;
  constexpr size_t kBuffer = 1 << 20;
  std::unique_ptr<char[]> left(new char[kBuffer]);
  std::unique_ptr<char[]> right(new char[kBuffer]);
  for (;;) {
    size_t have = 0;
    while (have < kBuffer) {
      const ssize_t n = ::read(first.Get(), left.get() + have, kBuffer - have);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      have += static_cast<size_t>(n);
    }
    size_t got = 0;
    while (got < have) {
      const ssize_t n = ::read(other.Get(), right.get() + got, have - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    if (std::memcmp(left.get(), right.get(), have) != 0) return false;
    if (have < kBuffer) {
      char extra = 0;
      return ::read(other.Get(), &extra, 1) == 0;
    }
  }
}

}  // namespace vellumor
