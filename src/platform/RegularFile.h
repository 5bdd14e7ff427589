// Opening a file for reading only when it is a regular file, without ever waiting.
//
// A pipe would hold the opener until a writer came and a device such as /dev/zero never ends, so
// the readers of media, settings and font files take only regular files. O_NONBLOCK keeps the
// open of a pipe from waiting (the pipe is then refused as not regular); the flag is cleared
// again for the reads of the regular file. POSIX code only.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "platform/UniqueFd.h"

namespace vellumor {

// The open descriptor, or none (Valid() false) when the path cannot be opened or names no
// regular file.
inline UniqueFd OpenRegularFileForReading(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.Valid()) return fd;
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return UniqueFd();
  const int flags = ::fcntl(fd.Get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace vellumor
