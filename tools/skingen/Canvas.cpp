#include "Canvas.h"

#include <algorithm>

#include "PixelFont.h"

namespace skingen {

Rgb Mix(Rgb a, Rgb b, int alpha) {
  alpha = std::clamp(alpha, 0, 255);
  auto mix = [alpha](int x, int y) { return uint8_t((x * (255 - alpha) + y * alpha + 127) / 255); };
  return Rgb{mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}
Rgb Lighter(Rgb c, int amount) { return Mix(c, Rgb{255, 255, 255}, amount); }
Rgb Darker(Rgb c, int amount) { return Mix(c, Rgb{0, 0, 0}, amount); }

Canvas::Canvas(int width, int height, Rgb fill)
    : width_(width), height_(height), pixels_(size_t(width) * size_t(height), fill) {}

void Canvas::Plot(int x, int y, Rgb c, int alpha) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || alpha <= 0) return;
  Rgb& p = pixels_[size_t(y) * size_t(width_) + size_t(x)];
  p = alpha >= 255 ? c : Mix(p, c, alpha);
}

void Canvas::FillRect(int x, int y, int w, int h, Rgb c, int alpha) {
  for (int j = y; j < y + h; ++j) {
    for (int i = x; i < x + w; ++i) Plot(i, j, c, alpha);
  }
}

void Canvas::FrameRect(int x, int y, int w, int h, Rgb c, int alpha) {
  HLine(x, y, w, c, alpha);
  HLine(x, y + h - 1, w, c, alpha);
  VLine(x, y + 1, h - 2, c, alpha);
  VLine(x + w - 1, y + 1, h - 2, c, alpha);
}

void Canvas::GradientRect(int x, int y, int w, int h, Rgb top, Rgb bottom) {
  for (int j = 0; j < h; ++j) {
    const int t = h > 1 ? j * 255 / (h - 1) : 0;
    HLine(x, y + j, w, Mix(top, bottom, t));
  }
}

namespace {

// Samples (in eighths of a pixel) inside the rounded rectangle, 0..16 per pixel.
int RoundRectCoverage(int px, int py, int x, int y, int w, int h, int r) {
  const int left = x * 8, top = y * 8, right = (x + w) * 8, bottom = (y + h) * 8, rr = r * 8;
  int inside = 0;
  for (int sj = 0; sj < 4; ++sj) {
    for (int si = 0; si < 4; ++si) {
      const int sx = px * 8 + 1 + 2 * si, sy = py * 8 + 1 + 2 * sj;
      if (sx < left || sx >= right || sy < top || sy >= bottom) continue;
      const int cx = std::clamp(sx, left + rr, right - rr);
      const int cy = std::clamp(sy, top + rr, bottom - rr);
      const int dx = sx - cx, dy = sy - cy;
      if (dx * dx + dy * dy <= rr * rr) ++inside;
    }
  }
  return inside;
}

int ISqrt(int v) {
  int r = 0;
  while ((r + 1) * (r + 1) <= v) ++r;
  return r;
}

}  // namespace

void Canvas::RoundRect(int x, int y, int w, int h, int radius, Rgb c, int alpha) {
  for (int j = y; j < y + h; ++j) {
    for (int i = x; i < x + w; ++i) {
      const int coverage = RoundRectCoverage(i, j, x, y, w, h, radius);
      if (coverage > 0) Plot(i, j, c, alpha * coverage / 16);
    }
  }
}

void Canvas::Panel(int x, int y, int w, int h, int radius, Rgb fill, Rgb edge) {
  RoundRect(x, y, w, h, radius, edge);
  RoundRect(x + 1, y + 1, w - 2, h - 2, std::max(radius - 1, 0), fill);
}

void Canvas::GradientPanel(int x, int y, int w, int h, int radius, Rgb top, Rgb bottom, Rgb edge) {
  RoundRect(x, y, w, h, radius, edge);
  for (int j = y + 1; j < y + h - 1; ++j) {
    const int t = h > 3 ? (j - y - 1) * 255 / (h - 3) : 0;
    const Rgb c = Mix(top, bottom, t);
    for (int i = x + 1; i < x + w - 1; ++i) {
      const int coverage =
          RoundRectCoverage(i, j, x + 1, y + 1, w - 2, h - 2, std::max(radius - 1, 0));
      if (coverage > 0) Plot(i, j, c, 255 * coverage / 16);
    }
  }
}

void Canvas::InsetBox(int x, int y, int w, int h, Rgb fill) {
  HLine(x - 1, y - 1, w + 2, Rgb{0, 0, 0}, 150);
  VLine(x - 1, y, h + 1, Rgb{0, 0, 0}, 150);
  HLine(x, y + h, w + 1, Rgb{255, 255, 255}, 40);
  VLine(x + w, y, h, Rgb{255, 255, 255}, 40);
  FillRect(x, y, w, h, fill);
  HLine(x, y, w, Darker(fill, 40));  // a hint of depth along the top
}

void Canvas::Disc(int cx2, int cy2, int r2, Rgb c, int alpha) {
  const int r8 = r2 * 4;  // radius in eighths
  const int cx8 = cx2 * 4, cy8 = cy2 * 4;
  for (int j = (cy2 - r2) / 2 - 1; j <= (cy2 + r2) / 2 + 1; ++j) {
    for (int i = (cx2 - r2) / 2 - 1; i <= (cx2 + r2) / 2 + 1; ++i) {
      int inside = 0;
      for (int sj = 0; sj < 4; ++sj) {
        for (int si = 0; si < 4; ++si) {
          const int dx = i * 8 + 1 + 2 * si - cx8, dy = j * 8 + 1 + 2 * sj - cy8;
          if (dx * dx + dy * dy <= r8 * r8) ++inside;
        }
      }
      if (inside > 0) Plot(i, j, c, alpha * inside / 16);
    }
  }
}

void Canvas::Glow(int cx2, int cy2, int r2, Rgb c, int alpha) {
  for (int j = (cy2 - r2) / 2 - 1; j <= (cy2 + r2) / 2 + 1; ++j) {
    for (int i = (cx2 - r2) / 2 - 1; i <= (cx2 + r2) / 2 + 1; ++i) {
      const int dx = i * 2 + 1 - cx2, dy = j * 2 + 1 - cy2;
      const int d = ISqrt(dx * dx + dy * dy);
      if (d >= r2) continue;
      const int falloff = (r2 - d) * (r2 - d) * 255 / (r2 * r2);  // quadratic: soft edge
      Plot(i, j, c, alpha * falloff / 255);
    }
  }
}

void Canvas::DashedFrame(int x, int y, int w, int h, Rgb c, int alpha) {
  for (int i = 0; i < w; ++i) {
    if ((i / 3) % 2 == 0) {
      Plot(x + i, y, c, alpha);
      Plot(x + i, y + h - 1, c, alpha);
    }
  }
  for (int j = 0; j < h; ++j) {
    if ((j / 3) % 2 == 0) {
      Plot(x, y + j, c, alpha);
      Plot(x + w - 1, y + j, c, alpha);
    }
  }
}

int Canvas::TextWidth(std::string_view text, int scale) {
  int width = 0;
  for (char ch : text) width += (GlyphWidth(*FindGlyph(ch)) + 1) * scale;
  return text.empty() ? 0 : width - scale;
}

int Canvas::Text(int x, int y, std::string_view text, Rgb c, int scale, int alpha) {
  int pen = x;
  for (char ch : text) {
    const Glyph& g = *FindGlyph(ch);
    const int gw = GlyphWidth(g);
    for (int row = 0; row < 7; ++row) {
      for (int col = 0; col < gw; ++col) {
        if (g.rows[row][col] == '#')
          FillRect(pen + col * scale, y + row * scale, scale, scale, c, alpha);
      }
    }
    pen += (gw + 1) * scale;
  }
  return pen - x - scale;
}

int Canvas::TextCentered(int cx, int y, std::string_view text, Rgb c, int scale, int alpha) {
  const int w = TextWidth(text, scale);
  return Text(cx - w / 2, y, text, c, scale, alpha);
}

int Canvas::DotTextWidth(std::string_view text, int pitch) { return TextWidth(text, 1) * pitch; }

void Canvas::DotText(int x, int y, std::string_view text, int pitch, Rgb lit, Rgb unlit,
                     bool glow) {
  int pen = x;
  const int r2 = pitch * 2 * 38 / 100;  // dot radius: 38 % of the pitch, in half pixels
  for (size_t k = 0; k < text.size(); ++k) {
    const Glyph& g = *FindGlyph(text[k]);
    const int gw = GlyphWidth(g) + (k + 1 < text.size() ? 1 : 0);
    for (int row = 0; row < 7; ++row) {
      for (int col = 0; col < gw; ++col) {
        const bool on = col < GlyphWidth(g) && g.rows[row][col] == '#';
        const int cx2 = (pen + col * pitch) * 2 + pitch, cy2 = (y + row * pitch) * 2 + pitch;
        if (on && glow) Glow(cx2, cy2, pitch * 2, lit, 90);
        Disc(cx2, cy2, r2, on ? lit : unlit);
      }
    }
    pen += gw * pitch;
  }
}

void Canvas::Pattern(int x, int y, const std::vector<std::string>& rows, Rgb c, int alpha) {
  for (size_t j = 0; j < rows.size(); ++j) {
    for (size_t i = 0; i < rows[j].size(); ++i) {
      if (rows[j][i] == '#') Plot(x + int(i), y + int(j), c, alpha);
    }
  }
}

void Canvas::Blit(const Canvas& source, int x, int y) {
  for (int j = 0; j < source.height_; ++j) {
    for (int i = 0; i < source.width_; ++i) Plot(x + i, y + j, source.At(i, j));
  }
}

std::string Canvas::Bmp() const {
  const int stride = (width_ * 3 + 3) & ~3;
  const uint32_t dataSize = uint32_t(stride) * uint32_t(height_);
  std::string out;
  out.reserve(54 + dataSize);
  auto u16 = [&out](uint32_t v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  out += "BM";
  u32(54 + dataSize);
  u32(0);
  u32(54);  // file header
  u32(40);
  u32(uint32_t(width_));
  u32(uint32_t(height_));  // BITMAPINFOHEADER, bottom-up
  u16(1);
  u16(24);
  u32(0);
  u32(dataSize);
  u32(2835);
  u32(2835);
  u32(0);
  u32(0);
  for (int y = height_ - 1; y >= 0; --y) {
    for (int x = 0; x < width_; ++x) {
      const Rgb p = At(x, y);
      out += char(p.b);
      out += char(p.g);
      out += char(p.r);
    }
    out.append(size_t(stride - width_ * 3), '\0');
  }
  return out;
}

}  // namespace skingen
