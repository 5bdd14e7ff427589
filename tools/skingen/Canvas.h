// A small RGB raster with the few drawing operations the skin needs, all in integer arithmetic
// (edges are smoothed by counting 4 x 4 samples per pixel), and the 24-bit BMP writer. Nothing
// here depends on the machine: the same program writes the same bytes everywhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/SkinPalette.h"

namespace skingen {

using vellumor::skin::Rgb;

Rgb Mix(Rgb a, Rgb b, int alpha);  // alpha 0..255 of b over a
Rgb Lighter(Rgb c, int amount);    // amount 0..255 towards white
Rgb Darker(Rgb c, int amount);     // amount 0..255 towards black

class Canvas {
 public:
  Canvas(int width, int height, Rgb fill);

  int Width() const { return width_; }
  int Height() const { return height_; }
  Rgb At(int x, int y) const { return pixels_[size_t(y) * size_t(width_) + size_t(x)]; }

  void Plot(int x, int y, Rgb c, int alpha = 255);
  void FillRect(int x, int y, int w, int h, Rgb c, int alpha = 255);
  void FrameRect(int x, int y, int w, int h, Rgb c, int alpha = 255);
  void GradientRect(int x, int y, int w, int h, Rgb top, Rgb bottom);
  // Rounded rectangle with smoothed corners; radius in pixels.
  void RoundRect(int x, int y, int w, int h, int radius, Rgb c, int alpha = 255);
  // A rounded panel: an outline of `edge` around a body of `fill`.
  void Panel(int x, int y, int w, int h, int radius, Rgb fill, Rgb edge);
  // A vertical gradient panel.
  void GradientPanel(int x, int y, int w, int h, int radius, Rgb top, Rgb bottom, Rgb edge);
  // A light box sunk into the surface: darker line above and left, lighter below and right.
  void InsetBox(int x, int y, int w, int h, Rgb fill);
  // A disc centred on (cx2 / 2, cy2 / 2) (half-pixel units) of radius r2 / 2.
  void Disc(int cx2, int cy2, int r2, Rgb c, int alpha = 255);
  // A soft glow: alpha falls from `alpha` at the centre to 0 at radius r2 / 2.
  void Glow(int cx2, int cy2, int r2, Rgb c, int alpha);
  void HLine(int x, int y, int w, Rgb c, int alpha = 255) { FillRect(x, y, w, 1, c, alpha); }
  void VLine(int x, int y, int h, Rgb c, int alpha = 255) { FillRect(x, y, 1, h, c, alpha); }
  void DashedFrame(int x, int y, int w, int h, Rgb c, int alpha);

  // Pixel-font text; scale repeats each font pixel. Returns the width drawn.
  int Text(int x, int y, std::string_view text, Rgb c, int scale = 1, int alpha = 255);
  static int TextWidth(std::string_view text, int scale = 1);
  int TextCentered(int cx, int y, std::string_view text, Rgb c, int scale = 1, int alpha = 255);
  // Text as LED dots: each font pixel a disc of `pitch` pixels, unlit pixels as dim dots.
  void DotText(int x, int y, std::string_view text, int pitch, Rgb lit, Rgb unlit, bool glow);
  static int DotTextWidth(std::string_view text, int pitch);

  // A small bitmap given as rows of '#' (drawn in c) and '.' (left alone).
  void Pattern(int x, int y, const std::vector<std::string>& rows, Rgb c, int alpha = 255);

  void Blit(const Canvas& source, int x, int y);

  // The picture as an uncompressed 24-bit bottom-up BMP.
  std::string Bmp() const;

 private:
  int width_, height_;
  std::vector<Rgb> pixels_;
};

}  // namespace skingen
