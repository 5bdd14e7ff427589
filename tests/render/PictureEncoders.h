// PNG and WebP files (GIF: GifEncoder.h) written by the tests themselves with libpng, giflib and
// libwebp, so that every fixture shows in the test what it holds.
#pragma once

#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "GifEncoder.h"
#include "PictureFixtures.h"

namespace vellumor::testing {

struct Rgba {
  uint8_t r, g, b, a;
};
using RgbaFunction = std::function<Rgba(int x, int y)>;

inline RgbaFunction Opaque(const PixelFunction& pixel) {
  return [pixel](int x, int y) {
    const Rgb c = pixel(x, y);
    return Rgba{c.r, c.g, c.b, 255};
  };
}

struct PngOptions {
  int colorType = PNG_COLOR_TYPE_RGB;  // RGB, RGB_ALPHA, GRAY, GRAY_ALPHA or PALETTE
  int bitDepth = 8;
  bool interlaced = false;
  // PALETTE: the colours (alpha below 255 goes into tRNS); a pixel takes the first entry equal
  // to it, else entry 0.
  std::vector<Rgba> palette;
};

inline std::string MakePng(int width, int height, const RgbaFunction& pixel,
                           const PngOptions& o = {}) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t length) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), length);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
               o.bitDepth, o.colorType, o.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (o.colorType == PNG_COLOR_TYPE_PALETTE) {
    std::vector<png_color> colours;
    std::vector<png_byte> alphas;
    for (const Rgba& c : o.palette) {
      colours.push_back(png_color{c.r, c.g, c.b});
      alphas.push_back(c.a);
    }
    png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
  }
  png_write_info(png, info);
  if (o.bitDepth < 8) png_set_packing(png);
  if (o.bitDepth == 16) png_set_swap(png);  // rows below are built little-endian
  const int channels = o.colorType == PNG_COLOR_TYPE_RGB          ? 3
                       : o.colorType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                       : o.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                  : 1;
  const int sampleBytes = o.bitDepth == 16 ? 2 : 1;
  std::vector<std::vector<png_byte>> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    std::vector<png_byte>& row = rows[static_cast<size_t>(y)];
    row.resize(static_cast<size_t>(width) * channels * sampleBytes);
    for (int x = 0; x < width; ++x) {
      const Rgba c = pixel(x, y);
      uint32_t samples[4] = {c.r, c.g, c.b, c.a};
      const uint32_t grey = (c.r + c.g + c.b) / 3;
      if (o.colorType == PNG_COLOR_TYPE_GRAY) samples[0] = grey;
      if (o.colorType == PNG_COLOR_TYPE_GRAY_ALPHA) samples[0] = grey, samples[1] = c.a;
      if (o.colorType == PNG_COLOR_TYPE_PALETTE) {
        samples[0] = 0;
        for (size_t i = 0; i < o.palette.size(); ++i) {
          const Rgba& e = o.palette[i];
          if (e.r == c.r && e.g == c.g && e.b == c.b && e.a == c.a) {
            samples[0] = static_cast<uint32_t>(i);
            break;
          }
        }
      } else if (o.colorType == PNG_COLOR_TYPE_GRAY && o.bitDepth < 8) {
        samples[0] = grey >> (8 - o.bitDepth);
      }
      for (int ch = 0; ch < channels; ++ch) {
        const size_t at = (static_cast<size_t>(x) * channels + ch) * sampleBytes;
        if (sampleBytes == 2) {
          const uint32_t wide = samples[ch] * 257;
          row[at] = static_cast<png_byte>(wide & 0xFF);
          row[at + 1] = static_cast<png_byte>(wide >> 8);
        } else {
          row[at] = static_cast<png_byte>(samples[ch]);
        }
      }
    }
  }
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (auto& row : rows) png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

inline std::vector<uint8_t> RgbaBytes(int width, int height, const RgbaFunction& pixel) {
  std::vector<uint8_t> bytes;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgba c = pixel(x, y);
      bytes.insert(bytes.end(), {c.r, c.g, c.b, c.a});
    }
  }
  return bytes;
}

// A still WebP, lossless or lossy.
inline std::string MakeWebp(int width, int height, const RgbaFunction& pixel,
                            bool lossless = true) {
  const std::vector<uint8_t> rgba = RgbaBytes(width, height, pixel);
  uint8_t* out = nullptr;
  const size_t size = lossless ? WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &out)
                               : WebPEncodeRGBA(rgba.data(), width, height, width * 4, 95, &out);
  std::string bytes(reinterpret_cast<char*>(out), size);
  WebPFree(out);
  return bytes;
}

// An animated WebP of the given frames (whole canvases) shown `delays` milliseconds each.
inline std::string MakeAnimatedWebp(int width, int height, const std::vector<RgbaFunction>& frames,
                                    const std::vector<int>& delays) {
  WebPAnimEncoderOptions options;
  WebPAnimEncoderOptionsInit(&options);
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(width, height, &options);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  int timestamp = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    WebPPicture picture;
    WebPPictureInit(&picture);
    picture.width = width;
    picture.height = height;
    picture.use_argb = 1;
    const std::vector<uint8_t> rgba = RgbaBytes(width, height, frames[i]);
    WebPPictureImportRGBA(&picture, rgba.data(), width * 4);
    WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
    WebPPictureFree(&picture);
    timestamp += delays[i];
  }
  WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
  WebPData data;
  WebPDataInit(&data);
  WebPAnimEncoderAssemble(encoder, &data);
  std::string bytes(reinterpret_cast<const char*>(data.bytes), data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  return bytes;
}

}  // namespace vellumor::testing
