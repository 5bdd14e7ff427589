#include "store/MediaCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/FileSystem.h"
#include "platform/RegularFile.h"
#include "platform/UniqueFd.h"

#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

namespace vellumor {

#ifndef _WIN32

namespace {

int RealClone(int in, int out) {
#ifdef FICLONE
  return ::ioctl(out, FICLONE, in);
#else
  (void)in;
  (void)out;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

long RealCopyRange(int in, int64_t* inOffset, int out, int64_t* outOffset, uint64_t length) {
#ifdef __linux__
  off_t from = static_cast<off_t>(*inOffset);
  off_t to = static_cast<off_t>(*outOffset);
  const ssize_t n = ::copy_file_range(in, &from, out, &to, static_cast<size_t>(length), 0);
  *inOffset = from;
  *outOffset = to;
  return static_cast<long>(n);
#else
  (void)in;
  (void)inOffset;
  (void)out;
  (void)outOffset;
  (void)length;
  errno = ENOSYS;
  return -1;
#endif
}

// The copy of one data extent [begin, end) failed in a way that another method may not.
bool FallBackFrom(int error) {
  return error == ENOSYS || error == EXDEV || error == EOPNOTSUPP || error == EINVAL ||
         error == ENOTTY || error == EPERM || error == EBADF || error == ETXTBSY;
}

bool ReadWriteRange(int in, int out, off_t begin, off_t end) {
  constexpr size_t kBuffer = 1 << 20;
  std::unique_ptr<char[]> buffer(new char[kBuffer]);
  off_t offset = begin;
  while (offset < end) {
    const size_t want = static_cast<size_t>(std::min<off_t>(end - offset, kBuffer));
    const ssize_t n = ::pread(in, buffer.get(), want, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;  // the source shrank meanwhile
    size_t done = 0;
    while (done < static_cast<size_t>(n)) {
      const ssize_t w = ::pwrite(out, buffer.get() + done, static_cast<size_t>(n) - done,
                                 offset + static_cast<off_t>(done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += static_cast<size_t>(w);
    }
    offset += n;
  }
  return true;
}

// Copies [begin, end) in the kernel while it can; `kernel` turns false (and the rest goes
// through the buffer) once the kernel says it cannot copy between these files.
bool CopyRange(int in, int out, off_t begin, off_t end, bool& kernel, const CopyCalls& calls) {
  int64_t from = begin;
  int64_t to = begin;
  while (kernel && from < end) {
    const long n = calls.copyRange(in, &from, out, &to, static_cast<uint64_t>(end - from));
    if (n > 0) continue;
    if (n == 0) return true;  // the source shrank meanwhile
    if (errno == EINTR) continue;
    if (!FallBackFrom(errno)) return false;
    kernel = false;
  }
  return from >= end || ReadWriteRange(in, out, static_cast<off_t>(from), end);
}

// Only the parts that hold data are copied: a 4 GB sparse file must not become 4 GB on disk.
bool CopyExtents(int in, int out, off_t size, bool& kernel, const CopyCalls& calls) {
  off_t offset = 0;
  while (offset < size) {
    const off_t data = ::lseek(in, offset, SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) break;  // only a hole is left
      if (!CopyRange(in, out, offset, size, kernel, calls)) return false;
      break;
    }
    if (data >= size) break;
    off_t hole = ::lseek(in, data, SEEK_HOLE);
    if (hole < 0 || hole > size) hole = size;
    if (!CopyRange(in, out, data, hole, kernel, calls)) return false;
    offset = hole;
  }
  return ::ftruncate(out, size) == 0;
}

void StartWriteback(int fd) {
#ifdef __linux__
  // The disk begins on this copy while the next one is made; FlushFiles then waits for less.
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
#endif
}

}  // namespace

bool CopyMediaFile(const std::string& from, const std::string& to, CopyMethod* used,
                   const CopyCalls& given) {
  CopyCalls calls = given;
  if (calls.clone == nullptr) calls.clone = RealClone;
  if (calls.copyRange == nullptr) calls.copyRange = RealCopyRange;
  UniqueFd in(OpenRegularFileForReading(from));
  if (!in.Valid()) return false;
  struct stat info {};
  if (::fstat(in.Get(), &info) != 0) return false;
  const mode_t mode = info.st_mode & 0644;
  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode));
  if (!out.Valid()) return false;
  bool ok = ::fchmod(out.Get(), mode) == 0;
  CopyMethod method = CopyMethod::Clone;
  if (ok && calls.clone(in.Get(), out.Get()) != 0) {
    if (!FallBackFrom(errno) && errno != EOPNOTSUPP) {
      ok = false;
    } else {
      bool kernel = true;
      ok = CopyExtents(in.Get(), out.Get(), info.st_size, kernel, calls);
      method = kernel ? CopyMethod::KernelCopy : CopyMethod::ReadWrite;
    }
  }
  if (ok) StartWriteback(out.Get());
  const int error = errno;
  ok = out.Close() && ok;
  if (!ok) {
    const int why = error != 0 ? error : errno;
    ::unlink(to.c_str());
    errno = why;
    return false;
  }
  if (used != nullptr) *used = method;
  return true;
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
