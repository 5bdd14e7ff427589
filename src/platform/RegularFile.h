// The few file operations below the store that differ between systems, on native paths (UTF-8,
// '/' between folders): opening a file for reading only when it is a regular file, without ever
// waiting; creating a file to write; flushing it; making folders. One implementation per system
// (RegularFilePosix.cpp, RegularFileWindows.cpp); the descriptors are the C runtime's on both.
//
// A pipe would hold the opener until a writer came and a device such as /dev/zero never ends, so
// the readers of media, settings and font files take only regular files.
#pragma once

#include <string>

#include "platform/UniqueFd.h"

namespace vellumor {

// The open descriptor (binary, not inherited by child processes), or none (Valid() false) when
// the path cannot be opened or names no regular file.
UniqueFd OpenRegularFileForReading(const std::string& path);

// Creates or truncates a file for writing (binary, not inherited, a symbolic link at `path` not
// followed where the system has them), with permission bits `mode` where the system has them.
UniqueFd CreateFileForWriting(const std::string& path, int mode);

// Flushes what was written to `fd` to the disk.
bool SyncFile(int fd);

// Creates one folder with permission bits `mode` where the system has them; false with errno
// set (EEXIST when something has the name) when it cannot.
bool MakeFolder(const std::string& path, int mode);

// mkdir -p: `path` and every missing folder above it, each new one with `mode`. False with
// errno set when one cannot be made or `path` is no folder.
bool MakeFolders(const std::string& path, int mode);

// Creates a new folder whose name is `pattern` with its last six characters, which are
// "XXXXXX", replaced so that the name is new; `pattern` receives the name. False when none can
// be made.
bool MakeUniqueFolder(std::string& pattern);

}  // namespace vellumor
