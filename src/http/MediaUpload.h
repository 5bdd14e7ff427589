// MediaUpload: the pictures and sounds a page or a script uploads, kept in the program folder's
// media folder (Media/, beside Resource/) under a name their bytes decide, "Upload-" + a digest
// + the extension their content shows, so the same file uploaded twice is kept once.
//
// An upload is kept and checked as media sent as bytes are (store/MediaCheck.h): a picture must
// be one the readers take (BMP, JPEG, PNG, GIF, WebP, by its content, whatever it is called), a
// sound a WAV file. It answers an id, "media:<file name>", that commands take in place of a
// path (ApiRequest.h): the id stands for the upload's stored path inside the program folder
// ("Media\Upload-..."), which a network way in may name; it does so as long as the file is kept.
// The server reaches the store only through this interface, so another keeper of the media folder
// can take its place.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace vellumor::http {

constexpr size_t kMaxUploadBytes = 1024 * 1024;

enum class MediaFormat { None, Bmp, Jpeg, Png, Gif, Webp, Wav };

// The format the first bytes of a file show; None when they show none of those taken.
MediaFormat SniffMedia(std::string_view head);

struct UploadResult {
  bool ok = false;
  int status = 200;     // the HTTP status: 200, 400 (not taken), 413 (too large), 503
  std::string id;       // "media:Upload-0123456789abcdef.png"
  std::string kind;     // "picture" or "sound"
  std::string code;     // the error's code when not ok ("bad_request", "too_long", "internal")
  std::string message;  // in the user's words when not ok
};

class MediaStore {
 public:
  virtual ~MediaStore() = default;
  // Checks and keeps the bytes of one file. May be called from any thread.
  virtual UploadResult Keep(std::string_view bytes) = 0;
  // The stored path an id names, relative to the program folder; false when there is no such
  // upload.
  virtual bool Resolve(const std::string& id, std::string& file) = 0;
};

// The store in `programFolder`/Media. At most `keep` uploads are kept: the oldest go first.
std::unique_ptr<MediaStore> CreateFolderMediaStore(std::string programFolder, size_t keep = 256);

}  // namespace vellumor::http
