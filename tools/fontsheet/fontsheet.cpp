// fontsheet: shows a font file the way the board will.
//
//   fontsheet FONT SHEET.png                   every character 0x20..0xFF, enlarged, with its code
//   fontsheet FONT SHEET.png OUT.png TEXT...   also each TEXT (UTF-8) as its strip of LED columns,
//                                              wrapped, with one board width marked
//   fontsheet --digits DIGIT_FONT SHEET.png    the compact digit font: its glyphs, and clocks and
//                                              values each on one board screen
//   fontsheet --unicode UNICODE_FONT SHEET.png [LED_FONT OUT.png TEXT...]
//                                              every glyph of the Unicode font with its code point;
//                                              the texts drawn with both fonts, as the program does
//
// The font is read with the program's own LedFont, so the sheet shows what the loader makes of
// the file. Runs without a display (Qt's offscreen-free QImage painting).
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <cstdio>
#include <string>
#include <vector>

#include "live/DigitFont.h"
#include "platform/CodePage.h"
#include "render/CompiledMessage.h"
#include "render/LedFont.h"

namespace {

using vellumor::LedFont;

const QColor kBackground(16, 16, 16);
const QColor kLit(255, 72, 24);
const QColor kDark(58, 24, 18);

void DrawLed(QPainter& p, int x, int y, int pitch, bool lit) {
  p.setBrush(lit ? kLit : kDark);
  p.setPen(Qt::NoPen);
  const int d = pitch * 3 / 4;
  p.drawEllipse(x + (pitch - d) / 2, y + (pitch - d) / 2, d, d);
}

// Draws `columns` LED columns of 8 bytes each, rows 6 (top) to 0; row 7 is not shown.
void DrawColumns(QPainter& p, const uint8_t* columns, int count, int x0, int y0, int pitch) {
  for (int c = 0; c < count; ++c) {
    for (int r = 6; r >= 0; --r)
      DrawLed(p, x0 + c * pitch, y0 + (6 - r) * pitch, pitch, columns[c * 8 + r] != 0);
  }
}

QImage Sheet(const LedFont& font) {
  const int pitch = 12, cellW = 6 * pitch + 16, cellH = 7 * pitch + 24, perRow = 16, rows = 14;
  QImage image(perRow * cellW + 16, rows * cellH + 16, QImage::Format_RGB32);
  image.fill(kBackground);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QFont label("DejaVu Sans Mono");
  label.setPixelSize(14);
  p.setFont(label);
  for (int code = 0x20; code <= 0xFF; ++code) {
    const int i = code - 0x20;
    const int x = 8 + (i % perRow) * cellW, y = 8 + (i / perRow) * cellH;
    DrawColumns(p, font.Glyph(static_cast<unsigned char>(code)), 5, x + 8, y, pitch);
    const std::string ch = vellumor::Utf8FromCp1252(std::string(1, static_cast<char>(code)));
    const QString text =
        QString::asprintf("%02X ", code) +
        (code >= 0x21 && code != 0x7F && code != 0xA0 ? QString::fromUtf8(ch.c_str()) : QString());
    p.setPen(QColor(200, 200, 200));
    p.drawText(x + 4, y + 7 * pitch + 16, text);
  }
  return image;
}

// Every glyph of the Unicode font, 32 to a row, with its code point and the character itself.
QImage UnicodeSheet(const LedFont& font) {
  const std::vector<char32_t> points = font.UnicodeCodePoints();
  const int pitch = 7, cellW = 6 * pitch + 18, cellH = 7 * pitch + 34, perRow = 32;
  const int rows = std::max(1, static_cast<int>((points.size() + perRow - 1) / perRow));
  QImage image(perRow * cellW + 16, rows * cellH + 16, QImage::Format_RGB32);
  image.fill(kBackground);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QFont label("DejaVu Sans Mono");
  label.setPixelSize(11);
  p.setFont(label);
  for (size_t i = 0; i < points.size(); ++i) {
    const int x = 8 + static_cast<int>(i % perRow) * cellW,
              y = 8 + static_cast<int>(i / perRow) * cellH;
    DrawColumns(p, font.GlyphForCodePoint(points[i]), 5, x + 6, y, pitch);
    p.setPen(QColor(200, 200, 200));
    p.drawText(x + 2, y + 7 * pitch + 13,
               QString::asprintf("%04X", static_cast<unsigned>(points[i])));
    p.drawText(x + 2, y + 7 * pitch + 26, QString::fromUcs4(&points[i], 1));
  }
  return image;
}

// Each text as one continuous strip of LED columns, wrapped every 60 columns (ten characters);
// the frame marks one board width (21 columns) at the start of each line.
QImage Texts(const LedFont& font, const std::vector<std::string>& texts) {
  const int pitch = 12, wrap = 60, lineGap = 14;
  std::vector<std::vector<uint8_t>> strips;
  int lines = 0;
  for (const std::string& utf8 : texts) {
    std::vector<uint8_t> strip = vellumor::CompileUtf8Text(utf8, font);
    const int columns = std::max(1, static_cast<int>(strip.size() / 8));
    const int count = (columns + wrap - 1) / wrap;
    strip.resize(static_cast<size_t>(count) * wrap * 8, 0);
    lines += count;
    strips.push_back(std::move(strip));
  }
  const int lineH = 7 * pitch + lineGap;
  QImage image(wrap * pitch + 20, lines * lineH + static_cast<int>(texts.size()) * 10 + 20,
               QImage::Format_RGB32);
  image.fill(kBackground);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  int y = 14;
  for (const std::vector<uint8_t>& strip : strips) {
    const int count = static_cast<int>(strip.size() / (static_cast<size_t>(wrap) * 8));
    for (int line = 0; line < count; ++line, y += lineH) {
      DrawColumns(p, strip.data() + static_cast<size_t>(line) * wrap * 8, wrap, 10, y, pitch);
      p.setPen(QPen(QColor(90, 140, 255), 1));
      p.setBrush(Qt::NoBrush);
      p.drawRect(10 - 3, y - 3, 21 * pitch + 5, 7 * pitch + 5);
    }
    y += 10;
  }
  return image;
}

// The digit font: every glyph with its character, then clocks and values on a board screen each.
QImage DigitSheet(const vellumor::live::DigitFont& digits) {
  const int pitch = 14;
  const char glyphs[] = "0123456789:-.% ";
  const std::vector<std::string> samples = {"12:34", "00:00", "23:59", "08:47",
                                            "19:05", "-3.5",  "100%",  "7.25"};
  const int cellW = 6 * pitch, perRow = 8, glyphRows = 2;
  const int screenW = 21 * pitch + 16, screenH = 7 * pitch + 36;
  QImage image(std::max(perRow * cellW, 2 * screenW) + 16,
               glyphRows * (7 * pitch + 28) + 4 * screenH + 24, QImage::Format_RGB32);
  image.fill(kBackground);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QFont label("DejaVu Sans Mono");
  label.setPixelSize(14);
  p.setFont(label);
  for (int i = 0; glyphs[i] != '\0'; ++i) {
    const int x = 8 + (i % perRow) * cellW, y = 8 + (i / perRow) * (7 * pitch + 28);
    const std::vector<uint8_t> g = digits.Render(std::string(1, glyphs[i]));
    DrawColumns(p, g.data(), static_cast<int>(g.size() / 8), x, y, pitch);
    p.setPen(QColor(200, 200, 200));
    p.drawText(x, y + 7 * pitch + 16, glyphs[i] == ' ' ? QString("space") : QString(glyphs[i]));
  }
  const int top = 8 + glyphRows * (7 * pitch + 28) + 8;
  for (size_t i = 0; i < samples.size(); ++i) {
    const int x = 8 + static_cast<int>(i % 2) * screenW,
              y = top + static_cast<int>(i / 2) * screenH;
    const std::vector<uint8_t> screen = digits.RenderScreen(samples[i]);
    DrawColumns(p, screen.data(), 21, x + 4, y, pitch);
    p.setPen(QPen(QColor(90, 140, 255), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(x + 1, y - 3, 21 * pitch + 5, 7 * pitch + 5);
    p.setPen(QColor(200, 200, 200));
    p.drawText(
        x + 4, y + 7 * pitch + 20,
        QString::fromStdString(samples[i] + "  (" +
                               std::to_string(digits.RenderedWidth(samples[i])) + " columns)"));
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s FONT SHEET.png [TEXTS.png TEXT...]\n"
                 "       %s --unicode UNICODE_FONT SHEET.png [LED_FONT TEXTS.png TEXT...]\n"
                 "       %s --digits DIGIT_FONT SHEET.png\n",
                 argv[0], argv[0], argv[0]);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (std::string(argv[1]) == "--digits") {
    vellumor::live::DigitFont digits;
    std::string error;
    if (!digits.Load(argv[2], error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    return DigitSheet(digits).save(QString::fromLocal8Bit(argv[3])) ? 0 : 1;
  }
  if (std::string(argv[1]) == "--unicode") {
    if (argc < 4) return 2;
    LedFont font;
    if (font.LoadUnicode(argv[2]) == 0) std::fprintf(stderr, "%s: no glyphs\n", argv[2]);
    if (!UnicodeSheet(font).save(QString::fromLocal8Bit(argv[3]))) return 1;
    if (argc >= 7) {
      font.Load(argv[4]);
      font.LoadUnicode(argv[2]);
      std::vector<std::string> texts(argv + 6, argv + argc);
      if (!Texts(font, texts).save(QString::fromLocal8Bit(argv[5]))) return 1;
    }
    return 0;
  }
  LedFont font;
  font.Load(argv[1]);
  if (!Sheet(font).save(QString::fromLocal8Bit(argv[2]))) return 1;
  if (argc >= 5) {
    std::vector<std::string> texts(argv + 4, argv + argc);
    if (!Texts(font, texts).save(QString::fromLocal8Bit(argv[3]))) return 1;
  }
  return 0;
}
