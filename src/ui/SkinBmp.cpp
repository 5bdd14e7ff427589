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

using File = std::unique_ptr<FILE, FileCloser>;

// Opens a regular file for reading and tells its size; null when it cannot, or when it is
// empty or larger than any skin file may be. Only regular files: opening a FIFO or a device
// could wait forever.
File OpenSkinFile(const std::string& nativePath, size_t& size) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(nativePath, error)) return nullptr;
  File file(std::fopen(nativePath.c_str(), "rb"));
  if (!file) return nullptr;
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return nullptr;
  const long end = std::ftell(file.get());
  if (end <= 0 || size_t(end) > kMaxBmpFileSize || std::fseek(file.get(), 0, SEEK_SET) != 0) {
    return nullptr;
  }
  size = static_cast<size_t>(end);
  return file;
}

// The layout of an uncompressed 24-bit BMP, checked against the file's size.
struct Bmp24Layout {
  int64_t width = 0;
  int64_t height = 0;
  bool topDown = false;
  int64_t stride = 0;
  int64_t offset = 0;
};

bool ParseBmp24(const unsigned char* header, size_t headerBytes, size_t fileSize,
                Bmp24Layout& layout) {
  if (headerBytes < 54 || header[0] != 'B' || header[1] != 'M') return false;
  const uint32_t headerSize = U32(header + 14);
  if (headerSize < 40 || fileSize < 14 + size_t(headerSize)) return false;
  const int64_t rawHeight = int32_t(U32(header + 22));
  layout.width = int32_t(U32(header + 18));
  layout.height = rawHeight < 0 ? -rawHeight : rawHeight;
  layout.topDown = rawHeight < 0;
  if (U16(header + 28) != 24 || U32(header + 30) != 0) return false;
  if (layout.width <= 0 || layout.height <= 0 || layout.width > kMaxSide ||
      layout.height > kMaxSide) {
    return false;
  }
  layout.stride = (layout.width * 3 + 3) & ~int64_t(3);
  layout.offset = U32(header + 10);
  return layout.offset + layout.stride * layout.height <= int64_t(fileSize);
}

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
        const int64_t fileRow =
            rawHeight < 0 ? row : height - 1 - row;  // bottom-up unless negative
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
  size_t size = 0;
  File file = OpenSkinFile(nativePath, size);
  if (!file) return QImage();
  std::vector<unsigned char> bytes(size);
  if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return QImage();
  file.reset();
  return DecodeSkinBmp(bytes.data(), bytes.size());
}

SkinBmpRegion ReadSkinBmpRegion(const std::string& nativePath, const QRect& wanted) {
  if (wanted.isEmpty()) return {};
  size_t size = 0;
  File file = OpenSkinFile(nativePath, size);
  if (!file) return {};
  unsigned char header[54];
  const size_t headerBytes = std::fread(header, 1, sizeof header, file.get());
  Bmp24Layout layout;
  if (!ParseBmp24(header, headerBytes, size, layout)) {
    file.reset();
    const QImage whole = ReadSkinBmp(nativePath);
    const QRect source = wanted.intersected(whole.rect());
    if (whole.isNull() || source.isEmpty()) return {};
    return {whole.copy(source), source};
  }
  const QRect source = wanted.intersected(QRect(0, 0, int(layout.width), int(layout.height)));
  if (source.isEmpty()) return {};
  // The rows of the source lie next to each other in the file, top-down or bottom-up.
  const int64_t firstFileRow = layout.topDown ? source.top() : layout.height - 1 - source.bottom();
  std::vector<unsigned char> rows(static_cast<size_t>(layout.stride * source.height()));
  if (std::fseek(file.get(), long(layout.offset + firstFileRow * layout.stride), SEEK_SET) != 0 ||
      std::fread(rows.data(), 1, rows.size(), file.get()) != rows.size()) {
    return {};
  }
  QImage image(source.size(), QImage::Format_RGB32);
  if (image.isNull()) return {};
  for (int row = 0; row < source.height(); ++row) {
    const int64_t blockRow = layout.topDown ? row : source.height() - 1 - row;
    const unsigned char* src = rows.data() + blockRow * layout.stride + int64_t(source.left()) * 3;
    auto* dst = reinterpret_cast<uint32_t*>(image.scanLine(row));
    for (int col = 0; col < source.width(); ++col, src += 3) {
      dst[col] = 0xFF000000u | uint32_t(src[2]) << 16 | uint32_t(src[1]) << 8 | src[0];
    }
  }
  return {image, source};
}

}  // namespace vellumor
