// The BMP reader: the file header and the 40-byte information header fields, the colour masks
// or the palette, and only the rows and bytes of the region to keep, each row reached by seeking.
#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "render/PictureImport.h"
#include "render/ReaderSupport.h"

namespace vellumor {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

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
  return ReadField(file, h.fileSize) && ReadField(file, h.reserved1) &&
         ReadField(file, h.reserved2) && ReadField(file, h.dataOffset) &&
         ReadField(file, h.infoSize) && ReadField(file, h.width) && ReadField(file, h.height) &&
         ReadField(file, h.planes) && ReadField(file, h.bitsPerPixel) &&
         ReadField(file, h.compression) && ReadField(file, h.imageSize) &&
         ReadField(file, h.xResolution) && ReadField(file, h.yResolution) &&
         ReadField(file, h.coloursUsed) && ReadField(file, h.coloursImportant);
}

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;

constexpr uint32_t kUncompressed = 0;    // BI_RGB
constexpr uint32_t kBitFields = 3;       // BI_BITFIELDS: red, green and blue masks
constexpr uint32_t kAlphaBitFields = 6;  // BI_ALPHABITFIELDS: the same and an alpha mask

bool IsSupportedDepth(uint16_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// One channel of a masked pixel: where its bits are and how far they reach.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t maximum = 0;  // the mask shifted down; 0 when the channel is absent

  Channel() = default;
  explicit Channel(uint32_t m) : mask(m) {
    if (mask == 0) return;
    while (((mask >> shift) & 1u) == 0) ++shift;
    maximum = mask >> shift;
  }
  // The channel scaled to 0..255, full intensity staying 255.
  uint8_t Value(uint32_t pixel) const {
    if (maximum == 0) return 0;
    return static_cast<uint8_t>(
        (static_cast<uint64_t>((pixel & mask) >> shift) * 255 + maximum / 2) / maximum);
  }
};

// How the bytes of a pixel become its colour: palette indices, the 5-5-5 and 8-8-8 layouts of
// uncompressed files, or the masks of a bit-field file.
struct PixelFormat {
  int bits = 0;
  bool masked = false;
  Channel red, green, blue, alpha;
  uint8_t palette[256][3];  // red, green, blue
};

// An uncompressed 16-bit pixel is 5-5-5 with the top bit unused, a 32-bit one blue, green, red
// and a byte that does not count.
void SetDefaultMasks(PixelFormat& format) {
  if (format.bits == 16) {
    format.red = Channel(0x7C00);
    format.green = Channel(0x03E0);
    format.blue = Channel(0x001F);
  } else {
    format.red = Channel(0x00FF0000);
    format.green = Channel(0x0000FF00);
    format.blue = Channel(0x000000FF);
  }
}

// Converts the bytes of one row that the file holds into `count` pixels (red, green, blue);
// pixels whose bytes are missing keep what `out` held.
void DecodeRow(const uint8_t* row, size_t available, const PixelFormat& format, int32_t count,
               uint8_t* out) {
  const int bits = format.bits;
  for (int32_t x = 0; x < count; ++x, out += 3) {
    const uint64_t firstBit = static_cast<uint64_t>(x) * bits;
    if ((firstBit + bits + 7) / 8 > available) return;
    const uint8_t* p = row + firstBit / 8;
    if (bits == 24 || (bits == 32 && !format.masked)) {
      out[0] = p[2], out[1] = p[1], out[2] = p[0];
    } else if (bits == 16 || bits == 32) {
      const uint32_t v = bits == 16 ? static_cast<uint32_t>(p[0] | (p[1] << 8))
                                    : static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) |
                                          (static_cast<uint32_t>(p[3]) << 24);
      out[0] = format.red.Value(v), out[1] = format.green.Value(v), out[2] = format.blue.Value(v);
      if (format.alpha.maximum != 0) {
        const uint8_t a = format.alpha.Value(v);
        for (int i = 0; i < 3; ++i) out[i] = OverWhite(out[i], a);
      }
    } else {
      const int shift = 8 - bits - static_cast<int>(firstBit % 8);
      const unsigned index = (p[0] >> shift) & ((1u << bits) - 1);
      std::memcpy(out, format.palette[index], 3);
    }
  }
}

// The reader's progress through the file up to the pixel data; each step tells the user why
// it refuses a file and returns false.
class BmpFile {
 public:
  BmpFile(std::FILE* file, const ImportReport& report) : file_(file), report_(report) {}

  // The signature and the header fields. After "Read Error!" the file is given up: the fields
  // not read have no value to go on with.
  bool ReadHeader() {
    uint8_t signature[2];
    if (!ReadByte(file_, signature[0]) || !ReadByte(file_, signature[1]))
      return Refuse("Read Error!");
    if (signature[0] != 'B' || signature[1] != 'M') return Refuse("Not a valid BMP File");
    if (!ReadHeaderFields(file_, header_)) return Refuse("Read Error!");
    const uint32_t c = header_.compression;
    if (c != kUncompressed && c != kBitFields && c != kAlphaBitFields) {
      return Refuse("This is a compressed file\nGiving up");
    }
    if (!IsSupportedDepth(header_.bitsPerPixel)) return Refuse("Not a valid BMP File");
    // Masks describe 16- and 32-bit pixels only.
    if (c != kUncompressed && header_.bitsPerPixel != 16 && header_.bitsPerPixel != 32) {
      return Refuse("Not a valid BMP File");
    }
    format_.bits = header_.bitsPerPixel;
    return true;
  }

  // The masks of a bit-field file, which follow the 40 header bytes (inside a larger header,
  // after a 40-byte one), or the palette of a file of 8 bits or fewer.
  bool ReadColours() {
    std::memset(format_.palette, 0xFF, sizeof format_.palette);
    position_ = kFileHeaderSize + kInfoHeaderSize;
    if (header_.compression != kUncompressed) {
      if (!ReadMasks()) return false;
    } else if (format_.bits > 8) {
      SetDefaultMasks(format_);
    } else if (!ReadPalette()) {
      return false;
    }
    if (position_ > header_.dataOffset) return Refuse("Corrupt palette");
    return true;
  }

  // A negative height marks rows stored top row first; a negative width has no meaning.
  bool CheckSize() {
    if (header_.width < 0) {
      return Refuse("Bad picture size: " + std::to_string(header_.width) + " x " +
                    std::to_string(header_.height));
    }
    return true;
  }

  const BmpHeader& Header() const { return header_; }
  const PixelFormat& Format() const { return format_; }

  bool Refuse(const std::string& text) {
    TellPictureError(report_, text);
    return false;
  }

 private:
  bool ReadMasks() {
    const int count = header_.compression == kAlphaBitFields ? 4 : 3;
    uint32_t masks[4] = {0, 0, 0, 0};
    for (int i = 0; i < count; ++i) {
      if (!ReadField(file_, masks[i])) return Refuse("Read Error!");
    }
    // A header of 56 bytes or more holds an alpha mask of its own.
    if (count == 3 && header_.infoSize >= 56 && !ReadField(file_, masks[3]))
      return Refuse("Read Error!");
    format_.masked = true;
    format_.red = Channel(masks[0]);
    format_.green = Channel(masks[1]);
    format_.blue = Channel(masks[2]);
    format_.alpha = Channel(masks[3]);
    const uint64_t afterMasks = position_ + 4u * count;
    position_ =
        std::max<uint64_t>(afterMasks, static_cast<uint64_t>(kFileHeaderSize) + header_.infoSize);
    return true;
  }

  // Indices at or beyond the colours the file gives read as white (unlit): the table always
  // has 256 entries, so no index can reach outside it.
  bool ReadPalette() {
    const uint64_t colours = header_.coloursUsed == 0 ? (1u << format_.bits) : header_.coloursUsed;
    // The palette follows the information header, whose own size field says where it ends
    // (the 108- and 124-byte headers are common).
    if (header_.infoSize > kInfoHeaderSize)
      position_ = static_cast<uint64_t>(kFileHeaderSize) + header_.infoSize;
    const uint64_t paletteEnd = position_ + colours * 4;
    if (paletteEnd > header_.dataOffset) return Refuse("Corrupt palette");
    if (fseeko(file_, static_cast<off_t>(position_), SEEK_SET) != 0) return Refuse("Read Error!");
    const uint64_t entries = std::min<uint64_t>(colours, 256);
    for (uint64_t i = 0; i < entries; ++i) {
      uint8_t entry[4];
      for (uint8_t& byte : entry) {
        if (!ReadByte(file_, byte)) return Refuse("Read Error!");
      }
      // The file stores blue, green, red.
      format_.palette[i][0] = entry[2];
      format_.palette[i][1] = entry[1];
      format_.palette[i][2] = entry[0];
    }
    position_ = paletteEnd;
    return true;
  }

  std::FILE* file_;
  const ImportReport& report_;
  BmpHeader header_{};
  PixelFormat format_{};
  uint64_t position_ = 0;
};

// Reads the kept rows, each reached by seeking; a row the file does not hold stays white.
void ReadKeptRows(std::FILE* file, const BmpHeader& h, const PixelFormat& format,
                  int64_t pictureRows, int64_t keptColumns, int64_t keptRows, uint8_t* pixels,
                  uint8_t* row) {
  const bool topDown = h.height < 0;
  const uint64_t rowReadBytes = (static_cast<uint64_t>(keptColumns) * format.bits + 7) / 8;
  const uint64_t rowStride = ((static_cast<uint64_t>(h.width) * format.bits + 31) / 32) * 4;
  for (int64_t y = 0; y < keptRows; ++y) {
    // The kept rows are the picture's top ones: the first in a top-down file, the last in an
    // ordinary one, whose last row is the picture's top.
    const uint64_t fileRow = static_cast<uint64_t>(topDown ? y : pictureRows - 1 - y);
    uint64_t offset = 0;
    if (__builtin_mul_overflow(fileRow, rowStride, &offset) ||
        __builtin_add_overflow(offset, static_cast<uint64_t>(h.dataOffset), &offset) ||
        offset > static_cast<uint64_t>(INT64_MAX)) {
      continue;
    }
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) continue;
    const size_t got = std::fread(row, 1, rowReadBytes, file);
    DecodeRow(row, got, format, static_cast<int32_t>(keptColumns),
              pixels + static_cast<size_t>(y * keptColumns * 3));
  }
}

}  // namespace

bool ReadBmpFile(const std::string& nativePath, PixelImage& image, const ImportReport& report,
                 PictureRegion keep) {
  image = PixelImage{};
  FileHandle file(std::fopen(nativePath.c_str(), "rb"));
  if (!file) {
    TellPictureError(report, "Can't open file for reading :\n" + nativePath);
    return false;
  }
  BmpFile bmp(file.get(), report);
  if (!bmp.ReadHeader() || !bmp.ReadColours() || !bmp.CheckSize()) return false;
  const BmpHeader& h = bmp.Header();

  const bool topDown = h.height < 0;
  const int64_t pictureRows = topDown ? -static_cast<int64_t>(h.height) : h.height;
  // Only the kept region is allocated, so a huge picture is clamped to it; a whole-picture read
  // whose buffer would not fit in 32 bits is refused.
  const int64_t keptColumns = std::min<int64_t>(h.width, std::max(keep.columns, 0));
  const int64_t keptRows = std::min<int64_t>(pictureRows, std::max(keep.rows, 0));
  if (keptColumns != 0 && keptRows > INT32_MAX / 3 / keptColumns)
    return bmp.Refuse("Memory alloc Failed");
  const int64_t bufferBytes = keptColumns * keptRows * 3;
  const uint64_t rowReadBytes = (static_cast<uint64_t>(keptColumns) * h.bitsPerPixel + 7) / 8;
  PixelBuffer pixels(new (std::nothrow) uint8_t[static_cast<size_t>(bufferBytes) + 1]);
  PixelBuffer row(new (std::nothrow) uint8_t[rowReadBytes + 1]);
  if (!pixels || !row) return bmp.Refuse("Memory alloc Failed");
  std::memset(pixels.get(), 0xFF, static_cast<size_t>(bufferBytes));
  ReadKeptRows(file.get(), h, bmp.Format(), pictureRows, keptColumns, keptRows, pixels.get(),
               row.get());

  image.pixels = std::move(pixels);
  image.width = static_cast<int32_t>(keptColumns);
  image.height = static_cast<int32_t>(keptRows);
  image.pictureWidth = h.width;
  image.pictureHeight = h.height;
  return true;
}

}  // namespace vellumor
