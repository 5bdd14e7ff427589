// GIF files written by the tests with giflib: a screen, a palette and frames with their
// placement, disposal, delay, transparency and interlacing. Free of other fixtures, so that the
// editor's tests can use it too.
#pragma once

#include <gif_lib.h>

#include <functional>
#include <string>
#include <vector>

namespace vellumor::testing {

struct GifFrame {
  int left = 0, top = 0, width = 0, height = 0;
  std::function<int(int x, int y)> index;  // palette index of each pixel, frame coordinates
  int disposal = DISPOSAL_UNSPECIFIED;
  int delayCentiseconds = 10;
  int transparentIndex = NO_TRANSPARENT_COLOR;
  bool interlaced = false;
};

// `palette` holds up to 256 colours; the rest of the 256 entries are white.
inline std::string MakeGif(int width, int height, const std::vector<GifColorType>& palette,
                           const std::vector<GifFrame>& frames) {
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(
      &out,
      [](GifFileType* g, const GifByteType* data, int length) {
        static_cast<std::string*>(g->UserData)
            ->append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
        return length;
      },
      &error);
  EGifSetGifVersion(gif, true);
  std::vector<GifColorType> colours(256, GifColorType{255, 255, 255});
  for (size_t i = 0; i < palette.size() && i < colours.size(); ++i) colours[i] = palette[i];
  ColorMapObject* map = GifMakeMapObject(256, colours.data());
  EGifPutScreenDesc(gif, width, height, 8, 0, map);
  for (const GifFrame& f : frames) {
    GraphicsControlBlock control{};
    control.DisposalMode = f.disposal;
    control.DelayTime = f.delayCentiseconds;
    control.TransparentColor = f.transparentIndex;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
    EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, nullptr);
    std::vector<int> order;
    if (f.interlaced) {
      const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < f.height; y += step[pass]) order.push_back(y);
    } else {
      for (int y = 0; y < f.height; ++y) order.push_back(y);
    }
    std::vector<GifPixelType> line(static_cast<size_t>(f.width));
    for (int y : order) {
      for (int x = 0; x < f.width; ++x)
        line[static_cast<size_t>(x)] = static_cast<GifPixelType>(f.index(x, y));
      EGifPutLine(gif, line.data(), f.width);
    }
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

}  // namespace vellumor::testing
