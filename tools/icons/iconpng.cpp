// vellumor-icons: the program's icon for the desktop's icon theme, as PNG files.
//
//   vellumor-icons OUTPUT_FOLDER
//
// Writes OUTPUT_FOLDER/<n>x<n>/apps/vellumor.png for n = 16, 22, 24, 32, 48, 64, 128 and 256:
// the skin's tray icon (a lit arrow of LEDs on a dark rounded board) drawn afresh at each size
// with skingen's canvas, so large sizes stay sharp instead of being blown up from 32 pixels.
// The corners outside the rounded board are transparent: the icon is drawn once on black and
// once on white, and the difference gives each pixel's coverage.
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Canvas.h"
#include "ui/SkinPalette.h"

namespace {

using skingen::Canvas;
using vellumor::skin::Rgb;

Canvas DrawIcon(int size, Rgb backdrop) {
  Canvas c(size, size, backdrop);
  c.RoundRect(0, 0, size, size, size / 5, Rgb{40, 12, 18});
  // The small sizes keep the tray icon's three-LED arrow; larger ones its five-LED arrow.
  const int n = size >= 32 ? 5 : 3;
  const char* pattern5[5] = {"..#..", "...#.", "#####", "...#.", "..#.."};
  const char* pattern3[3] = {".#.", "###", ".#."};
  const int pitch = size / (n + 1);
  // Radii in half pixels: the tray icon's touching LEDs at small sizes, a gap between them where
  // there is room for one.
  const int r2 = size >= 48 ? pitch * 4 / 5 : std::max(3, pitch);
  const Rgb off{58, 22, 28};
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const bool on = (n == 5 ? pattern5[j][i] : pattern3[j][i]) == '#';
      const int cx2 = ((size - pitch * (n - 1)) / 2 + i * pitch) * 2;
      const int cy2 = ((size - pitch * (n - 1)) / 2 + j * pitch) * 2;
      if (on) c.Glow(cx2, cy2, r2 * 2, vellumor::skin::kAccent, 110);
      c.Disc(cx2, cy2, r2, on ? vellumor::skin::kAccent : off);
    }
  }
  return c;
}

bool WritePng(const std::string& path, int size) {
  const Canvas black = DrawIcon(size, Rgb{0, 0, 0});
  const Canvas white = DrawIcon(size, Rgb{255, 255, 255});
  std::vector<png_byte> rgba(static_cast<size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const Rgb b = black.At(x, y);
      const Rgb w = white.At(x, y);
      // On black a pixel is alpha * colour; on white alpha * colour + (1 - alpha) * 255.
      const int spread = (int(w.r) - b.r + int(w.g) - b.g + int(w.b) - b.b) / 3;
      const int alpha = std::clamp(255 - spread, 0, 255);
      png_byte* p = &rgba[(static_cast<size_t>(y) * size + x) * 4];
      const auto unmix = [alpha](int value) {
        return static_cast<png_byte>(alpha == 0 ? 0 : std::clamp(value * 255 / alpha, 0, 255));
      };
      p[0] = unmix(b.r);
      p[1] = unmix(b.g);
      p[2] = unmix(b.b);
      p[3] = static_cast<png_byte>(alpha);
    }
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  volatile bool ok = png != nullptr && info != nullptr;
  if (ok && setjmp(png_jmpbuf(png)) != 0) ok = false;
  if (ok) {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < size; ++y) png_write_row(png, &rgba[static_cast<size_t>(y) * size * 4]);
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  if (std::fclose(file) != 0) ok = false;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vellumor-icons <output folder>\n");
    return 2;
  }
  int failures = 0;
  mkdir(argv[1], 0755);
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    std::string folder = std::string(argv[1]);
    for (const std::string& part :
         {std::to_string(size) + "x" + std::to_string(size), std::string("apps")}) {
      folder += "/" + part;
      mkdir(folder.c_str(), 0755);
    }
    const std::string path = folder + "/vellumor.png";
    if (!WritePng(path, size)) {
      std::fprintf(stderr, "vellumor-icons: cannot write %s\n", path.c_str());
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
