// The GIF reader: giflib's record-by-record interface, frames composed on a canvas that is only
// as large as the kept region. A frame's rows are decoded until the kept rows are complete; the
// rest of a frame is decoded only when a later frame is wanted, and frames beyond the ones
// wanted are counted by skipping their compressed data.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "render/PictureAnimation.h"
#include "render/ReaderSupport.h"

namespace vellumor {

namespace {

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

// giflib's text for an error code; it has none for some codes.
std::string GifErrorText(int error) {
  const char* text = GifErrorString(error);
  return text != nullptr ? text : "error " + std::to_string(error);
}

// Pixels decoded over all frames of one read before the remaining wanted frames are dropped:
// a dozen frames of a large animation stay well within it, a bomb of many does not.
constexpr int64_t kMaxDecodedPixels = int64_t{1} << 28;

// The composed picture, kept region only, red, green, blue and alpha.
struct Canvas {
  int64_t width = 0, height = 0;
  std::vector<uint8_t> rgba;

  uint8_t* At(int64_t x, int64_t y) {
    return rgba.data() + static_cast<size_t>((y * width + x) * 4);
  }
  void Clear(int64_t left, int64_t top, int64_t w, int64_t h) {
    for (int64_t y = std::max<int64_t>(top, 0); y < std::min(top + h, height); ++y) {
      for (int64_t x = std::max<int64_t>(left, 0); x < std::min(left + w, width); ++x)
        std::memset(At(x, y), 0, 4);
    }
  }
  PixelImage Snapshot() const {
    PixelImage image;
    image.width = static_cast<int32_t>(width);
    image.height = static_cast<int32_t>(height);
    image.pixels.reset(new uint8_t[static_cast<size_t>(width * height * 3) + 1]);
    RgbaOverWhite(rgba.data(), width * height, image.pixels.get());
    return image;
  }
};

// The frame-row order of an interlaced frame: four passes, every 8th row from 0, every 8th
// from 4, every 4th from 2, every 2nd from 1.
std::vector<int64_t> RowOrder(int64_t height, bool interlaced) {
  std::vector<int64_t> order;
  order.reserve(static_cast<size_t>(height));
  if (!interlaced) {
    for (int64_t y = 0; y < height; ++y) order.push_back(y);
    return order;
  }
  const int64_t start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (int64_t y = start[pass]; y < height; y += step[pass]) order.push_back(y);
  }
  return order;
}

class GifFrameReader {
 public:
  GifFrameReader(GifFileType* gif, const ImportReport& report, AnimationFrames& out)
      : gif_(gif), report_(report), out_(out) {}

  bool Refuse(const std::string& text) {
    TellPictureError(report_, "Not a valid GIF file: " + text);
    return false;
  }
  bool RefuseWithLibraryError() { return Refuse(GifErrorText(gif_->Error)); }

  // Reads records up to the end of the file, the frame limit or a fault after the first frame.
  bool Run(PictureRegion keep, int maxFrames, bool countFrames) {
    int64_t screenWidth = gif_->SWidth, screenHeight = gif_->SHeight;
    if (!CheckPictureSize(screenWidth, screenHeight, report_)) return false;
    canvas_.width = KeptColumns(screenWidth, keep);
    canvas_.height = KeptRows(screenHeight, keep);
    canvas_.rgba.assign(static_cast<size_t>(canvas_.width * canvas_.height * 4), 0);
    GraphicsControlBlock control = NoControl();
    for (;;) {
      GifRecordType type = UNDEFINED_RECORD_TYPE;
      if (DGifGetRecordType(gif_, &type) == GIF_ERROR) return FaultAfterFrames();
      if (type == TERMINATE_RECORD_TYPE) break;
      if (type == EXTENSION_RECORD_TYPE) {
        if (!ReadExtension(control)) return FaultAfterFrames();
        continue;
      }
      if (type != IMAGE_DESC_RECORD_TYPE) return FaultAfterFrames();
      if (DGifGetImageDesc(gif_) == GIF_ERROR) return FaultAfterFrames();
      ++out_.frameCount;
      const bool wanted = static_cast<int>(out_.frames.size()) < maxFrames;
      if (wanted) {
        const bool last = static_cast<int>(out_.frames.size()) + 1 == maxFrames;
        if (!ReadFrame(control, last)) return FaultAfterFrames();
        if (last && !countFrames) break;
      } else if (!SkipFrame() || out_.frameCount >= kMaxCountedFrames) {
        break;  // a fault while only counting: the frames wanted are all read
      }
      control = NoControl();
    }
    if (out_.frames.empty()) return Refuse("it holds no picture");
    return true;
  }

 private:
  static GraphicsControlBlock NoControl() {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    return control;
  }

  // A file that breaks off keeps the frames before the break, as viewers show them.
  bool FaultAfterFrames() { return out_.frames.empty() ? RefuseWithLibraryError() : true; }

  bool ReadExtension(GraphicsControlBlock& control) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) return false;
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
      DGifExtensionToGCB(block[0], block + 1, &control);
    }
    while (block != nullptr) {
      if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) return false;
    }
    return true;
  }

  bool SkipFrame() {
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif_, &codeSize, &block) == GIF_ERROR) return false;
    while (block != nullptr) {
      if (DGifGetCodeNext(gif_, &block) == GIF_ERROR) return false;
    }
    return true;
  }

  bool ReadFrame(const GraphicsControlBlock& control, bool last) {
    const GifImageDesc& desc = gif_->Image;
    const ColorMapObject* colours = desc.ColorMap != nullptr ? desc.ColorMap : gif_->SColorMap;
    if (colours == nullptr) {
      gif_->Error = D_GIF_ERR_NO_COLOR_MAP;
      return false;
    }
    const int64_t width = desc.Width, height = desc.Height;
    if (!CheckPictureSize(width, height, report_)) return false;
    decoded_ += width * height;
    if (decoded_ > kMaxDecodedPixels && !out_.frames.empty()) return false;
    std::vector<uint8_t> saved;
    if (control.DisposalMode == DISPOSE_PREVIOUS) saved = canvas_.rgba;

    std::vector<GifPixelType> line(static_cast<size_t>(width) + 1);
    // Only the last wanted frame may stop at its last kept row; the others are read whole so
    // that the next frame can be reached.
    int64_t keptLeft = 0;
    for (int64_t y = desc.Top; y < std::min<int64_t>(desc.Top + height, canvas_.height); ++y)
      ++keptLeft;
    for (const int64_t frameRow : RowOrder(height, desc.Interlace)) {
      if (last && keptLeft == 0) break;
      if (DGifGetLine(gif_, line.data(), static_cast<int>(width)) == GIF_ERROR) return false;
      const int64_t y = desc.Top + frameRow;
      if (y >= canvas_.height) continue;
      --keptLeft;
      for (int64_t fx = 0; fx < width; ++fx) {
        const int64_t x = desc.Left + fx;
        if (x >= canvas_.width) break;
        const int index = line[static_cast<size_t>(fx)];
        if (index == control.TransparentColor || index >= colours->ColorCount) continue;
        uint8_t* p = canvas_.At(x, y);
        const GifColorType& c = colours->Colors[index];
        p[0] = c.Red, p[1] = c.Green, p[2] = c.Blue, p[3] = 255;
      }
    }
    out_.frames.push_back(canvas_.Snapshot());
    out_.delays.push_back(control.DelayTime * 10);
    if (control.DisposalMode == DISPOSE_BACKGROUND)
      canvas_.Clear(desc.Left, desc.Top, width, height);
    if (control.DisposalMode == DISPOSE_PREVIOUS) canvas_.rgba = std::move(saved);
    return true;
  }

  GifFileType* gif_;
  const ImportReport& report_;
  AnimationFrames& out_;
  Canvas canvas_;
  int64_t decoded_ = 0;
};

}  // namespace

bool ReadGifFrames(const std::string& nativePath, AnimationFrames& animation,
                   const ImportReport& report, PictureRegion keep, int maxFrames,
                   bool countFrames) {
  animation = AnimationFrames{};
  int error = 0;
  GifHandle gif(DGifOpenFileName(nativePath.c_str(), &error));
  if (!gif) {
    if (error == D_GIF_ERR_OPEN_FAILED) {
      TellPictureError(report, "Can't open file for reading :\n" + nativePath);
    } else {
      TellPictureError(report, "Not a valid GIF file: " + GifErrorText(error));
    }
    return false;
  }
  GifFrameReader reader(gif.get(), report, animation);
  if (!reader.Run(keep, std::max(maxFrames, 1), countFrames)) {
    animation = AnimationFrames{};
    return false;
  }
  return true;
}

bool ReadGifFile(const std::string& nativePath, PixelImage& image, const ImportReport& report,
                 PictureRegion keep) {
  image = PixelImage{};
  AnimationFrames animation;
  if (!ReadGifFrames(nativePath, animation, report, keep, 1, false)) return false;
  image = std::move(animation.frames.front());
  return true;
}

}  // namespace vellumor
