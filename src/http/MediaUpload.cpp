#include "http/MediaUpload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "http/ApiRequest.h"
#include "http/HttpConfig.h"
#include "platform/CodePage.h"
#include "platform/Mutex.h"
#include "platform/UniqueFd.h"
#include "platform/UserPrompt.h"
#include "render/PictureImport.h"

namespace vellumor::http {
namespace {

constexpr std::string_view kUploadPrefix = "Upload-";

// Collects what a reader would have told the user, so the upload can be refused with it.
class CollectingPrompt final : public UserPrompt {
 public:
  PromptAnswer Ask(const PromptRequest& request) override EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    if (first_.empty()) first_ = Utf8FromCp1252(request.text);
    return request.buttons == PromptButtons::YesNo ? PromptAnswer::No : PromptAnswer::Ok;
  }
  std::string First() EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return first_;
  }

 private:
  Mutex mutex_;
  std::string first_ GUARDED_BY(mutex_);
};

const char* Extension(MediaFormat format) {
  switch (format) {
    case MediaFormat::Bmp:
      return ".bmp";
    case MediaFormat::Jpeg:
      return ".jpg";
    case MediaFormat::Png:
      return ".png";
    case MediaFormat::Gif:
      return ".gif";
    case MediaFormat::Webp:
      return ".webp";
    case MediaFormat::Wav:
      return ".wav";
    case MediaFormat::None:
      break;
  }
  return "";
}

std::string Digest(std::string_view bytes) {
  // Two FNV-1a passes with different bases: names, not secrets.
  uint64_t a = 14695981039346656037ull;
  uint64_t b = 0x84222325cbf29ce4ull ^ bytes.size();
  for (unsigned char c : bytes) {
    a = (a ^ c) * 1099511628211ull;
    b = (b ^ c) * 0x100000001b3ull + 0x9e3779b97f4a7c15ull;
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (uint64_t v : {a, b}) {
    for (int shift = 60; shift >= 0; shift -= 4) hex += kDigits[(v >> shift) & 15];
  }
  return hex;
}

bool WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return fsync(fd) == 0;
}

class FolderMediaStore final : public MediaStore {
 public:
  FolderMediaStore(std::string programFolder, size_t keep)
      : folder_(std::move(programFolder) + "/Media"), keep_(keep) {}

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
    if (mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) {
      return fail(503, "internal",
                  "cannot create the media folder: " + std::string(std::strerror(errno)));
    }
    const std::string name = std::string(kUploadPrefix) + Digest(bytes) + Extension(format);
    const std::string path = folder_ + "/" + name;
    // Written under a name of its own and checked there; only a file that passed is renamed
    // into place, so an id never names a half-written or refused file.
    const std::string temporary = folder_ + "/.upload-" + RandomHex(8) + Extension(format);
    {
      UniqueFd fd(
          open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
      if (!fd.Valid() || !WriteAll(fd.Get(), bytes)) {
        const int saved = errno;
        unlink(temporary.c_str());
        return fail(503, "internal",
                    "cannot keep the upload: " + std::string(std::strerror(saved)));
      }
    }
    if (format == MediaFormat::Wav) {
      result.kind = "sound";
    } else {
      result.kind = "picture";
      CollectingPrompt prompt;
      PixelImage image;
      if (!ReadPictureFile(temporary, image, ImportPrompt(&prompt, ""), kLedRegion)) {
        unlink(temporary.c_str());
        std::string why = prompt.First();
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
        return fail(
            400, "bad_request",
            why.empty() ? "the picture cannot be read" : "the picture cannot be read: " + why);
      }
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
      const int saved = errno;
      unlink(temporary.c_str());
      return fail(503, "internal", "cannot keep the upload: " + std::string(std::strerror(saved)));
    }
    Prune(name);
    result.ok = true;
    result.status = 200;
    result.id = "media:" + name;
    return result;
  }

  bool Resolve(const std::string& id, std::string& file) override {
    if (!IsMediaId(id)) return false;
    const std::string name = id.substr(6);
    if (name.compare(0, kUploadPrefix.size(), kUploadPrefix) != 0) return false;
    const std::string path = folder_ + "/" + name;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    file = path;
    return true;
  }

 private:
  // Keeps the newest uploads; the one just kept always stays.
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
