// The file operations of the settings file and the media staging, on native paths.
//
// Every operation reports success as true and leaves nothing half done that it can avoid:
// copies and moves replace an existing destination and are flushed to disk before they report
// success, and a failed copy removes its partial destination. Only regular files are read,
// copied or moved: a path naming a folder, a device or a pipe fails (reading /dev/zero or an
// unconnected pipe would never end). One implementation per platform (FileSystemPosix.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vellumor {

// The media file test: the file exists, is a regular file and can be opened for reading. On POSIX
// this is what "sole access" comes to, since files are not locked against other readers.
bool CanOpenForReading(const std::string& path);

// Why `path` cannot be read as a media or settings file, in words ("No such file or directory",
// "it is not a regular file"); for a path that can be read, "".
std::string WhyUnreadable(const std::string& path);

// The whole content of a regular file.
bool ReadWholeFile(const std::string& path, std::string& bytes);

// Writes `bytes` to a temporary file beside `path` (path + ".new"), flushes it to disk, renames it
// over `path` and flushes the folder. The new file keeps the permission bits of the file it
// replaces (0644 for a new one). On failure `path` is untouched, the temporary is removed and
// `why` (when given) receives the system's reason, such as "No space left on device".
bool WriteFileAtomically(const std::string& path, std::string_view bytes,
                         std::string* why = nullptr);

// Copies a regular file to `to`, replacing a file there, and flushes the copy to disk. The copy
// gets the source's permission bits, never wider than 0644, and the holes of a sparse source
// stay holes in the copy.
bool CopyFileReplacing(const std::string& from, const std::string& to);

// The size in bytes of a regular file; false when `path` is not one.
bool RegularFileSize(const std::string& path, uint64_t& size);

// Moves a regular file to `to`, replacing a file there: a rename, or across file systems a copy
// flushed to disk followed by removing the source. Returns when the move is on disk.
bool MoveFileReplacing(const std::string& from, const std::string& to);

// Creates a folder; false when it cannot be created, also when it already exists.
bool CreateFolder(const std::string& path);

// Removes an empty folder.
bool RemoveEmptyFolder(const std::string& path);

// Removes a file (not a folder). A symbolic link is removed itself, never what it points to.
bool RemoveFile(const std::string& path);

// Removes a folder and everything in it without following symbolic links: a link inside it is
// removed as a link, and a `path` that is itself a link or a file is simply unlinked. On failure
// `why` (when given) names the entry that could not be removed and the system's reason.
bool RemoveFolderTree(const std::string& path, std::string* why = nullptr);

// True when `path` itself (not what a link there points to) is a folder.
bool IsRealFolder(const std::string& path);

// True when `path` itself (not what a link there points to) is a regular file.
bool IsRealFile(const std::string& path);

// True when something (a file, a folder, a link, even a dangling one) has this name.
bool PathExists(const std::string& path);

// True when `path` is an existing folder.
bool IsFolder(const std::string& path);

// The entries of a folder, sorted by name, without "." and "..". `files` gets the regular files
// (and anything else that is not a folder), `others` the folders. False when it cannot be read.
bool ListFolder(const std::string& path, std::vector<std::string>& files,
                std::vector<std::string>& folders);

}  // namespace vellumor
