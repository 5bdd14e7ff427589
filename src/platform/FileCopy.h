// Copying a regular file the cheapest way the file system offers: a clone (the copy shares the
// source's blocks until either is written), else an in-kernel copy, else reading and writing
// through a buffer; a hole of a sparse source stays a hole. One implementation for every copy
// the program makes (the settings' backup, the media a save stages); POSIX systems only.
#pragma once

#include <cstdint>
#include <string>

namespace vellumor {

// Which way a copy took.
enum class CopyMethod { Clone, KernelCopy, ReadWrite };

// The system calls a copy may use, for tests that make one of them fail. Each returns what the
// system call does (-1 with errno set on failure). Null members use the real calls.
struct CopyCalls {
  int (*clone)(int in, int out) = nullptr;
  long (*copyRange)(int in, int64_t* inOffset, int out, int64_t* outOffset,
                    uint64_t length) = nullptr;
};

// When the copy reaches the disk: Now flushes it and its folder before returning; Later starts
// the disk on it and leaves the flush to the caller (a save flushes all its copies at once).
enum class CopyFlush { Now, Later };

// Copies the regular file `from` to `to`, replacing a file there (a link at `to` is not
// followed), with the source's permission bits never wider than 0644. On failure `to` is
// removed and errno says why. `used` (when given) says which way the copy took.
bool CopyRegularFile(const std::string& from, const std::string& to, CopyFlush flush,
                     CopyMethod* used = nullptr, const CopyCalls& calls = {});

}  // namespace vellumor
