#include "render/PictureAnimation.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/Paths.h"
#include "platform/RegularFile.h"
#include "render/CompiledMessage.h"

namespace vellumor {

namespace {

bool IsAnimationExtension(const std::string& extension) {
  return extension == ".gif" || extension == ".webp";
}

std::string FrameName(size_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "frame%02zu.bmp", index + 1);
  return name;
}

// Frame folders are needed only until a save has copied the frames into Resource/; one left
// from a week ago belongs to no message any more.
constexpr auto kFrameFolderLifetime = std::chrono::hours(24 * 7);

void RemoveOldFrameFolders(const std::string& framesFolder) {
  std::error_code error;
  const auto now = std::filesystem::file_time_type::clock::now();
  for (const auto& entry : std::filesystem::directory_iterator(framesFolder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("animation-", 0) != 0 || !entry.is_directory(error)) continue;
    const auto written = entry.last_write_time(error);
    if (!error && now - written > kFrameFolderLifetime) {
      std::filesystem::remove_all(entry.path(), error);
    }
  }
}

}  // namespace

bool ReadPictureFrames(const std::string& nativePath, AnimationFrames& animation,
                       const ImportReport& report, PictureRegion keep, int maxFrames) {
  animation = AnimationFrames{};
  const std::string extension = MediaExtension(nativePath, ".bmp");
  if (extension == ".gif") return ReadGifFrames(nativePath, animation, report, keep, maxFrames);
  if (extension == ".webp") return ReadWebpFrames(nativePath, animation, report, keep, maxFrames);
  PixelImage image;
  if (!ReadPictureFile(nativePath, image, report, keep)) return false;
  animation.frames.push_back(std::move(image));
  animation.delays.push_back(0);
  animation.frameCount = 1;
  return true;
}

bool WriteBmpFile(const PixelImage& image, const std::string& nativePath) {
  const int64_t width = image.width, height = image.height;
  const int64_t rowBytes = (width * 3 + 3) / 4 * 4;
  const int64_t dataSize = rowBytes * height;
  if (width < 0 || height < 0 || dataSize > INT32_MAX - 54) return false;
  std::string bytes = "BM";
  const auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
  };
  const auto u16 = [&](uint16_t v) {
    bytes.push_back(static_cast<char>(v & 0xFF));
    bytes.push_back(static_cast<char>(v >> 8));
  };
  u32(static_cast<uint32_t>(54 + dataSize)), u16(0), u16(0), u32(54);
  u32(40), u32(static_cast<uint32_t>(width)), u32(static_cast<uint32_t>(height)), u16(1), u16(24);
  u32(0), u32(static_cast<uint32_t>(dataSize)), u32(2835), u32(2835), u32(0), u32(0);
  for (int64_t y = height - 1; y >= 0; --y) {
    const uint8_t* p = image.Row(static_cast<int32_t>(y));
    for (int64_t x = 0; x < width; ++x, p += 3) {
      bytes.push_back(static_cast<char>(p[2]));
      bytes.push_back(static_cast<char>(p[1]));
      bytes.push_back(static_cast<char>(p[0]));
    }
    bytes.append(static_cast<size_t>(rowBytes - width * 3), '\0');
  }
  std::FILE* file = std::fopen(nativePath.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

bool ImportAnimation(const std::string& nativePath, const std::string& framesFolder,
                     AnimationImport& result, const ImportReport& report, int maxFrames) {
  result = AnimationImport{};
  if (!IsAnimationExtension(MediaExtension(nativePath, ".bmp"))) return true;
  AnimationFrames animation;
  if (!ReadPictureFrames(nativePath, animation, report, kLedRegion,
                         std::clamp(maxFrames, 1, kMaxPictures))) {
    return false;
  }
  result.frameCount = animation.frameCount;
  if (animation.frames.size() < 2) return true;

  std::error_code error;
  std::filesystem::create_directories(framesFolder, error);
  RemoveOldFrameFolders(framesFolder);
  std::string pattern = JoinPath(framesFolder, "animation-XXXXXX");
  if (!MakeUniqueFolder(pattern)) {
    TellPictureError(report, "Can't write the animation's frames into\n" + framesFolder);
    return false;
  }
  for (size_t i = 0; i < animation.frames.size(); ++i) {
    const std::string path = JoinPath(pattern, FrameName(i));
    if (!WriteBmpFile(animation.frames[i], path)) {
      TellPictureError(report, "Can't write the animation's frame\n" + path);
      result = AnimationImport{};
      return false;
    }
    result.framePaths.push_back(path);
  }
  result.delays = animation.delays;
  return true;
}

std::vector<int> AnimationSlots(const MessageRecord& record, int chosenSlot, size_t frames) {
  std::vector<int> filled;
  for (int slot = chosenSlot; slot >= 1 && slot <= kMaxPictures && filled.size() < frames; ++slot) {
    if (slot != chosenSlot && record.pictures[slot - 1].pictureFile[0] != '\0') break;
    filled.push_back(slot);
  }
  return filled;
}

std::string DescribeAnimation(const AnimationImport& result, const std::vector<int>& filled) {
  if (filled.empty()) return {};
  std::string text =
      "Animation: " + std::to_string(filled.size()) + (filled.size() == 1 ? " frame" : " frames");
  if (result.frameCount > static_cast<int32_t>(filled.size()))
    text += " of " + std::to_string(result.frameCount);
  text += filled.size() == 1 ? " in picture " + std::to_string(filled.front())
                             : " in pictures " + std::to_string(filled.front()) + " to " +
                                   std::to_string(filled.back());
  text += ", ";
  const size_t placed = std::min(filled.size(), result.delays.size());
  if (placed > 0) {
    const auto [shortest, longest] =
        std::minmax_element(result.delays.begin(), result.delays.begin() + placed);
    text += *shortest == *longest
                ? std::to_string(*shortest) + " ms a frame"
                : std::to_string(*shortest) + " to " + std::to_string(*longest) + " ms a frame";
  }
  return text + " (the message's speed sets how fast they play)";
}

}  // namespace vellumor
