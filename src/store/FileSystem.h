// The file operations of the settings file and the media staging, on native paths.
//
// Every operation reports success as true and leaves nothing half done that it can avoid:
// copies and moves replace an existing destination and are flushed to disk before they report
// success, and a failed copy removes its partial destination. Only regular files are read,
// copied or moved: a path naming a folder, a device or a pipe fails (reading /dev/zero or an
// unconnected pipe would never end). One implementation per platform (FileSystemPosix.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vellumor {

// The media file test: the file exists, is a regular file and can be opened for reading. On POSIX
// this is what "sole access" comes to, since files are not locked against other readers.
bool CanOpenForReading(const std::string& path);

// The whole content of a regular file.
bool ReadWholeFile(const std::string& path, std::string& bytes);

// Writes `bytes` to a temporary file beside `path` (path + ".new"), flushes it to disk, renames it
// over `path` and flushes the folder. On failure `path` is untouched and the temporary is removed.
bool WriteFileAtomically(const std::string& path, std::string_view bytes);

// Copies a regular file to `to`, replacing a file there, and flushes the copy to disk.
bool CopyFileReplacing(const std::string& from, const std::string& to);

// Moves a regular file to `to`, replacing a file there: a rename, or across file systems a copy
// flushed to disk followed by removing the source. Returns when the move is on disk.
bool MoveFileReplacing(const std::string& from, const std::string& to);

// Creates a folder; false when it cannot be created, also when it already exists.
bool CreateFolder(const std::string& path);

// Removes an empty folder.
bool RemoveEmptyFolder(const std::string& path);

// Removes a file (not a folder).
bool RemoveFile(const std::string& path);

// Removes a folder and everything in it.
bool RemoveFolderTree(const std::string& path);

// True when `path` is an existing folder.
bool IsFolder(const std::string& path);

// The entries of a folder, sorted by name, without "." and "..". `files` gets the regular files
// (and anything else that is not a folder), `others` the folders. False when it cannot be read.
bool ListFolder(const std::string& path, std::vector<std::string>& files, std::vector<std::string>& folders);

}  // namespace vellumor
