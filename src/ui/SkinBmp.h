// Reads one BMP file from disk into an RGB32 image. Uncompressed 24-bit files, which is what the
// skin is made of, are decoded here directly (a paint reads some forty of them); every other BMP
// form goes through Qt's reader. Damaged or hostile files give a null image, never a read past
// the data.
#pragma once

#include <string>

#include <QImage>

namespace vellumor {

QImage ReadSkinBmp(const std::string& nativePath);

// The same for bytes already in memory.
QImage DecodeSkinBmp(const unsigned char* data, size_t size);

}  // namespace vellumor
