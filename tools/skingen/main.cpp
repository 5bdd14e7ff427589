// skingen: draws the skin of the main window, its popups, the About card and the icons, and
// writes them as uncompressed 24-bit BMP files into the folder given on the command line.
//
// Everything is drawn with our own pixel font and integer arithmetic, so the output is the same
// bytes on every machine. The geometry is the program's own (ui/SkinGeometry.h): every image is
// exactly the size of the control that shows it, and what lies under an edit field or an
// indicator is drawn where that control sits.
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Canvas.h"
#include "ui/SkinGeometry.h"

namespace skingen {
namespace {

namespace pal = vellumor::skin;
namespace geo = vellumor::skin;

constexpr Rgb kToolbar{30, 32, 38};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kLedOff{58, 22, 28};

// ---- shared pieces ---------------------------------------------------------------------------

using Rows = std::vector<std::string>;

const Rows kArrowUp = {"....#....", "...###...", "..#####..", ".#######.", "#########",
                       "...###...", "...###...", "...###...", "...###..."};

Rows Rotate(const Rows& r) {  // a quarter turn clockwise
  Rows out(r[0].size(), std::string(r.size(), '.'));
  for (size_t y = 0; y < r.size(); ++y) {
    for (size_t x = 0; x < r[y].size(); ++x) out[x][r.size() - 1 - y] = r[y][x];
  }
  return out;
}

Rows DirectionGlyph(int d) {  // UP, DOWN, LEFT, RIGHT, STABLE
  const Rows right = Rotate(kArrowUp);
  const Rows down = Rotate(right);
  const Rows left = Rotate(down);
  switch (d) {
    case 0:
      return kArrowUp;
    case 1:
      return down;
    case 2:
      return left;
    case 3:
      return right;
    default:
      return {".........", ".........", "..##.##..", "..##.##..", "..##.##..",
              "..##.##..", "..##.##..", ".........", "........."};  // hold
  }
}

void Save(const std::string& folder, const std::string& name, const Canvas& c, int& failures) {
  std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
  const std::string bytes = c.Bmp();
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "skingen: cannot write %s/%s\n", folder.c_str(), name.c_str());
    ++failures;
  }
}

Canvas Crop(const Canvas& from, int x, int y, int w, int h) {
  Canvas out(w, h, kBlack);
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) out.Plot(i, j, from.At(x + i, y + j));
  }
  return out;
}

Canvas Crop(const Canvas& from, const geo::Box& box) {
  return Crop(from, box.x, box.y, box.width, box.height);
}

// A small picture symbol: a frame with a mountain and a sun.
void PictureSymbol(Canvas& c, int x, int y, Rgb ink, Rgb sun) {
  c.FrameRect(x, y, 13, 10, ink);
  c.Pattern(x + 1, y + 1,
            {"...........", "........##.", "...#....##.", "..###......", ".#####.#...",
             "#######.##.", "###########", "###########"},
            ink, 200);
  c.Plot(x + 9, y + 2, sun);
  c.Plot(x + 10, y + 2, sun);
  c.Plot(x + 9, y + 3, sun);
  c.Plot(x + 10, y + 3, sun);
}

// ---- the title bar -----------------------------------------------------------------------------

void DrawTitleBar(Canvas& c) {
  constexpr geo::Box bar = geo::kTitleBar;
  c.GradientRect(bar.x, bar.y, bar.width, bar.height, Rgb{34, 36, 43}, pal::kBodyDeep);
  c.HLine(0, bar.height - 1, bar.width, pal::kAccent);
  c.HLine(0, 0, bar.width, Rgb{60, 63, 72});
  // The mark: a 3 x 3 cluster of LEDs, the centre one dark.
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      const bool lit = !(i == 1 && j == 1);
      const int cx2 = (8 + i * 4) * 2 + 1, cy2 = (5 + j * 4) * 2 + 1;
      if (lit) c.Glow(cx2, cy2, 6, pal::kAccent, 80);
      c.Disc(cx2, cy2, 3, lit ? pal::kAccent : kLedOff);
    }
  }
  const int w = c.Text(26, 7, "VELLUMOR", pal::kText);
  c.Text(26 + w + 8, 7, "LED MESSAGE BOARD", pal::kTextDim);
}

Canvas TitleButton(const Canvas& titleBar, const geo::Box& box, bool exitButton, bool on) {
  Canvas b = Crop(titleBar, box);
  if (on) b.RoundRect(0, 2, 16, 16, 3, exitButton ? pal::kAccent : Rgb{70, 74, 86});
  const Rgb ink = on ? kWhite : pal::kTextDim;
  if (exitButton) {
    b.Pattern(4, 6, {"#.....#", ".#...#.", "..#.#..", "...#...", "..#.#..", ".#...#.", "#.....#"},
              ink);
    b.Pattern(5, 6, {"#.....#", ".#...#.", "..#.#..", "...#...", "..#.#..", ".#...#.", "#.....#"},
              ink, 110);
  } else {
    b.FillRect(4, 12, 8, 2, ink);
  }
  return b;
}

// ---- the main background -----------------------------------------------------------------------

// Centres of the columns of a text row, in window pixels, for the legend.
struct Column {
  int centre;
  const char* label;
};

Canvas Background() {
  Canvas c(geo::kWindow.width, geo::kWindow.height, pal::kBody);
  DrawTitleBar(c);
  // Toolbar and legend.
  c.FillRect(0, 21, 420, 62, kToolbar);
  c.HLine(0, 82, 420, kBlack, 120);
  c.Text(29, 25, "MESSAGE", pal::kTextDim);
  const Column legend[] = {{204, "DIRECTION"}, {254, "SPEED"}, {310, "SOUND"}, {369, "FLASH"}};
  for (const Column& col : legend) c.TextCentered(col.centre, 25, col.label, pal::kTextDim);
  // The dot display between the brightness and Send buttons.
  const int pitch = 6;
  c.Panel(253 - 75, 36, 150, 44, 5, Rgb{10, 10, 12}, Rgb{52, 55, 64});
  const std::string word = "LED";
  const int cols = 21, rows = 7;
  const int gx = 253 - cols * pitch / 2, gy = 36 + (44 - rows * pitch) / 2;
  Canvas scratch(21, 7, kBlack);
  scratch.Text(2, 0, word, kWhite);
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < cols; ++i) {
      const bool on = scratch.At(i, j).r > 128;
      const int cx2 = (gx + i * pitch) * 2 + pitch, cy2 = (gy + j * pitch) * 2 + pitch;
      if (on) c.Glow(cx2, cy2, pitch * 2, pal::kAccent, 70);
      c.Disc(cx2, cy2, 4, on ? pal::kAccent : Rgb{40, 18, 22});
    }
  }
  // Empty slots show as dashed outlines with their number.
  for (int k = 1; k <= geo::kRowCount; ++k) {
    const int y = geo::StripY(k);
    c.DashedFrame(4, y + 3, 412, 46, Rgb{80, 84, 96}, 110);
    c.Text(14, y + 14, std::to_string(k), Rgb{80, 84, 96}, 3);
    c.Text(40, y + 23, "EMPTY SLOT", Rgb{80, 84, 96});
  }
  c.TextCentered(210, 504, "PRESS + TO ADD A MESSAGE * DRAG A ROW ONTO ANOTHER TO SWAP",
                 Rgb{96, 100, 112});
  return c;
}

// ---- the toolbar buttons -----------------------------------------------------------------------

enum class Symbol { Add, Remove, Send, Brightness };

void DrawSun(Canvas& c, int cx, int cy, int level) {  // level 0..2
  const Rgb core = level == 0 ? Rgb{150, 110, 110} : level == 1 ? Rgb{235, 130, 120} : kWhite;
  const int alpha = level == 0 ? 90 : level == 1 ? 170 : 255;
  if (level == 2) c.Glow(cx * 2 + 1, cy * 2 + 1, 22, pal::kAccent, 160);
  c.Disc(cx * 2 + 1, cy * 2 + 1, 8, core);
  const int rays[8][2] = {{0, -7}, {5, -5}, {7, 0}, {5, 5}, {0, 7}, {-5, 5}, {-7, 0}, {-5, -5}};
  const int rayLength = level + 1;
  for (const auto& r : rays) {
    for (int t = 0; t < rayLength; ++t) {
      const int px = cx + r[0] + (r[0] > 0 ? t : r[0] < 0 ? -t : 0);
      const int py = cy + r[1] + (r[1] > 0 ? t : r[1] < 0 ? -t : 0);
      c.Plot(px, py, core, alpha);
    }
  }
}

Canvas BigButton(const Canvas& background, const geo::Box& box, Symbol symbol, bool on,
                 int level = 0) {
  Canvas b = Crop(background, box);
  const int shift = on ? 1 : 0;
  if (on) {
    b.GradientPanel(1, 1, 40, 44, 6, Rgb{22, 23, 28}, Rgb{40, 20, 26}, pal::kAccent);
    b.HLine(4, 2, 34, kBlack, 90);  // pressed in: a shadow under the top edge
  } else {
    b.GradientPanel(1, 1, 40, 44, 6, Rgb{60, 64, 75}, Rgb{36, 39, 46}, Rgb{74, 78, 90});
    b.HLine(5, 2, 32, kWhite, 40);  // a highlight along the top edge
  }
  const Rgb ink = on ? pal::kAccent : pal::kText;
  const int cx = 21 + shift, cy = 16 + shift;
  const char* label = "";
  switch (symbol) {
    case Symbol::Add:
      if (on) b.Glow(cx * 2 + 1, cy * 2 + 1, 20, pal::kAccent, 90);
      b.FillRect(cx - 7, cy - 1, 15, 3, ink);
      b.FillRect(cx - 1, cy - 7, 3, 15, ink);
      label = "ADD";
      break;
    case Symbol::Remove:
      if (on) b.Glow(cx * 2 + 1, cy * 2 + 1, 20, pal::kAccent, 90);
      b.FillRect(cx - 7, cy - 1, 15, 3, ink);
      label = "REMOVE";
      break;
    case Symbol::Send: {
      if (on) b.Glow(cx * 2 + 1, cy * 2 + 1, 22, pal::kAccent, 110);
      // An arrow on its way out: a shaft and a head.
      const Rgb arrow = on ? pal::kAccent : pal::kText;
      b.FillRect(cx - 9, cy - 1, 10, 3, arrow);
      b.Pattern(cx, cy - 6,
                {"#......", "##.....", "###....", "####...", "#####..", "######.", "#######",
                 "######.", "#####..", "####...", "###....", "##.....", "#......"},
                arrow);
      b.FillRect(cx - 13, cy - 1, 2, 3, arrow, 140);
      b.FillRect(cx - 16, cy - 1, 2, 3, arrow, 70);
      label = "SEND";
      break;
    }
    case Symbol::Brightness:
      DrawSun(b, cx, cy, level);
      label = level == 0 ? "LOW" : level == 1 ? "MID" : "HIGH";
      break;
  }
  b.TextCentered(21 + shift, 32 + shift, label, on ? kWhite : pal::kTextDim);
  if (symbol == Symbol::Brightness) {  // three level marks along the bottom
    for (int i = 0; i < 3; ++i)
      b.FillRect(12 + i * 7, 41, 5, 2, i <= level ? pal::kAccent : Rgb{70, 74, 86});
  }
  return b;
}

// ---- the Add menu ------------------------------------------------------------------------------

Canvas AddMenu(int highlight) {  // 0 none, 1 upper (text), 2 lower (bitmap)
  Canvas m(geo::kAddMenu.width, geo::kAddMenu.height, pal::kBodyDeep);
  m.FrameRect(0, 0, geo::kAddMenu.width, geo::kAddMenu.height, pal::kAccent);
  for (int half = 0; half < 2; ++half) {
    const int y = 1 + half * 18;
    const bool hl = highlight == half + 1;
    m.FillRect(1, y, 40, 18, hl ? pal::kAccent : Rgb{40, 43, 51});
    const Rgb ink = hl ? kWhite : pal::kText;
    if (half == 0) {
      m.Text(5, y + 6, "T", ink);
      m.Text(13, y + 6, "TEXT", ink);
    } else {
      PictureSymbol(m, 3, y + 4, ink, hl ? kWhite : pal::kAccent);
      m.Text(18, y + 6, "PIC", ink);
    }
  }
  m.HLine(1, 19, 40, pal::kAccent, 160);
  return m;
}

// ---- the row strips ----------------------------------------------------------------------------

struct Caption {
  int centre;
  const char* text;
  bool left;
};

Canvas Strip(bool bitmap, bool selected) {
  const int h = bitmap ? geo::kBitmapStripHeight : geo::kTextStripHeight;
  Canvas s(geo::kStripWidth, h, pal::kBody);
  const Rgb base = bitmap ? pal::kPanelBitmap : pal::kPanel;
  const Rgb top = selected ? Lighter(base, 30) : Lighter(base, 10);
  const Rgb bottom = selected ? Lighter(base, 12) : Darker(base, 30);
  s.GradientPanel(2, 5, 415, 46, 5, top, bottom, selected ? pal::kAccent : pal::kEdge);
  // The badge on the left tells the two kinds apart.
  const Rgb badge = selected ? pal::kAccent : (bitmap ? Rgb{70, 52, 80} : Rgb{56, 60, 70});
  s.RoundRect(6, 9, 18, 38, 3, badge);
  const Rgb badgeInk = selected ? kWhite : pal::kText;
  if (bitmap) {
    PictureSymbol(s, 8, 23, badgeInk, selected ? kWhite : pal::kAccent);
  } else {
    s.Text(10, 21, "T", badgeInk, 2);
  }
  // Kind of message, and a caption over each control.
  const Rgb captionInk = selected ? Lighter(pal::kTextDim, 80) : pal::kTextDim;
  static const Caption kBitmapCaptions[5] = {{29, "PICTURE MESSAGE", true},
                                             {204, "PICTURES", false},
                                             {263, "DIRECTION", false},
                                             {315, "SPEED", false},
                                             {371, "FLASH", false}};
  static const Caption kTextCaptions[5] = {{28, "TEXT MESSAGE", true},
                                           {203, "DIRECTION", false},
                                           {253, "SPEED", false},
                                           {309, "SOUND", false},
                                           {368, "FLASH", false}};
  const Caption* captions = bitmap ? kBitmapCaptions : kTextCaptions;
  // The inset boxes under the fields, where the fields sit in the strip.
  const auto field = [&s](const geo::RowSlot& slot) {
    s.InsetBox(slot.x - geo::kStripX, geo::kRowControlDy, slot.width, slot.height, pal::kFieldBase);
  };
  if (bitmap) {
    field(geo::kNameField);
  } else {
    field(geo::kTextField);
    field(geo::kTextSound);
  }
  for (int i = 0; i < 5; ++i) {
    const Caption& c = captions[i];
    const Rgb ink = i == 0 ? (selected ? kWhite : pal::kText) : captionInk;  // the kind stands out
    if (c.left) {
      s.Text(c.centre, 16, c.text, ink);
    } else {
      s.TextCentered(c.centre, 16, c.text, ink);
    }
  }
  if (selected) {
    s.Glow(4 * 2, 28 * 2, 14, pal::kAccent, 120);
    s.FillRect(2, 11, 2, 34, pal::kAccent);
  }
  return s;
}

// ---- row indicators ----------------------------------------------------------------------------

Canvas Chip(int w, int h, bool lit) {
  Canvas c(w, h, pal::kBodyDeep);
  c.FrameRect(0, 0, w, h, lit ? pal::kAccent : Rgb{72, 76, 88});
  c.GradientRect(1, 1, w - 2, h - 2, lit ? Rgb{70, 20, 30} : Rgb{46, 49, 58},
                 lit ? Rgb{40, 14, 20} : Rgb{26, 28, 34});
  return c;
}

Canvas Chip(const geo::RowSlot& slot, bool lit) { return Chip(slot.width, slot.height, lit); }

// Text and bitmap rows have indicators of one size each kind.
static_assert(geo::kTextDirection.width == geo::kBitmapDirection.width &&
              geo::kTextSpeed.width == geo::kBitmapSpeed.width &&
              geo::kTextFlash.height == geo::kBitmapFlash.height);

Canvas DirectionIndicator(int d) {
  Canvas c = Chip(geo::kTextDirection, false);
  c.Pattern(13, 3, DirectionGlyph(d), d == 4 ? pal::kText : pal::kAccent);
  return c;
}

Canvas SpeedIndicator(int step) {  // 1..8
  Canvas c = Chip(geo::kTextSpeed, false);
  for (int i = 0; i < 8; ++i) {
    const int bh = 3 + i;  // rising bars: later steps are faster
    const bool lit = i < step;
    c.FillRect(3 + i * 4, 12 - bh, 3, bh, lit ? pal::kAccent : Rgb{66, 70, 82});
  }
  return c;
}

Canvas FlashIndicator(bool on) {
  Canvas c = Chip(geo::kTextFlash, on);
  if (on) c.Glow(9 * 2, 8 * 2 + 1, 14, pal::kAccent, 200);
  c.Disc(9 * 2, 8 * 2 + 1, 7, on ? Rgb{255, 90, 100} : kLedOff);
  if (on) c.Disc(8 * 2, 7 * 2, 2, kWhite, 200);
  c.Text(17, 5, on ? "ON" : "OFF", on ? kWhite : pal::kTextDim);
  return c;
}

Canvas PictureListButton(bool on) {
  Canvas c = Chip(geo::kPictureButton, on);
  const int shift = on ? 1 : 0;
  PictureSymbol(c, 3 + shift, 2 + shift, on ? kWhite : pal::kText, pal::kAccent);
  c.Text(19 + shift, 4 + shift, "...", on ? kWhite : pal::kTextDim);  // opens the list
  return c;
}

// ---- the choosers ------------------------------------------------------------------------------

Canvas DirectionPopup(int band) {
  constexpr int w = geo::kDirectionPopupWidth, h = geo::kDirectionPopupHeight;
  Canvas c(w, h, pal::kBodyDeep);
  c.FrameRect(0, 0, w, h, pal::kAccent);
  for (int i = 1; i <= geo::kDirectionBands; ++i) {
    const int y = geo::BandTop(i, h, geo::kDirectionBands);
    const bool hl = i == band;
    if (hl)
      c.FillRect(1, y + 1, 36, 13, pal::kAccent);
    else if (i > 1)
      c.HLine(3, y, 32, Rgb{52, 55, 64});
    const Rows glyph = DirectionGlyph(i - 1);
    c.Pattern(3, y + 3, glyph, hl ? kWhite : pal::kAccent);
    const char* shortName[5] = {"UP", "DN", "LT", "RT", "--"};
    c.Text(hl ? 20 : 20, y + 4, shortName[i - 1], hl ? kWhite : pal::kText);
  }
  return c;
}

Canvas SpeedPopup(int band) {
  constexpr int w = geo::kSpeedPopupWidth, h = geo::kSpeedPopupHeight;
  Canvas c(w, h, pal::kBodyDeep);
  c.FrameRect(0, 0, w, h, pal::kAccent);
  for (int i = 1; i <= geo::kSpeedBands; ++i) {
    const int y = geo::BandTop(i, h, geo::kSpeedBands);
    const bool hl = i == band;
    if (hl)
      c.FillRect(1, y + 1, 9, 13, pal::kAccent);
    else if (i > 1)
      c.HLine(2, y, 7, Rgb{52, 55, 64});
    c.TextCentered(6, y + 4, std::to_string(i), hl ? kWhite : pal::kText);
  }
  return c;
}

// ---- the picture list popup --------------------------------------------------------------------

constexpr geo::Box kList = geo::kPictureList;

Canvas PictureListPopup() {
  Canvas c(kList.width, kList.height, pal::kBody);
  c.GradientPanel(0, 0, 300, 400, 6, Rgb{46, 42, 54}, Rgb{28, 28, 34}, pal::kAccent);
  c.FillRect(1, 1, 298, 11, pal::kAccent);  // a red title band
  c.RoundRect(1, 1, 298, 6, 5, pal::kAccent);
  c.Text(8, 3, "PICTURE LIST", kWhite);
  c.Text(300 - 8 - Canvas::TextWidth("12 PICTURES, ONE SCREEN EACH"), 3,
         "12 PICTURES, ONE SCREEN EACH", Rgb{255, 200, 205});
  c.Text(25, 17, "BMP, JPEG, PNG, GIF, WEBP", pal::kTextDim);  // every format read
  c.Text(173, 17, "SOUND (WAV)", pal::kTextDim);
  for (int j = 0; j < geo::kPictureLines; ++j) {
    const int y = geo::kPictureFieldY[j] - kList.y;
    if (j % 2 == 0) c.FillRect(4, y - 3, 292, 23, Rgb{255, 255, 255}, 8);
    c.TextCentered(13, y + 5, std::to_string(j + 1), pal::kText);
    for (const geo::PictureColumn& column : {geo::kPictureField, geo::kPictureSoundField}) {
      c.InsetBox(column.x - kList.x, y, column.width, column.height, pal::kFieldBase);
    }
    PictureSymbol(c, 155, y + 4, pal::kTextDim, pal::kAccent);
    c.Pattern(283, y + 4, {"..#..", ".##..", "###.#", "###..", "###.#", ".##..", "..#.."},
              pal::kTextDim);
  }
  c.Text(52, 378, "DOUBLE-CLICK A FIELD TO CHOOSE A FILE", pal::kTextDim);
  return c;
}

Canvas CloseButton(const Canvas& popup, bool on) {
  constexpr geo::Box box = geo::kPictureListClose;
  Canvas b = Crop(popup, box.x - kList.x, box.y - kList.y, box.width, box.height);
  const int shift = on ? 1 : 0;
  if (on) {
    b.GradientPanel(0, 0, 29, 27, 5, Rgb{120, 14, 30}, pal::kAccent, pal::kAccent);
  } else {
    b.GradientPanel(0, 0, 29, 27, 5, Rgb{66, 70, 82}, Rgb{40, 43, 51}, Rgb{90, 94, 108});
  }
  b.TextCentered(15 + shift, 10 + shift, "OK", on ? kWhite : pal::kText);
  return b;
}

// ---- the About card and the icons --------------------------------------------------------------

Canvas AboutBackground() {
  Canvas c(348, 245, pal::kBody);
  c.GradientRect(0, 0, 348, 245, Rgb{34, 36, 43}, pal::kBodyDeep);
  c.FrameRect(0, 0, 348, 245, Rgb{58, 62, 72});
  const int pitch = 5;
  const int w = Canvas::DotTextWidth("VELLUMOR", pitch);
  c.Panel((348 - w) / 2 - 10, 18, w + 20, 7 * pitch + 20, 6, Rgb{10, 10, 12}, Rgb{52, 55, 64});
  c.DotText((348 - w) / 2, 28, "VELLUMOR", pitch, pal::kAccent, Rgb{40, 18, 22}, true);
  c.TextCentered(174, 84, "LED MESSAGE BOARD", pal::kTextDim);
  c.HLine(40, 190, 268, pal::kAccent, 180);
  c.TextCentered(174, 205, "CLICK THE CARD TO VISIT THE WEBSITE", pal::kTextDim);
  return c;
}

Canvas Icon(int size, bool lit) {
  Canvas c(size, size, kBlack);
  c.RoundRect(0, 0, size, size, size / 5, lit ? Rgb{40, 12, 18} : Rgb{34, 36, 42});
  const int n = size >= 32 ? 5 : 3;
  const int pitch = size / (n + 1);
  const int r2 = size >= 32 ? 5 : 3;
  // An arrow of lit LEDs on a dark board.
  const char* pattern5[5] = {"..#..", "...#.", "#####", "...#.", "..#.."};
  const char* pattern3[3] = {".#.", "###", ".#."};
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const bool on = (n == 5 ? pattern5[j][i] : pattern3[j][i]) == '#';
      const int cx2 = ((size - pitch * (n - 1)) / 2 + i * pitch) * 2;
      const int cy2 = ((size - pitch * (n - 1)) / 2 + j * pitch) * 2;
      const Rgb on_colour = lit ? pal::kAccent : Rgb{120, 124, 134};
      if (on && lit) c.Glow(cx2, cy2, r2 * 2, pal::kAccent, 110);
      c.Disc(cx2, cy2, r2, on ? on_colour : (lit ? kLedOff : Rgb{52, 54, 62}));
    }
  }
  return c;
}

}  // namespace
}  // namespace skingen

int main(int argc, char** argv) {
  using namespace skingen;
  if (argc != 2) {
    std::fprintf(stderr, "usage: skingen <output folder>\n");
    return 2;
  }
  const std::string out = argv[1];
  int failures = 0;
  auto save = [&](const std::string& name, const Canvas& c) { Save(out, name, c, failures); };

  const Canvas background = Background();
  save("Main - Background with text.bmp", background);
  save("Main - menu background.bmp", Crop(background, geo::kTitleBar));
  save("Main - menu minimize.bmp", TitleButton(background, geo::kMinimizeButton, false, false));
  save("Main - menu minimize on.bmp", TitleButton(background, geo::kMinimizeButton, false, true));
  save("Main - menu exit.bmp", TitleButton(background, geo::kExitButton, true, false));
  save("Main - menu exit on.bmp", TitleButton(background, geo::kExitButton, true, true));
  save("Main - Add.bmp", BigButton(background, geo::kAddButton, Symbol::Add, false));
  save("Main - Add on.bmp", BigButton(background, geo::kAddButton, Symbol::Add, true));
  save("Main - Remove.bmp", BigButton(background, geo::kRemoveButton, Symbol::Remove, false));
  save("Main - Remove on.bmp", BigButton(background, geo::kRemoveButton, Symbol::Remove, true));
  const geo::Box brightness = geo::kBrightnessButton;
  save("Main - brightness - low.bmp",
       BigButton(background, brightness, Symbol::Brightness, false, 0));
  save("Main - brightness - middle.bmp",
       BigButton(background, brightness, Symbol::Brightness, false, 1));
  save("Main - brightness - high.bmp",
       BigButton(background, brightness, Symbol::Brightness, false, 2));
  save("Main - Send.bmp", BigButton(background, geo::kSendButton, Symbol::Send, false));
  save("Main - Send on.bmp", BigButton(background, geo::kSendButton, Symbol::Send, true));
  save("Main - RBMenu.bmp", AddMenu(0));
  save("Main - RBMenu - Up.bmp", AddMenu(1));
  save("Main - RBMenu - Down.bmp", AddMenu(2));
  save("Main - Message Text.bmp", Strip(false, false));
  save("Main - Message Text selected.bmp", Strip(false, true));
  save("Main - Message Bitmap.bmp", Strip(true, false));
  save("Main - Message Bitmap selected.bmp", Strip(true, true));
  const char* directionFiles[5] = {"up", "down", "left", "right", "none"};
  for (int d = 0; d < 5; ++d) {
    save(std::string("Popup - box text style ") + directionFiles[d] + ".bmp",
         DirectionIndicator(d));
  }
  for (int s = 1; s <= 8; ++s) save("Speed Step " + std::to_string(s) + ".bmp", SpeedIndicator(s));
  save("Main - box text flash off.bmp", FlashIndicator(false));
  save("Main - box text flash on.bmp", FlashIndicator(true));
  save("Main - box bitmap setting.bmp", PictureListButton(false));
  save("Main - box bitmap setting on.bmp", PictureListButton(true));
  save("Main - Dir.bmp", DirectionPopup(0));
  const char* dirPopupFiles[5] = {"Up", "Down", "Left", "Right", "Freeze"};
  for (int b = 1; b <= 5; ++b)
    save(std::string("Main - Dir ") + dirPopupFiles[b - 1] + ".bmp", DirectionPopup(b));
  save("Main - Speed.bmp", SpeedPopup(0));
  for (int b = 1; b <= 8; ++b) save("Main - Speed " + std::to_string(b) + ".bmp", SpeedPopup(b));
  const Canvas popup = PictureListPopup();
  save("Popup - Full.bmp", popup);
  save("Popup - button set.bmp", CloseButton(popup, false));
  save("Popup - button set on.bmp", CloseButton(popup, true));
  save("led message icon normal.bmp", Icon(32, true));
  save("led message icon small.bmp", Icon(16, true));
  save("led message icon small dark.bmp", Icon(16, false));
  save("About Background.bmp", AboutBackground());
  return failures == 0 ? 0 : 1;
}
