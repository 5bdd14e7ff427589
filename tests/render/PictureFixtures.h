// Picture files written by the tests themselves: BMPs of every depth and header size, and
// JPEGs encoded with libjpeg.
#pragma once

#include <jpeglib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace vellumor::testing {

struct Rgb {
  uint8_t r, g, b;
};

// The colour of the picture's pixel at column x, row y (row 0 at the top).
using PixelFunction = std::function<Rgb(int x, int y)>;

inline void PutLE(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

struct BmpOptions {
  int bits = 24;
  int infoSize = 40;     // 40, 108 or 124
  bool topDown = false;  // negative height
  uint32_t compression = 0;
  // Palette depths: the colours of the palette (at most 2^bits); pixels take the index of the
  // first entry equal to their colour, or `missingIndex` when none is. Empty: black, white.
  std::vector<Rgb> palette;
  uint32_t coloursUsed = 0;  // written as is; 0 means 2^bits
  int missingIndex = 0;
  // Bit-field files (compression 3 or 6, 16 or 32 bits): red, green, blue and, optionally,
  // alpha masks. A 40-byte header is followed by three masks (four for compression 6); a larger
  // one holds them in its own first bytes.
  std::vector<uint32_t> masks;
  std::function<uint8_t(int x, int y)> alpha;  // the alpha of each pixel; none: 255
};

// `value` (0..255) scaled into the bits of `mask`.
inline uint32_t PackChannel(uint32_t value, uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  const uint64_t maximum = mask >> shift;
  return static_cast<uint32_t>(((value * maximum + 127) / 255) << shift) & mask;
}

inline std::string MakeBmp(int width, int height, const PixelFunction& pixel, BmpOptions o = {}) {
  if (o.palette.empty()) o.palette = {Rgb{0, 0, 0}, Rgb{255, 255, 255}};
  const uint32_t rowBytes = ((static_cast<uint32_t>(width) * o.bits + 31) / 32) * 4;
  const uint32_t paletteEntries =
      o.bits <= 8 ? (o.coloursUsed != 0 ? o.coloursUsed : (1u << o.bits)) : 0;
  const bool masked = !o.masks.empty();
  const uint32_t maskBytes = masked && o.infoSize == 40 ? (o.compression == 6 ? 16 : 12) : 0;
  const uint32_t dataOffset = 14 + o.infoSize + maskBytes + paletteEntries * 4;
  std::string bmp = "BM";
  PutLE(bmp, dataOffset + rowBytes * height, 4);
  PutLE(bmp, 0, 4);
  PutLE(bmp, dataOffset, 4);
  PutLE(bmp, o.infoSize, 4);
  PutLE(bmp, static_cast<uint32_t>(width), 4);
  PutLE(bmp, static_cast<uint32_t>(o.topDown ? -height : height), 4);
  PutLE(bmp, 1, 2);
  PutLE(bmp, o.bits, 2);
  PutLE(bmp, o.compression, 4);
  PutLE(bmp, rowBytes * height, 4);
  PutLE(bmp, 2835, 4);
  PutLE(bmp, 2835, 4);
  PutLE(bmp, o.coloursUsed, 4);
  PutLE(bmp, 0, 4);
  // The rest of a larger information header: masks, colour space and the like, all zero except
  // a recognisable filler that would show as wrong colours if it were taken for the palette.
  std::string rest(static_cast<size_t>(o.infoSize - 40), '\x7F');
  if (masked) {
    std::string maskField;
    const size_t count = o.infoSize == 40 ? maskBytes / 4 : (o.infoSize >= 56 ? 4 : 3);
    for (size_t i = 0; i < count; ++i) PutLE(maskField, i < o.masks.size() ? o.masks[i] : 0, 4);
    if (o.infoSize == 40) {
      rest = maskField;
    } else {
      rest.replace(0, maskField.size(), maskField);
    }
  }
  bmp += rest;
  for (uint32_t i = 0; i < paletteEntries; ++i) {
    const Rgb c = i < o.palette.size() ? o.palette[i] : Rgb{255, 255, 255};
    bmp += static_cast<char>(c.b);
    bmp += static_cast<char>(c.g);
    bmp += static_cast<char>(c.r);
    bmp += '\0';
  }
  auto paletteIndex = [&o](Rgb c) {
    for (size_t i = 0; i < o.palette.size(); ++i) {
      if (o.palette[i].r == c.r && o.palette[i].g == c.g && o.palette[i].b == c.b)
        return static_cast<int>(i);
    }
    return o.missingIndex;
  };
  for (int fileRow = 0; fileRow < height; ++fileRow) {
    const int y = o.topDown ? fileRow : height - 1 - fileRow;
    std::string row(rowBytes, '\0');
    for (int x = 0; x < width; ++x) {
      const Rgb c = pixel(x, y);
      if (masked) {
        const uint32_t a = o.alpha ? o.alpha(x, y) : 255;
        const uint32_t v = PackChannel(c.r, o.masks[0]) | PackChannel(c.g, o.masks[1]) |
                           PackChannel(c.b, o.masks[2]) |
                           (o.masks.size() > 3 ? PackChannel(a, o.masks[3]) : 0);
        for (int i = 0; i < o.bits / 8; ++i)
          row[static_cast<size_t>(x) * (o.bits / 8) + i] = static_cast<char>(v >> (8 * i));
        continue;
      }
      switch (o.bits) {
        case 24:
        case 32: {
          const size_t at = static_cast<size_t>(x) * (o.bits / 8);
          row[at] = static_cast<char>(c.b);
          row[at + 1] = static_cast<char>(c.g);
          row[at + 2] = static_cast<char>(c.r);
          break;
        }
        case 16: {
          const unsigned v = (c.b >> 3) | ((c.g >> 3) << 5) | ((c.r >> 3) << 10);
          row[2 * x] = static_cast<char>(v & 0xFF);
          row[2 * x + 1] = static_cast<char>(v >> 8);
          break;
        }
        default: {
          const int bit = x * o.bits;
          const int shift = 8 - o.bits - bit % 8;
          row[bit / 8] = static_cast<char>(row[bit / 8] | (paletteIndex(c) << shift));
          break;
        }
      }
    }
    bmp += row;
  }
  return bmp;
}

struct JpegOptions {
  int components = 3;  // 1 greyscale, 3 colour, 4 CMYK
  bool progressive = false;
  int quality = 95;
  // Four components: stored as YCCK (else CMYK), and with Adobe's marker, whose inks are
  // written inverted as Adobe's programs write them (without it, plain inks).
  bool ycck = false;
  bool adobeMarker = false;
};

inline std::string MakeJpeg(int width, int height, const PixelFunction& pixel,
                            const JpegOptions& o = {}) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = o.components;
  cinfo.in_color_space = o.components == 1 ? JCS_GRAYSCALE : o.components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  if (o.components == 4) {
    jpeg_set_colorspace(&cinfo, o.ycck ? JCS_YCCK : JCS_CMYK);
    cinfo.write_Adobe_marker = o.adobeMarker || o.ycck ? TRUE : FALSE;
  }
  jpeg_set_quality(&cinfo, o.quality, TRUE);
  if (o.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(width) * o.components);
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < width; ++x) {
      const Rgb c = pixel(x, y);
      unsigned char* p = row.data() + static_cast<size_t>(x) * o.components;
      if (o.components == 1) {
        p[0] = static_cast<unsigned char>((c.r + c.g + c.b) / 3);
      } else if (o.components == 3) {
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
      } else if (o.adobeMarker || o.ycck) {
        // Inverted inks: no cyan where red is full, and no black (255).
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
      } else {
        p[0] = static_cast<unsigned char>(255 - c.r), p[1] = static_cast<unsigned char>(255 - c.g),
        p[2] = static_cast<unsigned char>(255 - c.b), p[3] = 0;
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::string bytes(reinterpret_cast<char*>(out), outSize);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return bytes;
}

// A deterministic noise pattern: every pixel a different mix, about half of them dark.
inline Rgb Noise(int x, int y) {
  uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return Rgb{static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h >> 16)};
}

}  // namespace vellumor::testing
