// The check a media path gets when a way in (the editor's file chooser, the control socket, MQTT)
// attaches it to a message: the same answer and the same words for every way in.
//
// A path is taken when it names a regular file that can be read (a pipe, a device, a link to
// /dev/zero or an unreadable file never is), when a relative path stays inside the program
// folder, and when the file is what the slot needs: a picture the import reads, or a WAV file
// for a sound. Nothing here waits: a pipe is refused without being opened for a read that would
// block.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vellumor {

enum class MediaKind { Picture, Sound };

struct MediaCheck {
  enum Result { Ok, Missing, Refused };
  Result result = Ok;
  std::string message;  // UTF-8, in the user's words; empty when Ok
  bool ok() const { return result == Ok; }
};

// Checks the stored path `stored` (Windows-1252 or kept native, see platform/Paths.h) as a
// picture or a sound of a message; relative paths are taken from `programFolder`.
MediaCheck CheckMediaFile(const std::string& programFolder, std::string_view stored,
                          MediaKind kind);

// True when `head` (the first bytes of a file) starts a WAV file: RIFF (or RF64) ... WAVE.
bool LooksLikeWav(std::string_view head);

// The name a save gives the copy of an item in Resource, without its extension:
// "TextMessageVoiceFile2" (a text's sound: `slot` 0), "BitmapMessage3_PictureFile5",
// "BitmapMessage3_VoiceFile5".
std::string MediaItemName(MediaKind kind, int row, int slot);

// The folder, inside the program folder, that keeps the media a network way in sent as bytes
// until a save copies them into Resource.
constexpr const char* kMediaFolderName = "Media";

// Keeps `bytes` (a picture or a sound sent as bytes) as a file of the media folder, named
// `itemName` + "-" + a digest of the bytes + the extension their content shows (".bmp", ".jpg",
// ".png", ".gif", ".webp" or ".wav"), and checks it as CheckMediaFile does. On success `stored`
// is its relative stored path ("Media\..."); a file that fails the check is not kept.
MediaCheck KeepMediaBytes(const std::string& programFolder, MediaKind kind,
                          const std::string& itemName, std::string_view bytes, std::string& stored);

// The item name of media a notification sends as bytes. Pruning leaves their files alone: a
// picture's is removed once it is compiled, a sound's stays (one file for each distinct sound)
// for the notifications that play it later.
constexpr const char* kNotificationMediaName = "Notification";

// The item name of media uploaded ahead of the requests that name them (the HTTP API's uploads).
// Pruning leaves their files alone too: a request may name one any time after its upload was
// answered, so their keeper limits them by number instead.
constexpr const char* kUploadMediaName = "Upload";

// Removes the files of the media folder that none of `inUse` (stored paths) names: once a save
// has copied them into Resource, or their message changed, nobody needs them. Notifications' and
// uploads' files are not judged.
void PruneMediaFolder(const std::string& programFolder, const std::vector<std::string>& inUse);

}  // namespace vellumor
