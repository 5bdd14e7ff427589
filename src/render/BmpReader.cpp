// The BMP reader: the file header and the 40-byte information header fields, the palette, and
// only the rows and bytes of the region to keep, each row reached by seeking.
#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/UserPrompt.h"
#include "render/PictureImport.h"

namespace vellumor {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

void Tell(const ImportPrompt& prompt, const std::string& text) {
  ShowMessage(prompt.prompt, text, prompt.caption, PromptIcon::Warning, PromptOwner::MainWindow);
}

// Little-endian field reads; false when the file ends first.
bool ReadByte(std::FILE* file, uint8_t& value) {
  const int c = std::fgetc(file);
  if (c == EOF) return false;
  value = static_cast<uint8_t>(c);
  return true;
}

template <typename T>
bool ReadField(std::FILE* file, T& value) {
  uint8_t bytes[sizeof(T)];
  if (std::fread(bytes, 1, sizeof bytes, file) != sizeof bytes) return false;
  uint64_t v = 0;
  for (size_t i = 0; i < sizeof bytes; ++i) v |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  value = static_cast<T>(v);
  return true;
}

struct BmpHeader {
  uint32_t fileSize, dataOffset, infoSize;
  uint16_t reserved1, reserved2;
  int32_t width, height;
  uint16_t planes, bitsPerPixel;
  uint32_t compression, imageSize, xResolution, yResolution, coloursUsed, coloursImportant;
};

// Each field is read on its own; the first one missing ends the reading.
bool ReadHeaderFields(std::FILE* file, BmpHeader& h) {
  return ReadField(file, h.fileSize) && ReadField(file, h.reserved1) && ReadField(file, h.reserved2) &&
         ReadField(file, h.dataOffset) && ReadField(file, h.infoSize) && ReadField(file, h.width) &&
         ReadField(file, h.height) && ReadField(file, h.planes) && ReadField(file, h.bitsPerPixel) &&
         ReadField(file, h.compression) && ReadField(file, h.imageSize) && ReadField(file, h.xResolution) &&
         ReadField(file, h.yResolution) && ReadField(file, h.coloursUsed) && ReadField(file, h.coloursImportant);
}

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;

bool IsSupportedDepth(uint16_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Expands a 5-bit channel to 8 bits so that full intensity stays 255.
uint8_t Expand5(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }

// Converts the bytes of one row that the file holds into `count` pixels; pixels whose bytes
// are missing keep what `out` held.
void DecodeRow(const uint8_t* row, size_t available, int bits, const uint8_t (*palette)[3],
               int32_t count, uint8_t* out) {
  for (int32_t x = 0; x < count; ++x, out += 3) {
    const uint64_t firstBit = static_cast<uint64_t>(x) * bits;
    if ((firstBit + bits + 7) / 8 > available) return;
    const uint8_t* p = row + firstBit / 8;
    switch (bits) {
      case 24:
        out[0] = p[0], out[1] = p[1], out[2] = p[2];
        break;
      case 32:
        out[0] = p[0], out[1] = p[1], out[2] = p[2];
        break;
      case 16: {
        const unsigned v = p[0] | (p[1] << 8);
        out[0] = Expand5(v & 0x1F), out[1] = Expand5((v >> 5) & 0x1F), out[2] = Expand5((v >> 10) & 0x1F);
        break;
      }
      default: {
        const int shift = 8 - bits - static_cast<int>(firstBit % 8);
        const unsigned index = (p[0] >> shift) & ((1u << bits) - 1);
        std::memcpy(out, palette[index], 3);
        break;
      }
    }
  }
}

}  // namespace

bool ReadBmpFile(const std::string& nativePath, PixelImage& image, const ImportPrompt& prompt,
                 PictureRegion keep) {
  image = PixelImage{};
  FileHandle file(std::fopen(nativePath.c_str(), "rb"));
  if (!file) {
    Tell(prompt, "Can't open file for reading :\n" + nativePath);
    return false;
  }
  // After "Read Error!" the file is given up: the fields not read have no value to go on with.
  uint8_t signature[2];
  if (!ReadByte(file.get(), signature[0]) || !ReadByte(file.get(), signature[1])) {
    Tell(prompt, "Read Error!");
    return false;
  }
  if (signature[0] != 'B' || signature[1] != 'M') {
    Tell(prompt, "Not a valid BMP File");
    return false;
  }
  BmpHeader h{};
  if (!ReadHeaderFields(file.get(), h)) {
    Tell(prompt, "Read Error!");
    return false;
  }
  if (h.compression != 0) {
    Tell(prompt, "This is a compressed file\nGiving up");
    return false;
  }
  const int bits = h.bitsPerPixel;
  if (!IsSupportedDepth(h.bitsPerPixel)) {
    Tell(prompt, "Not a valid BMP File");
    return false;
  }

  // Indices at or beyond the colours the file gives read as white (unlit): the table always
  // has 256 entries, so no index can reach outside it.
  uint8_t palette[256][3];
  std::memset(palette, 0xFF, sizeof palette);
  uint64_t position = kFileHeaderSize + kInfoHeaderSize;
  if (bits <= 8) {
    const uint64_t colours = h.coloursUsed == 0 ? (1u << bits) : h.coloursUsed;
    // The palette follows the information header, whose own size field says where it ends
    // (the 108- and 124-byte headers are common).
    if (h.infoSize > kInfoHeaderSize) position = static_cast<uint64_t>(kFileHeaderSize) + h.infoSize;
    const uint64_t paletteEnd = position + colours * 4;
    if (paletteEnd > h.dataOffset) {
      Tell(prompt, "Corrupt palette");
      return false;
    }
    if (fseeko(file.get(), static_cast<off_t>(position), SEEK_SET) != 0) {
      Tell(prompt, "Read Error!");
      return false;
    }
    const uint64_t entries = std::min<uint64_t>(colours, 256);
    for (uint64_t i = 0; i < entries; ++i) {
      uint8_t entry[4];
      for (uint8_t& byte : entry) {
        if (!ReadByte(file.get(), byte)) {
          Tell(prompt, "Read Error!");
          return false;
        }
      }
      std::memcpy(palette[i], entry, 3);
    }
    position = paletteEnd;
  }
  if (position > h.dataOffset) {
    Tell(prompt, "Corrupt palette");
    return false;
  }

  // A negative height marks rows stored top row first. A negative width has no meaning and is
  // refused like an allocation that cannot be made.
  const bool topDown = h.height < 0;
  const int64_t pictureRows = topDown ? -static_cast<int64_t>(h.height) : h.height;
  if (h.width < 0) {
    Tell(prompt, "Memory alloc Failed");
    return false;
  }
  // Only the kept region is allocated, so a huge picture is clamped to it; a whole-picture read
  // whose buffer would not fit in 32 bits is refused.
  const int64_t keptColumns = std::min<int64_t>(h.width, std::max(keep.columns, 0));
  const int64_t keptRows = std::min<int64_t>(pictureRows, std::max(keep.rows, 0));
  if (keptColumns != 0 && keptRows > INT32_MAX / 3 / keptColumns) {
    Tell(prompt, "Memory alloc Failed");
    return false;
  }
  const int64_t bufferBytes = keptColumns * keptRows * 3;
  const uint64_t rowReadBytes = (static_cast<uint64_t>(keptColumns) * bits + 7) / 8;
  PixelBuffer pixels(new (std::nothrow) uint8_t[static_cast<size_t>(bufferBytes) + 1]);
  PixelBuffer row(new (std::nothrow) uint8_t[rowReadBytes + 1]);
  if (!pixels || !row) {
    Tell(prompt, "Memory alloc Failed");
    return false;
  }
  std::memset(pixels.get(), 0xFF, static_cast<size_t>(bufferBytes));

  const uint64_t rowStride = ((static_cast<uint64_t>(h.width) * bits + 31) / 32) * 4;
  for (int64_t y = 0; y < keptRows; ++y) {
    // The kept rows are the picture's top ones: the first in a top-down file, the last in an
    // ordinary one. They are delivered in file order.
    const uint64_t fileRow = static_cast<uint64_t>(topDown ? y : pictureRows - keptRows + y);
    uint64_t offset = 0;
    if (__builtin_mul_overflow(fileRow, rowStride, &offset) ||
        __builtin_add_overflow(offset, static_cast<uint64_t>(h.dataOffset), &offset) ||
        offset > static_cast<uint64_t>(INT64_MAX)) {
      continue;
    }
    if (fseeko(file.get(), static_cast<off_t>(offset), SEEK_SET) != 0) continue;
    const size_t got = std::fread(row.get(), 1, rowReadBytes, file.get());
    DecodeRow(row.get(), got, bits, palette, static_cast<int32_t>(keptColumns),
              pixels.get() + static_cast<size_t>(y * keptColumns * 3));
  }

  image.pixels = std::move(pixels);
  image.width = static_cast<int32_t>(keptColumns);
  image.height = static_cast<int32_t>(keptRows);
  image.stride = 0;
  image.topDown = topDown;
  image.pictureWidth = h.width;
  image.pictureHeight = h.height;
  return true;
}

}  // namespace vellumor
