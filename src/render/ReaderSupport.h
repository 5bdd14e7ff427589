// What the picture readers share: the size limit every reader applies before it allocates or
// decodes, and the laying of a transparent pixel over white.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "render/PictureImport.h"

namespace vellumor {

// A picture wider or taller than this, or with more pixels in all, is refused before anything
// is decoded: an interlaced or animated picture must be decoded whole to reach its top rows, and
// a few bytes of compressed data can claim billions of pixels.
constexpr int64_t kMaxPictureSide = 32768;
constexpr int64_t kMaxPicturePixels = int64_t{1} << 27;

// True when a picture of this size may be decoded; otherwise tells the user and returns false.
bool CheckPictureSize(int64_t width, int64_t height, const ImportReport& report);

// Lays a colour over white by its alpha: a transparent pixel reads as white, which is unlit.
inline uint8_t OverWhite(uint8_t value, uint8_t alpha) {
  return static_cast<uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

// Converts `count` pixels of red, green, blue and alpha into red, green, blue over white.
inline void RgbaOverWhite(const uint8_t* rgba, int64_t count, uint8_t* rgb) {
  for (int64_t i = 0; i < count; ++i, rgba += 4, rgb += 3) {
    rgb[0] = OverWhite(rgba[0], rgba[3]);
    rgb[1] = OverWhite(rgba[1], rgba[3]);
    rgb[2] = OverWhite(rgba[2], rgba[3]);
  }
}

// The part of a picture of `width` x `height` that a region keeps.
inline int64_t KeptColumns(int64_t width, PictureRegion keep) {
  return std::clamp<int64_t>(keep.columns, 0, width);
}
inline int64_t KeptRows(int64_t height, PictureRegion keep) {
  return std::clamp<int64_t>(keep.rows, 0, height);
}

}  // namespace vellumor
