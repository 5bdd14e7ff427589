#include "render/PictureImport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/Paths.h"
#include "platform/UserPrompt.h"
#include "render/JpegDecoder.h"

namespace vellumor {

std::string PictureMessageText(const ImportPrompt& prompt, const std::string& text) {
  return prompt.place.empty() ? text : text + "\n" + prompt.place;
}

void TellPictureError(const ImportPrompt& prompt, const std::string& text) {
  ShowMessage(prompt.prompt, PictureMessageText(prompt, text), prompt.caption, PromptIcon::Warning,
              PromptOwner::MainWindow);
}

namespace {

// "Message 3, picture 5: /home/ann/smile.bmp", or the path alone when the row is not known.
std::string PlaceOf(const PictureSource& source, const std::string& path) {
  if (source.messageRow <= 0) return "File: " + path;
  std::string place = "Message " + std::to_string(source.messageRow);
  if (source.pictureSlot > 0) place += ", picture " + std::to_string(source.pictureSlot);
  return place + ": " + path;
}

}  // namespace

int SwapRedBlue(uint8_t* buffer, int32_t width, int32_t height) {
  if (buffer == nullptr) return 0;
  if (width <= 0 || height <= 0) return 1;
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < pixels; ++i) std::swap(buffer[3 * i], buffer[3 * i + 2]);
  return 1;
}

PixelBuffer PadRows(const uint8_t* buffer, int32_t width, int32_t height, int32_t* stride) {
  if (buffer == nullptr || width < 0 || height < 0) return nullptr;
  const int64_t padded = ((24 * static_cast<int64_t>(width) + 31) / 32) * 4;
  if (padded > INT32_MAX || padded * height > INT32_MAX) return nullptr;
  PixelBuffer out(new (std::nothrow) uint8_t[static_cast<size_t>(padded * height) + 1]);
  if (!out) return nullptr;
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  for (int32_t y = 0; y < height; ++y) {
    std::memcpy(out.get() + static_cast<size_t>(padded) * y, buffer + rowBytes * y, rowBytes);
  }
  *stride = static_cast<int32_t>(padded);
  return out;
}

int FlipRows(uint8_t* buffer, int32_t rowBytes, int32_t height) {
  if (buffer == nullptr || rowBytes < 0) return 0;
  PixelBuffer work(new (std::nothrow) uint8_t[static_cast<size_t>(rowBytes) + 1]);
  if (!work) return 0;
  const size_t length = static_cast<size_t>(rowBytes);
  for (int32_t i = 0; i < height / 2; ++i) {
    uint8_t* top = buffer + length * i;
    uint8_t* bottom = buffer + length * (height - 1 - i);
    std::memcpy(work.get(), top, length);
    std::memcpy(top, bottom, length);
    std::memcpy(bottom, work.get(), length);
  }
  return 1;
}

bool ReadJpegFile(const std::string& nativePath, PixelImage& image, const ImportPrompt& prompt,
                  PictureRegion keep) {
  image = PixelImage{};
  unsigned char* decoded = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  if (!DecodeJpeg(nativePath.c_str(), &decoded, &width, &height, &prompt, keep)) return false;
  SwapRedBlue(decoded, width, height);
  int32_t stride = 0;
  PixelBuffer padded = PadRows(decoded, width, height, &stride);
  std::free(decoded);
  if (!padded) return false;
  image.pixels = std::move(padded);
  image.width = width;
  image.height = height;
  image.stride = stride;
  image.topDown = true;
  return true;
}

void ImportPicture(const std::string& storedPath, uint8_t* destination, int columns, int rowBytes,
                   const PictureSource& source) {
  if (destination == nullptr || columns <= 0 || rowBytes <= 0) return;
  const std::string extension = MediaExtension(storedPath, ".bmp");
  const bool isJpeg = extension == ".jpg" || extension == ".jpeg";

  const std::string folder = source.programFolder.empty() ? ProgramFolder() : source.programFolder;
  const std::string path = ResolveMediaPath(folder, storedPath);
  ImportPrompt prompt;
  prompt.prompt = source.prompt;
  prompt.caption = source.executablePath.empty() ? JoinPath(folder, "Vellumor") : source.executablePath;
  prompt.place = PlaceOf(source, path);
  if (!isJpeg && extension != ".bmp") {
    TellPictureError(prompt, "Unsupported picture format");
    return;
  }
  const PictureRegion keep{columns, std::min(rowBytes, 8)};

  PixelImage image;
  if (isJpeg) {
    if (!ReadJpegFile(path, image, prompt, keep)) return;
  } else {
    if (!ReadBmpFile(path, image, prompt, keep)) return;
    if (!image.topDown) FlipRows(image.pixels.get(), image.width * 3, image.height);
  }

  const int columnsUsed = std::min(columns, image.width);
  const int rowsUsed = std::min({rowBytes, 8, image.height});
  std::memset(destination, 0, static_cast<size_t>(columns) * static_cast<size_t>(rowBytes));
  const size_t stride = image.stride != 0 ? static_cast<size_t>(image.stride) : static_cast<size_t>(image.width) * 3;
  for (int y = 0; y < rowsUsed; ++y) {
    // The picture's top row is the board's top row (6); an eighth row goes to row 7, unseen.
    const int ledRow = y <= 6 ? 6 - y : y;
    if (ledRow >= rowBytes) continue;
    const uint8_t* pixel = image.pixels.get() + stride * y;
    for (int x = 0; x < columnsUsed; ++x, pixel += 3) {
      if (IsDarkPixel(pixel)) destination[x * rowBytes + ledRow] = 1;
    }
  }
}

}  // namespace vellumor
