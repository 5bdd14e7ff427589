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

// Where the frames of an animated picture are written when a message takes them (each import a
// folder of its own inside it): the user's cache folder for the program ("$XDG_CACHE_HOME" or
// "~/.cache", then "Vellumor/frames" on Linux; one ProgramFolder<System>.cpp each). Empty when
// the system gives no home.
std::string AnimationFramesFolder();

// The folder of vellumor.conf (the settings of MQTT, HTTP and the boards): the first folder of
// $CONFIGURATION_DIRECTORY when a service manager gives one, else $XDG_CONFIG_HOME/vellumor, else
// $HOME/.config/vellumor; not created. "" when no variable names one.
std::string SettingsFolder();

// The settings file in `folder`: folder + "/vellumor.conf".
std::string SettingsFile(const std::string& folder);

// folder + separator + name (name in native form).
std::string JoinPath(std::string_view folder, std::string_view name);

// A stored path in native form: Windows-1252 converted to UTF-8, backslashes as "/". A path kept
// native (below) is returned as it stands.
std::string NativeFromStored(std::string_view stored);

// A path the user chose whose name Windows-1252 cannot hold (a file "bild-✓.bmp") must still
// reach the save, which copies it into Resource under a generated name the code page holds. Such
// a path is kept in the record as this byte followed by the native path itself; nothing a user
// types or sends can start with it, since control characters are refused at every way in.
constexpr char kNativePathMark = '\x01';
bool IsNativeStoredPath(std::string_view stored);

// A native path (UTF-8) as a record keeps it: Windows-1252 when the code page holds every
// character, else kept native behind kNativePathMark.
std::string StoredFromNativePath(std::string_view native);

// A stored path as a person reads it, in UTF-8: the native path itself when it is kept native.
std::string DisplayFromStored(std::string_view stored);

// A stored path for a message in the code page ("?" for what it cannot hold).
std::string MessageFromStored(std::string_view stored);

// True when a relative stored path stays inside the folder it is taken from: none of its "."
// and ".." parts (with "/" or "\" between them) leads above that folder. Absolute paths are
// not judged here.
bool StaysInsideFolder(std::string_view stored);

// A native path as stored text: UTF-8 converted to Windows-1252 (characters it cannot hold
// become "?"); separators stay as they are.
std::string StoredFromNative(std::string_view native);

// True when a stored path is absolute: it contains ":" anywhere or starts with "/" (a path kept
// native: when it starts with "/").
bool IsAbsoluteStoredPath(std::string_view stored);

// The media path rule: an absolute stored path is used as it stands, any other is relative to
// the program folder. The result is native.
std::string ResolveMediaPath(std::string_view programFolder, std::string_view stored);

// The extension of a path: from the last "." after the last separator ("/" or "\") to the end,
// dot included, with letters a to z lowered. A file name without a dot has no extension and
// gives `defaultExtension` (itself returned as given).
std::string MediaExtension(std::string_view path, std::string_view defaultExtension);

}  // namespace vellumor
