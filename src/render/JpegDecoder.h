// The JPEG decoder behind ReadJpegFile: libjpeg with its standard file source and an error
// exit that tells the user and jumps back to the decoder's recovery point.
//
// Only the rows of the kept region are decoded; the decoder is then aborted, so the rest of a
// baseline file is never read. Columns beyond the region are cropped by the library where it
// can (to its block boundaries), which leaves the kept pixels exactly as a full decode gives
// them.
#pragma once

// jpeglib.h needs FILE and size_t declared first.
// clang-format off
#include <cstdio>

#include <jpeglib.h>
// clang-format on

#include "render/PictureImport.h"

namespace vellumor {

// Decodes the kept top-left region of the JPEG file at `nativePath` into a packed buffer of
// width * height * 3 bytes, red, green, blue, rows top to bottom (greyscale as three equal
// bytes; CMYK and YCCK converted, Adobe's inverted inks included). On success
// returns 1 and sets `*pixels` (free it with delete[]), `*width` and `*height` to the kept
// size; on failure returns 0 with all three outputs 0, after showing the user why.
int DecodeJpeg(const char* nativePath, unsigned char** pixels, int32_t* width, int32_t* height,
               const ImportReport* report, PictureRegion keep);

// The error exit installed into libjpeg's error manager: shows the library's message with the
// caption "JPEG Fatal Error" and jumps back to the recovery point of the DecodeJpeg call that
// owns `cinfo`. Never returns.
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo);

}  // namespace vellumor
