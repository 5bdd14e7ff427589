// LedFont: the 5 x 7 dot font of VellumorFont.txt as 256 glyphs laid out like LED columns, and
// the Unicode font of VellumorUnicodeFont.txt beside it for the characters Windows-1252 lacks.
//
// A glyph is 6 columns of 8 bytes; the byte of column c, row r is at c * 8 + r, 1 lit, 0 dark,
// row 0 at the bottom. Columns 0..4 come from the file, column 5 (the gap between characters)
// and row 7 are always dark. Glyphs are indexed by the character's Windows-1252 byte value;
// GlyphForCodePoint looks a Unicode character up in both fonts (the control socket, MQTT and
// vellumorctl send UTF-8: see CompileUtf8Text in CompiledMessage.h).
// Loaded once on the GUI thread before any message compiles, read-only afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace vellumor {

class LedFont {
 public:
  static constexpr int kGlyphColumns = 6;
  static constexpr int kGlyphRows = 8;
  static constexpr int kGlyphBytes = kGlyphColumns * kGlyphRows;

  LedFont();  // every glyph dark
  // A copy holds the same glyphs and the same pending Unicode font file, read on its own first
  // lookup. Copy only while no other thread looks glyphs up in `other`, and assign only to a
  // font that has had no lookup yet.
  LedFont(const LedFont& other);
  LedFont& operator=(const LedFont& other);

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

  // Clears the Unicode glyphs, then reads the Unicode font file at `nativePath`: lines like
  // "0x7C, 0x90, 0x90, 0x7C, 0x00\t; U+0410" (the LED font's five values, then "U+" and four to
  // six hexadecimal digits of a code point up to U+10FFFF, surrogates excepted, and nothing but
  // white space after them). Other lines are skipped; a later line for the same code point wins.
  // A missing or unreadable file, or one that is not a regular file, leaves no Unicode glyphs;
  // as with the LED font nothing past the first megabyte is read. Returns the number of glyphs
  // held.
  size_t LoadUnicode(const std::string& nativePath);

  // Remembers `nativePath` and reads it as LoadUnicode does only when a character that
  // Windows-1252 lacks is first looked up (GlyphForCodePoint, UnicodeCodePoints), so that a
  // start-up that shows none never reads the file. The read happens once, on whichever thread
  // asks first; lookups on other threads meanwhile wait for it. Call it once, before any lookup.
  void LoadUnicodeWhenNeeded(std::string nativePath);

  // Sets the Unicode glyph of `codePoint` as SetGlyph does.
  void SetUnicodeGlyph(char32_t codePoint, const unsigned int values[5]);

  // The glyph for a Unicode character, never null: a character Windows-1252 has comes from the
  // LED font (as Glyph of its byte, dark when the LED font leaves it so); any other from the
  // Unicode font; a character in neither is the replacement glyph, a box.
  const uint8_t* GlyphForCodePoint(char32_t codePoint) const;

  // The code points the Unicode font holds, in ascending order.
  std::vector<char32_t> UnicodeCodePoints() const;

  // The replacement glyph: a hollow box of 5 x 7 dots.
  static const uint8_t* ReplacementGlyph();

 private:
  size_t ReadUnicode(const std::string& nativePath) const;
  void LoadPendingUnicode() const;

  uint8_t glyphs_[256][kGlyphBytes];
  // Written only by LoadUnicode and SetUnicodeGlyph (set-up, before any lookup) or, once, by the
  // pending read inside pendingOnce_, which every lookup passes through first.
  mutable std::unordered_map<char32_t, std::array<uint8_t, kGlyphBytes>> unicode_;
  std::string pendingUnicodePath_;  // empty: nothing waits to be read
  mutable std::once_flag pendingOnce_;
};

}  // namespace vellumor
