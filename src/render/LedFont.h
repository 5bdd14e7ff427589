// LedFont: the 5 x 7 dot font of VellumorFont.txt as 256 glyphs laid out like LED columns.
//
// A glyph is 6 columns of 8 bytes; the byte of column c, row r is at c * 8 + r, 1 lit, 0 dark,
// row 0 at the bottom. Columns 0..4 come from the file, column 5 (the gap between characters)
// and row 7 are always dark. Glyphs are indexed by the character's Windows-1252 byte value.
// Loaded once on the GUI thread before any message compiles, read-only afterwards.
#pragma once

#include <cstdint>
#include <string>

namespace vellumor {

class LedFont {
 public:
  static constexpr int kGlyphColumns = 6;
  static constexpr int kGlyphRows = 8;
  static constexpr int kGlyphBytes = kGlyphColumns * kGlyphRows;

  LedFont();  // every glyph dark

  // Clears every glyph, then reads the font file at `nativePath`. A missing or unreadable file,
  // or one that is not a regular file (a pipe, a device), leaves every glyph dark without
  // waiting; lines that do not match the format are skipped, and nothing past the first
  // megabyte is read.
  void Load(const std::string& nativePath);

  // Sets columns 0..4 of the glyph from the low bytes of `values` (bit r + 1 is row r) and
  // darkens column 5.
  void SetGlyph(unsigned char character, const unsigned int values[5]);

  // The 48 bytes of a glyph.
  const uint8_t* Glyph(unsigned char character) const { return glyphs_[character]; }

 private:
  uint8_t glyphs_[256][kGlyphBytes];
};

}  // namespace vellumor
