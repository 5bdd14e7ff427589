// Picture import: one BMP, JPEG, PNG, GIF or WebP file turned into one screen of on/off LEDs.
//
// There is no scaling and no dithering: the top-left 21 x 8 pixels are taken as they are, and a
// pixel lights its LED when at least one of its colour bytes is below 128. Because nothing else
// of a picture counts, the readers take a region to keep and decode only that much: a
// 6000 x 4000 picture costs about what a 21 x 8 one does (a progressive JPEG, an interlaced PNG
// or GIF excepted, whose top rows come only after most of the picture's data). Transparent
// pixels are laid over white, so they are unlit.
//
// Every failure is handed back as a Problem in the list given (nothing is kept when it is null)
// and leaves the destination untouched; the caller decides how the user hears of it. Nothing here
// keeps state between calls; the import may run on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/Problem.h"
#include "render/CompiledMessage.h"

namespace vellumor {

using PixelBuffer = std::unique_ptr<uint8_t[]>;

// The top-left part of a picture that a reader decodes; the rest is never allocated.
struct PictureRegion {
  int32_t columns;
  int32_t rows;
};
constexpr PictureRegion kWholePicture{INT32_MAX, INT32_MAX};
// One screen of the board the program drives, as much of a picture as it can show.
constexpr PictureRegion kLedRegion{kStandardBoard.columns, kColumnBytes};

// A decoded picture, or the kept top-left part of one, as every reader delivers it: rows top to
// bottom, packed (width * 3 bytes a row), 3 bytes a pixel red, green, blue. Transparency has
// been laid over white already, so a transparent pixel is unlit like a white one.
struct PixelImage {
  PixelBuffer pixels;         // null when nothing was read
  int32_t width = 0;          // pixels per row held in `pixels`
  int32_t height = 0;         // rows held in `pixels`
  int32_t pictureWidth = 0;   // the whole picture's size as its file gives it (BMP: a negative
  int32_t pictureHeight = 0;  // height marks a top-down file)

  const uint8_t* Row(int32_t y) const {
    return pixels.get() + static_cast<size_t>(width) * 3 * static_cast<size_t>(y);
  }
};

// Where the readers' problems go: the list (may be null), the caption of the box a window shows
// for them (the executable's full path), and which picture they are about (for example
// "Message 3, picture 5: /home/ann/smile.bmp"), added as the text's last line so that the user
// knows which file to mend (empty: nothing is added), with the message row and picture slot.
struct ImportReport {
  ImportReport() = default;
  ImportReport(Problems* list, std::string boxCaption, std::string pictureName = {})
      : problems(list), caption(std::move(boxCaption)), place(std::move(pictureName)) {}

  Problems* problems = nullptr;
  std::string caption;
  std::string place;
  int row = 0;
  int slot = 0;
};

// The text of a reader's problem as shown: `text`, then the place on a line of its own.
std::string PictureMessageText(const ImportReport& report, const std::string& text);
// Hands back a reader's problem with the import's caption and the picture look. Does nothing
// when the list is null.
void TellPictureError(const ImportReport& report, const std::string& text,
                      ProblemLook look = ProblemLook::Picture);

// Draws the picture file named by `storedPath` (a stored path: the media path rule applies) into
// `columns` LED columns of `rowBytes` bytes each at `destination`. Picture row 0 (its top) lands
// in LED row 6, row 6 in LED row 0 and row 7 in row 7, which the board does not show. The
// destination is cleared before drawing and left untouched when the file cannot be read or its
// extension (from the file name only, letter case ignored) is none of .bmp, .jpg, .jpeg, .png,
// .gif and .webp, in which case the problem is "Unsupported picture format"; a name without a
// dot is taken as a BMP. An animation shows its first frame. Every message names the file and, when
// `source` gives them, the message row and slot.
void ImportPicture(const std::string& storedPath, uint8_t* destination, int columns, int rowBytes,
                   const PictureSource& source);

// Reads a BMP file (uncompressed, 1, 4, 8, 16 (5-5-5), 24 or 32 bits a pixel, or 16 and 32 bits
// with the colour masks of BI_BITFIELDS or BI_ALPHABITFIELDS; bottom-up or top-down; RLE is
// refused). A pixel with an alpha mask is laid over white, so a transparent pixel is unlit.
// Returns false, with no pixels and a problem handed back, when the file is refused.
// Pixel data cut short by the end of the file reads as white (unlit).
bool ReadBmpFile(const std::string& nativePath, PixelImage& image, const ImportReport& report,
                 PictureRegion keep = kWholePicture);

// Decodes a JPEG file (through DecodeJpeg). Returns false with no pixels on failure.
bool ReadJpegFile(const std::string& nativePath, PixelImage& image, const ImportReport& report,
                  PictureRegion keep = kWholePicture);

// Reads a PNG file (libpng: every colour type and bit depth, palette transparency, interlaced).
// Only the kept rows are inflated; an interlaced file is inflated through its last pass up to
// the last kept row, since its top rows come in all seven passes.
bool ReadPngFile(const std::string& nativePath, PixelImage& image, const ImportReport& report,
                 PictureRegion keep = kWholePicture);

// Reads the first frame of a GIF file (see ReadGifFrames in PictureAnimation.h).
bool ReadGifFile(const std::string& nativePath, PixelImage& image, const ImportReport& report,
                 PictureRegion keep = kWholePicture);

// Reads a WebP file, lossy or lossless, still or the first frame of an animation.
bool ReadWebpFile(const std::string& nativePath, PixelImage& image, const ImportReport& report,
                  PictureRegion keep = kWholePicture);

// The reader for the extension of `nativePath` (as ImportPicture chooses it); a file of any other
// extension is refused with "Unsupported picture format".
bool ReadPictureFile(const std::string& nativePath, PixelImage& image, const ImportReport& report,
                     PictureRegion keep = kWholePicture);

// The picture extensions the import reads, lower case with their dot, for file choosers.
extern const char* const kPictureExtensions[6];

// True when the pixel lights its LED: one of its colour bytes has its top bit clear.
inline bool IsDarkPixel(const uint8_t* pixel) {
  return ((pixel[0] & pixel[1] & pixel[2]) & 0x80) == 0;
}

}  // namespace vellumor
