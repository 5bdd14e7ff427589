#include "store/MediaCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "model/BoardModel.h"
#include "model/MessageRecord.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/RegularFile.h"
#include "platform/UniqueFd.h"
#include "render/CompiledMessage.h"
#include "render/PictureImport.h"

namespace vellumor {

namespace {

MediaCheck Fail(MediaCheck::Result result, std::string message) {
  MediaCheck check;
  check.result = result;
  check.message = std::move(message);
  return check;
}

}  // namespace

bool LooksLikeWav(std::string_view head) {
  return head.size() >= 12 && (head.substr(0, 4) == "RIFF" || head.substr(0, 4) == "RF64") &&
         head.substr(8, 4) == "WAVE";
}

MediaCheck CheckMediaFile(const std::string& programFolder, std::string_view stored,
                          MediaKind kind) {
  const std::string shown = DisplayFromStored(stored);
  const char* what = kind == MediaKind::Picture ? "picture" : "sound";
  if (!IsAbsoluteStoredPath(stored) && !StaysInsideFolder(stored)) {
    return Fail(MediaCheck::Refused,
                "the " + std::string(what) + " path leaves the program folder: " + shown);
  }
  const std::string native = ResolveMediaPath(programFolder, stored);
  struct stat info {};
  if (::stat(native.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      return Fail(MediaCheck::Missing, "no such " + std::string(what) + " file: " + shown);
    return Fail(MediaCheck::Refused, shown + " can not be read: " + std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode)) {
    return Fail(MediaCheck::Refused, shown + " is not a regular file (a folder, a device or a " +
                                         "pipe can not be a " + what + ")");
  }
  // Opened without waiting: the file may have been replaced by a pipe since the stat.
  errno = 0;
  UniqueFd fd = OpenRegularFileForReading(native);
  if (!fd.Valid()) {
    return Fail(MediaCheck::Refused, errno != 0
                                         ? shown + " can not be read: " + std::strerror(errno)
                                         : shown + " is not a regular file");
  }

  if (kind == MediaKind::Sound) {
    char head[12];
    size_t got = 0;
    while (got < sizeof head) {
      const ssize_t n = ::read(fd.Get(), head + got, sizeof head - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (!LooksLikeWav(std::string_view(head, got)))
      return Fail(MediaCheck::Refused, shown + " is not a WAV file");
    return {};
  }

  Problems problems;
  // The check reads what a screen of the board would show; the picture's size does not matter.
  std::vector<uint8_t> columns(static_cast<size_t>(kStandardBoard.columns) * 8);
  ImportPicture(std::string(stored), columns.data(), kStandardBoard.columns, 8,
                PictureSource(programFolder, &problems, "Vellumor"));
  if (!problems.empty()) return Fail(MediaCheck::Refused, DisplayFromStored(problems[0].text));
  return {};
}

std::string MediaItemName(MediaKind kind, int row, int slot) {
  if (kind == MediaKind::Sound && slot == 0) return "TextMessageVoiceFile" + std::to_string(row);
  return "BitmapMessage" + std::to_string(row) +
         (kind == MediaKind::Picture ? "_PictureFile" : "_VoiceFile") + std::to_string(slot);
}

namespace {

// The extension the content of a picture or sound shows; "" when it is none of those taken.
const char* ContentExtension(MediaKind kind, std::string_view bytes) {
  if (kind == MediaKind::Sound) return LooksLikeWav(bytes) ? ".wav" : "";
  if (bytes.substr(0, 2) == "BM") return ".bmp";
  if (bytes.substr(0, 3) == "\xFF\xD8\xFF") return ".jpg";
  if (bytes.substr(0, 8) == "\x89PNG\r\n\x1A\n") return ".png";
  if (bytes.substr(0, 4) == "GIF8") return ".gif";
  if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP")
    return ".webp";
  return "";
}

std::string Digest(std::string_view bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) out[static_cast<size_t>(i)] = kHex[hash & 15];
  return out;
}

bool IsMediaFolderPath(std::string_view stored, std::string& name) {
  const std::string prefix = std::string(kMediaFolderName) + "\\";
  if (stored.substr(0, prefix.size()) != prefix) return false;
  name = std::string(stored.substr(prefix.size()));
  return name.find_first_of("/\\") == std::string::npos;
}

}  // namespace

MediaCheck KeepMediaBytes(const std::string& programFolder, MediaKind kind,
                          const std::string& itemName, std::string_view bytes,
                          std::string& stored) {
  const char* extension = ContentExtension(kind, bytes);
  if (*extension == '\0') {
    return Fail(MediaCheck::Refused, kind == MediaKind::Picture
                                         ? "the picture's bytes are no BMP, JPEG, PNG, GIF or "
                                           "WebP picture"
                                         : "the sound's bytes are not a WAV file");
  }
  const std::string folder = JoinPath(programFolder, kMediaFolderName);
  if (!MakeFolder(folder, 0700) && !(errno == EEXIST && IsRealFolder(folder)))
    return Fail(MediaCheck::Refused,
                "can not create the media folder " + folder + ": " + std::strerror(errno));
  const std::string name = itemName + "-" + Digest(bytes) + extension;
  std::string why;
  if (!WriteFileAtomically(JoinPath(folder, name), bytes, &why))
    return Fail(MediaCheck::Refused, "can not keep the file in " + folder + ": " + why);
  const std::string path = std::string(kMediaFolderName) + "\\" + name;
  MediaCheck check = CheckMediaFile(programFolder, path, kind);
  if (!check.ok()) {
    RemoveFile(JoinPath(folder, name));
    return check;
  }
  stored = path;
  return check;
}

void PruneMediaFolder(const std::string& programFolder, const std::vector<std::string>& inUse) {
  const std::string folder = JoinPath(programFolder, kMediaFolderName);
  std::vector<std::string> files;
  std::vector<std::string> folders;
  if (!IsRealFolder(folder) || !ListFolder(folder, files, folders)) return;
  for (const std::string& file : files) {
    if (file.rfind(kNotificationMediaName, 0) == 0) continue;
    bool used = false;
    for (const std::string& stored : inUse) {
      std::string name;
      used = used || (IsMediaFolderPath(stored, name) && name == file);
    }
    if (!used) RemoveFile(JoinPath(folder, file));
  }
}

}  // namespace vellumor
