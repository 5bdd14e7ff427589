#include "http/MediaUpload.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "http/ApiRequest.h"
#include "store/MediaCheck.h"

namespace vellumor::http {
namespace {

constexpr std::string_view kUploadPrefix = "Upload-";

class FolderMediaStore final : public MediaStore {
 public:
  FolderMediaStore(std::string programFolder, size_t keep)
      : programFolder_(std::move(programFolder)),
        folder_(programFolder_ + "/" + kMediaFolderName),
        keep_(keep) {}

  UploadResult Keep(std::string_view bytes) override {
    UploadResult result;
    auto fail = [&result](int status, const char* code, std::string message) {
      result.ok = false;
      result.status = status;
      result.code = code;
      result.message = std::move(message);
      return result;
    };
    if (bytes.empty()) return fail(400, "bad_request", "the upload is empty");
    if (bytes.size() > kMaxUploadBytes) {
      return fail(413, "too_long", "a file may have at most 1 MiB");
    }
    const MediaFormat format = SniffMedia(bytes);
    if (format == MediaFormat::None) {
      return fail(400, "bad_request",
                  "this is neither a picture the program reads (BMP, JPEG, PNG, GIF, WebP) nor a "
                  "WAV sound");
    }
    // Kept and checked as media sent as bytes over MQTT are, so both ways in end in the same
    // stored path ("Media\Upload-...") and the same refusals.
    const MediaKind kind = format == MediaFormat::Wav ? MediaKind::Sound : MediaKind::Picture;
    std::string stored;
    const MediaCheck check = KeepMediaBytes(programFolder_, kind, kUploadMediaName, bytes, stored);
    if (!check.ok()) {
      return fail(400, "bad_request", check.message);
    }
    const std::string name = stored.substr(stored.find('\\') + 1);
    Prune(name);
    result.kind = kind == MediaKind::Sound ? "sound" : "picture";
    result.ok = true;
    result.status = 200;
    result.id = "media:" + name;
    return result;
  }

  // The stored path of the upload, relative to the program folder, as the bytes form gives it:
  // a network way in may name it where it may name no file of this computer.
  bool Resolve(const std::string& id, std::string& file) override {
    if (!IsMediaId(id)) return false;
    const std::string name = id.substr(6);
    if (name.compare(0, kUploadPrefix.size(), kUploadPrefix) != 0) return false;
    const std::string path = folder_ + "/" + name;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    file = std::string(kMediaFolderName) + "\\" + name;
    return true;
  }

 private:
  // Keeps the newest uploads; the one just kept always stays. The media folder's own pruning
  // leaves uploads alone, since a request may name one any time after it was answered.
  void Prune(const std::string& kept) {
    namespace fs = std::filesystem;
    std::error_code error;
    std::vector<std::pair<fs::file_time_type, fs::path>> uploads;
    for (const auto& entry : fs::directory_iterator(folder_, error)) {
      const std::string name = entry.path().filename().string();
      if (name.compare(0, kUploadPrefix.size(), kUploadPrefix) != 0 || name == kept) continue;
      uploads.emplace_back(entry.last_write_time(error), entry.path());
    }
    if (uploads.size() < keep_) return;
    std::sort(uploads.begin(), uploads.end());
    for (size_t i = 0; i + keep_ <= uploads.size(); ++i) fs::remove(uploads[i].second, error);
  }

  const std::string programFolder_;
  const std::string folder_;
  const size_t keep_;
};

}  // namespace

MediaFormat SniffMedia(std::string_view head) {
  auto starts = [head](std::string_view magic, size_t at = 0) {
    return head.size() >= at + magic.size() && head.substr(at, magic.size()) == magic;
  };
  if (starts("BM")) return MediaFormat::Bmp;
  if (starts("\xFF\xD8\xFF")) return MediaFormat::Jpeg;
  if (starts("\x89PNG\r\n\x1a\n")) return MediaFormat::Png;
  if (starts("GIF87a") || starts("GIF89a")) return MediaFormat::Gif;
  if (starts("RIFF") && starts("WEBP", 8)) return MediaFormat::Webp;
  if ((starts("RIFF") || starts("RF64")) && starts("WAVE", 8)) return MediaFormat::Wav;
  return MediaFormat::None;
}

std::unique_ptr<MediaStore> CreateFolderMediaStore(std::string programFolder, size_t keep) {
  return std::make_unique<FolderMediaStore>(std::move(programFolder), std::max<size_t>(keep, 1));
}

}  // namespace vellumor::http
