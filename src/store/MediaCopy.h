// MediaCopy: how a save copies media files into its staging folder and knows when a file in
// Resource already holds the bytes it would copy.
//
// A copy takes the cheapest way the file system offers: a clone (the copy shares the source's
// blocks until either is written), else an in-kernel copy, else reading and writing through a
// buffer; a hole of a sparse source stays a hole. The copies are not flushed one by one: a save
// flushes all of them at once (FlushFiles) before LED.ini is allowed to name them, so the disk
// writes them while the next ones are made.
//
// A file is the same as the one in Resource when the two hold the same bytes. A save remembers,
// for each copy it committed, who the source and the copy were (device, inode, size, and the
// modification and change times to the nanosecond): when both still are exactly those files,
// unchanged, the bytes are the same without reading them. Anything else (a file touched, moved,
// rewritten, or a program that has just started) is settled by comparing the bytes; a file
// whose size differs is never the same. Nothing is trusted that a write could have changed
// unseen: every write of a file moves its change time, which no program can set back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/FileCopy.h"

namespace vellumor {

// Copies the regular file `from` to `to`, replacing a file there (a link at `to` is not
// followed), with the source's permission bits never wider than 0644. Not flushed: see
// FlushFiles. On failure `to` is removed and errno says why. `used` (when given) says which way
// the copy took.
bool CopyMediaFile(const std::string& from, const std::string& to, CopyMethod* used = nullptr,
                   const CopyCalls& calls = {});

// Flushes every file of `files` to disk, then the folder that holds them, once. False (errno
// set) when one cannot be flushed.
bool FlushFiles(const std::vector<std::string>& files, const std::string& folder);

// Renames the regular file `from` (not a link) over `to` without flushing the folder; a move
// across file systems falls back on a flushed copy. See FlushFolder.
bool MoveStagedFile(const std::string& from, const std::string& to);
void FlushFolder(const std::string& folder);

// Who a file is, as far as telling it from every later state of it goes. Empty (known false)
// where the system cannot say.
struct FileIdentity {
  bool known = false;
  uint64_t device = 0, inode = 0, size = 0;
  int64_t modified = 0, changed = 0;  // nanoseconds since the epoch
  bool operator==(const FileIdentity& o) const {
    return known && o.known && device == o.device && inode == o.inode && size == o.size &&
           modified == o.modified && changed == o.changed;
  }
};

// The identity of the regular file `path`; `followLinks` false looks at a link itself (which is
// then no regular file).
FileIdentity IdentityOf(const std::string& path, bool followLinks = true);

// True when both are regular files of the same size and the same bytes (a link at `b` is not
// followed).
bool SameBytes(const std::string& a, const std::string& b);

}  // namespace vellumor
