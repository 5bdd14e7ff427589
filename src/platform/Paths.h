// The program folder and the rules that turn stored media paths into files to open.
//
// Stored paths (in LED.ini and in the records) are Windows-1252 text and keep the Windows form:
// relative media paths are written "Resource\Name.ext" with a backslash. Native paths are what
// the file system takes: UTF-8 with "/" separators on POSIX systems.
#pragma once

#include <string>
#include <string_view>

namespace vellumor {

// The running executable's full native path, read from the system (/proc/self/exe on Linux;
// one ProgramFolder<System>.cpp each), so it is available before any GUI starts. Empty when it
// cannot be determined.
std::string ExecutablePath();

// The folder of the running executable, as a native path without a trailing separator. Empty
// when it cannot be determined.
std::string ProgramFolder();

// folder + separator + name (name in native form).
std::string JoinPath(std::string_view folder, std::string_view name);

// A stored path in native form: Windows-1252 converted to UTF-8, backslashes as "/".
std::string NativeFromStored(std::string_view stored);

// A native path as stored text: UTF-8 converted to Windows-1252 (characters it cannot hold
// become "?"); separators stay as they are.
std::string StoredFromNative(std::string_view native);

// True when a stored path is absolute: it contains ":" anywhere or starts with "/".
bool IsAbsoluteStoredPath(std::string_view stored);

// The media path rule: an absolute stored path is used as it stands, any other is relative to
// the program folder. The result is native.
std::string ResolveMediaPath(std::string_view programFolder, std::string_view stored);

// The extension of a path: from the last "." after the last separator ("/" or "\") to the end,
// dot included, with letters a to z lowered. A file name without a dot has no extension and
// gives `defaultExtension` (itself returned as given).
std::string MediaExtension(std::string_view path, std::string_view defaultExtension);

}  // namespace vellumor
