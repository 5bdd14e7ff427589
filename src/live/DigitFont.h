// DigitFont: the compact font of VellumorDigits.txt, narrow enough for "12:34" on one screen.
//
// The file is plain text, drawn by hand. Lines starting with '#' and blank lines are comments.
// Each glyph is a line "glyph C" (C one character: a digit, ':', '-', '.', '%', or the word
// "space"), followed by exactly 7 lines of its rows, top row first, '#' lit and '.' dark, all of
// one width from 1 to 5 columns. Every digit 0..9, ':' and space must be there; a glyph given
// twice, a row of another width, a character other than '#' or '.', a missing row or anything
// else is refused with the line number and what is wrong, and nothing of the file is used.
//
// Rendering gives LED columns of 8 bytes (row 0 at the bottom, row 7 dark), as CompiledMessage
// holds them, with one dark column between glyphs.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vellumor::live {

class DigitFont {
 public:
  static constexpr int kRows = 7;
  static constexpr int kMaxWidth = 5;
  static constexpr int kScreenColumns = 21;  // the standard board's
  static constexpr size_t kMaxFileBytes = 64 * 1024;

  // Reads the font from text; false with `error` (in words, with the line) when it is damaged,
  // leaving the font as it was.
  bool Parse(std::string_view text, std::string& error);
  // Reads the font file; false with `error` when it cannot be read or is damaged.
  bool Load(const std::string& nativePath, std::string& error);

  bool Has(char c) const { return glyphs_.count(c) != 0; }
  // The glyph's width in columns (0 when the font lacks it).
  int Width(char c) const;
  // Columns of `text`, a glyph a character with a dark column between; a character the font
  // lacks is drawn as a space of the same width as a digit.
  std::vector<uint8_t> Render(std::string_view text) const;
  // Render's width in columns.
  int RenderedWidth(std::string_view text) const;
  // The text centred on one screen of `columns` columns (cut at both sides when wider).
  std::vector<uint8_t> RenderScreen(std::string_view text, int columns = kScreenColumns) const;
  // Like Render, but `blank` (e.g. ':') is drawn dark, keeping its width: a blinking colon.
  std::vector<uint8_t> RenderScreen(std::string_view text, char blank,
                                    int columns = kScreenColumns) const;

 private:
  struct Glyph {
    int width = 0;
    std::vector<uint8_t> columns;  // width columns of 8 bytes
  };
  const Glyph* Find(char c) const;
  std::vector<uint8_t> RenderWith(std::string_view text, char blank) const;
  std::map<char, Glyph> glyphs_;
};

}  // namespace vellumor::live
