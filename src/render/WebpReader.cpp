// The WebP reader: libwebp. A still picture is decoded cropped to the kept region, which the
// decoder stops after; an animation goes through libwebp's animation decoder, which composes
// each frame (blending and disposal) on the whole canvas.
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "render/PictureAnimation.h"
#include "render/ReaderSupport.h"

namespace vellumor {

namespace {

// WebP is decoded from memory; a file larger than this is no picture for a 21 x 7 board.
constexpr long kMaxWebpFileSize = 256L << 20;
constexpr int64_t kMaxAnimationPixels = int64_t{1} << 25;

bool ReadWholeFile(const std::string& nativePath, std::vector<uint8_t>& bytes,
                   const ImportReport& report) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(nativePath.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) {
    TellPictureError(report, "Can't open file for reading :\n" + nativePath);
    return false;
  }
  if (std::fseek(file.get(), 0, SEEK_END) != 0) {
    TellPictureError(report, "Read Error!");
    return false;
  }
  const long size = std::ftell(file.get());
  if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) {
    TellPictureError(report, "Read Error!");
    return false;
  }
  if (size > kMaxWebpFileSize) {
    TellPictureError(report, "Picture file too large: " + std::to_string(size) + " bytes");
    return false;
  }
  bytes.resize(static_cast<size_t>(size));
  if (size > 0 && std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
    TellPictureError(report, "Read Error!");
    return false;
  }
  return true;
}

PixelImage KeptRegion(const uint8_t* rgba, int64_t stride, int64_t columns, int64_t rows) {
  PixelImage image;
  image.width = static_cast<int32_t>(columns);
  image.height = static_cast<int32_t>(rows);
  image.pixels.reset(new uint8_t[static_cast<size_t>(columns * rows * 3) + 1]);
  for (int64_t y = 0; y < rows; ++y) {
    RgbaOverWhite(rgba + y * stride, columns,
                  image.pixels.get() + static_cast<size_t>(y * columns * 3));
  }
  return image;
}

bool DecodeStill(const std::vector<uint8_t>& bytes, const WebPBitstreamFeatures& features,
                 AnimationFrames& out, const ImportReport& report, PictureRegion keep) {
  const int64_t columns = KeptColumns(features.width, keep);
  const int64_t rows = KeptRows(features.height, keep);
  out.frameCount = 1;
  out.delays.push_back(0);
  if (columns == 0 || rows == 0) {
    out.frames.push_back(PixelImage{});
    return true;
  }
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return false;
  // The crop reaches one macroblock beyond the kept region: at a crop's edge the chroma
  // upsampling has no neighbour to blend with, which would change the kept edge pixels.
  const auto widened = [](int64_t kept, int64_t size) {
    return std::min<int64_t>(size, (kept + 15) / 16 * 16 + 16);
  };
  config.options.use_cropping = 1;
  config.options.crop_left = 0;
  config.options.crop_top = 0;
  config.options.crop_width = static_cast<int>(widened(columns, features.width));
  config.options.crop_height = static_cast<int>(widened(rows, features.height));
  config.output.colorspace = MODE_RGBA;
  const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
  if (status != VP8_STATUS_OK) {
    WebPFreeDecBuffer(&config.output);
    TellPictureError(report,
                     "Not a valid WebP file (decoder status " + std::to_string(status) + ")");
    return false;
  }
  const WebPRGBABuffer& rgba = config.output.u.RGBA;
  out.frames.push_back(KeptRegion(rgba.rgba, rgba.stride, columns, rows));
  WebPFreeDecBuffer(&config.output);
  return true;
}

struct AnimDecoderDeleter {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

bool DecodeAnimation(const std::vector<uint8_t>& bytes, AnimationFrames& out,
                     const ImportReport& report, PictureRegion keep, int maxFrames) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return false;
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData data{bytes.data(), bytes.size()};
  std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder(WebPAnimDecoderNew(&data, &options));
  WebPAnimInfo info;
  if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info)) {
    TellPictureError(report, "Not a valid WebP file: its animation cannot be read");
    return false;
  }
  out.frameCount = static_cast<int32_t>(std::min<uint32_t>(info.frame_count, kMaxCountedFrames));
  const int64_t columns = KeptColumns(info.canvas_width, keep);
  const int64_t rows = KeptRows(info.canvas_height, keep);
  int previous = 0;
  while (static_cast<int>(out.frames.size()) < maxFrames &&
         WebPAnimDecoderHasMoreFrames(decoder.get())) {
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp)) break;
    out.frames.push_back(KeptRegion(canvas, int64_t{info.canvas_width} * 4, columns, rows));
    out.delays.push_back(timestamp - previous);
    previous = timestamp;
  }
  if (out.frames.empty()) {
    TellPictureError(report, "Not a valid WebP file: its first frame cannot be decoded");
    return false;
  }
  return true;
}

}  // namespace

bool ReadWebpFrames(const std::string& nativePath, AnimationFrames& animation,
                    const ImportReport& report, PictureRegion keep, int maxFrames) {
  animation = AnimationFrames{};
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(nativePath, bytes, report)) return false;
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) {
    TellPictureError(report, "Not a valid WebP file");
    return false;
  }
  if (!CheckPictureSize(features.width, features.height, report)) return false;
  // The animation decoder holds two whole canvases, four bytes a pixel.
  if (features.has_animation && int64_t{features.width} * features.height > kMaxAnimationPixels) {
    TellPictureError(report, "Animation too large: " + std::to_string(features.width) + " x " +
                                 std::to_string(features.height) + " pixels (at most " +
                                 std::to_string(kMaxAnimationPixels / 1000000) + " million)");
    return false;
  }
  const bool read = features.has_animation
                        ? DecodeAnimation(bytes, animation, report, keep, std::max(maxFrames, 1))
                        : DecodeStill(bytes, features, animation, report, keep);
  if (!read) animation = AnimationFrames{};
  return read;
}

bool ReadWebpFile(const std::string& nativePath, PixelImage& image, const ImportReport& report,
                  PictureRegion keep) {
  image = PixelImage{};
  AnimationFrames animation;
  if (!ReadWebpFrames(nativePath, animation, report, keep, 1)) return false;
  image = std::move(animation.frames.front());
  return true;
}

}  // namespace vellumor
