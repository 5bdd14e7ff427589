#include "ui/SkinBmp.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace vellumor {

namespace {

constexpr size_t kMaxBmpFileSize = 64u << 20;
constexpr int64_t kMaxSide = 16384;

uint32_t U32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t U16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

QImage DecodeSkinBmp(const unsigned char* data, size_t size) {
  if (data == nullptr || size < 54 || data[0] != 'B' || data[1] != 'M') return QImage();
  const uint32_t offset = U32(data + 10);
  const uint32_t headerSize = U32(data + 14);
  if (headerSize >= 40 && size >= 14 + size_t(headerSize)) {
    const int64_t width = int32_t(U32(data + 18));
    const int64_t rawHeight = int32_t(U32(data + 22));
    const uint16_t bits = U16(data + 28);
    const uint32_t compression = U32(data + 30);
    const int64_t height = rawHeight < 0 ? -rawHeight : rawHeight;
    if (bits == 24 && compression == 0) {
      if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return QImage();
      const int64_t stride = (width * 3 + 3) & ~int64_t(3);
      if (int64_t(offset) + stride * height > int64_t(size)) return QImage();
      QImage image(int(width), int(height), QImage::Format_RGB32);
      if (image.isNull()) return QImage();
      for (int64_t row = 0; row < height; ++row) {
        const int64_t fileRow = rawHeight < 0 ? row : height - 1 - row;  // bottom-up unless negative
        const unsigned char* src = data + offset + fileRow * stride;
        auto* dst = reinterpret_cast<uint32_t*>(image.scanLine(int(row)));
        for (int64_t col = 0; col < width; ++col, src += 3) {
          dst[col] = 0xFF000000u | uint32_t(src[2]) << 16 | uint32_t(src[1]) << 8 | src[0];
        }
      }
      return image;
    }
  }
  QImage other;
  if (!other.loadFromData(data, int(size), "BMP")) return QImage();
  return other.convertToFormat(QImage::Format_RGB32);
}

QImage ReadSkinBmp(const std::string& nativePath) {
  // Only regular files: opening a FIFO or a device could wait forever.
  std::error_code error;
  if (!std::filesystem::is_regular_file(nativePath, error)) return QImage();
  std::unique_ptr<FILE, FileCloser> file(std::fopen(nativePath.c_str(), "rb"));
  if (!file) return QImage();
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return QImage();
  const long end = std::ftell(file.get());
  if (end <= 0 || size_t(end) > kMaxBmpFileSize || std::fseek(file.get(), 0, SEEK_SET) != 0) {
    return QImage();
  }
  std::vector<unsigned char> bytes(static_cast<size_t>(end));
  if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return QImage();
  file.reset();
  return DecodeSkinBmp(bytes.data(), bytes.size());
}

}  // namespace vellumor
