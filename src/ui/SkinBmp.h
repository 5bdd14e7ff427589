// Reads one BMP file from disk into an RGB32 image. Uncompressed 24-bit files, which is what the
// skin is made of, are decoded here directly (a paint reads some forty of them); every other BMP
// form goes through Qt's reader. Damaged or hostile files give a null image, never a read past
// the data.
#pragma once

#include <QImage>
#include <QRect>
#include <string>

namespace vellumor {

QImage ReadSkinBmp(const std::string& nativePath);

// The part `wanted` (bitmap coordinates, top-left origin) of a BMP file, clipped to the bitmap:
// `image` holds the pixels of `source`, whose top-left is that of `image` in the bitmap. Of an
// uncompressed 24-bit file only the rows of `source` are read and only its pixels decoded (a
// control usually draws a small part of a large skin file); any other file is read whole and
// cut. A null image (and an empty `source`) when nothing can be read or nothing overlaps.
struct SkinBmpRegion {
  QImage image;
  QRect source;
};
SkinBmpRegion ReadSkinBmpRegion(const std::string& nativePath, const QRect& wanted);

// The same for bytes already in memory.
QImage DecodeSkinBmp(const unsigned char* data, size_t size);

}  // namespace vellumor
