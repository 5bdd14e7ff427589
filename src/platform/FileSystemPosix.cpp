#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/FileCopy.h"
#include "platform/FileSystem.h"
#include "platform/RegularFile.h"
#include "platform/UniqueFd.h"

#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

namespace vellumor {

namespace {

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string ParentFolder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Makes a rename or a new entry in `folder` durable.
void SyncFolder(const std::string& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Valid()) ::fsync(fd.Get());
}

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

bool CanOpenForReading(const std::string& path) {
  UniqueFd fd(OpenRegularFileForReading(path));
  return fd.Valid();
}

std::string WhyUnreadable(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return "it is not a regular file";
  UniqueFd fd(OpenRegularFileForReading(path));
  if (!fd.Valid()) return std::strerror(errno);
  return {};
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  UniqueFd fd(OpenRegularFileForReading(path));
  if (!fd.Valid()) return false;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      bytes.clear();
      return false;
    }
    if (n == 0) return true;
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* why) {
  const std::string temporary = path + ".new";
  // The file keeps its mode: a settings file only its owner may read stays so.
  mode_t mode = 0644;
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) mode = old.st_mode & 0777;
  auto fail = [&](int error) {
    if (why != nullptr) *why = std::strerror(error);
    ::unlink(temporary.c_str());
    return false;
  };
  ::unlink(temporary.c_str());  // one left by a run that ended while writing it
  UniqueFd fd(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode));
  if (!fd.Valid()) {
    const int error = errno;
    if (why != nullptr) *why = std::strerror(error);
    return false;  // the name may belong to something that is not ours to remove
  }
  if (::fchmod(fd.Get(), mode) != 0) return fail(errno);
  if (!WriteAll(fd.Get(), bytes.data(), bytes.size()) || ::fsync(fd.Get()) != 0) return fail(errno);
  if (!fd.Close()) return fail(errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(errno);
  SyncFolder(ParentFolder(path));
  return true;
}

bool CopyRegularFile(const std::string& from, const std::string& to, CopyFlush flush,
                     CopyMethod* used, const CopyCalls& given) {
  CopyCalls calls = given;
  if (calls.clone == nullptr) calls.clone = RealClone;
  if (calls.copyRange == nullptr) calls.copyRange = RealCopyRange;
  UniqueFd in(OpenRegularFileForReading(from));
  if (!in.Valid()) return false;
  struct stat info {};
  if (::fstat(in.Get(), &info) != 0) return false;
  // Never wider than 0644: a copy must not let more people read a file than its source does.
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
  if (ok && flush == CopyFlush::Now) {
    ok = ::fsync(out.Get()) == 0;
  } else if (ok) {
    StartWriteback(out.Get());
  }
  const int error = errno;
  ok = out.Close() && ok;
  if (!ok) {
    const int why = error != 0 ? error : errno;
    ::unlink(to.c_str());
    errno = why;
    return false;
  }
  if (flush == CopyFlush::Now) SyncFolder(ParentFolder(to));
  if (used != nullptr) *used = method;
  return true;
}

bool CopyFileReplacing(const std::string& from, const std::string& to) {
  return CopyRegularFile(from, to, CopyFlush::Now);
}

bool RegularFileSize(const std::string& path, uint64_t& size) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  size = static_cast<uint64_t>(info.st_size);
  return true;
}

bool MoveFileReplacing(const std::string& from, const std::string& to) {
  struct stat info {};
  if (::lstat(from.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (::rename(from.c_str(), to.c_str()) == 0) {
    SyncFolder(ParentFolder(to));
    return true;
  }
  if (errno != EXDEV) return false;
  if (!CopyFileReplacing(from, to)) return false;
  return ::unlink(from.c_str()) == 0;
}

bool CreateFolder(const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0; }

bool RemoveEmptyFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

namespace {

bool RemoveTreeAt(int parent, const std::string& name, const std::string& shown, std::string* why) {
  auto fail = [&](const std::string& what, int error) {
    if (why != nullptr) *why = what + ": " + std::strerror(error);
    return false;
  };
  struct stat info {};
  if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? true : fail(shown, errno);
  }
  if (!S_ISDIR(info.st_mode)) {
    if (::unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT) return fail(shown, errno);
    return true;
  }
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(shown, errno);
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int error = errno;
    ::close(fd);
    return fail(shown, error);
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string child = entry->d_name;
    if (child != "." && child != "..") names.push_back(child);
  }
  bool ok = true;
  for (const std::string& child : names) {
    std::string childShown = shown;
    childShown += '/';
    childShown += child;
    ok = RemoveTreeAt(::dirfd(dir), child, childShown, why) && ok;
  }
  ::closedir(dir);
  if (!ok) return false;
  if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
    return fail(shown, errno);
  return true;
}

}  // namespace

bool RemoveFolderTree(const std::string& path, std::string* why) {
  const std::string parent = ParentFolder(path);
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  UniqueFd fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Valid()) {
    if (why != nullptr) *why = parent + ": " + std::strerror(errno);
    return false;
  }
  return RemoveTreeAt(fd.Get(), name, path, why);
}

bool IsRealFolder(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsRealFile(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool PathExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool ListFolder(const std::string& path, std::vector<std::string>& files,
                std::vector<std::string>& folders) {
  files.clear();
  folders.clear();
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return false;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    std::string full = path;
    full += '/';
    full += name;
    if (::lstat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      folders.push_back(name);
    } else {
      files.push_back(name);
    }
  }
  ::closedir(dir);
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  return true;
}

}  // namespace vellumor
