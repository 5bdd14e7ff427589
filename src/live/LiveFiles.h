// The small files of live content: read whole with a size bound, written atomically.
#pragma once

#include <cstddef>
#include <string>

namespace vellumor::live {

enum class ReadResult { Ok, Missing, TooLarge, Failed };
// Reads a regular file of at most `maxBytes` into `text`.
ReadResult ReadSmallFile(const std::string& path, size_t maxBytes, std::string& text);
// Writes `text` to a new file beside `path`, flushes it and renames it over `path`, so a crash
// leaves the old file or the new one, never half of one. Creates the folders on the way. False
// with `error` when it cannot.
bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error);

}  // namespace vellumor::live
