#include "render/LedFont.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/CodePage.h"
#include "platform/HexDigits.h"
#include "platform/RegularFile.h"

namespace vellumor {

namespace {

// A line read from the font file is at most this many characters, its line feed included;
// a longer line is taken in pieces of this size.
constexpr int kLinePiece = 1023;
// Five values "0xHH" with ", " between them, "\t; ", the character and the line feed.
constexpr size_t kShortestLine = 33;

// The font file is a few kilobytes; nothing beyond this is read, whatever the file holds.
constexpr long kMaxFontBytes = 1L << 20;

// Opens the font file only when it is a regular file: a pipe would hold start-up until a writer
// came, and a device such as /dev/zero never ends.
std::FILE* OpenFontFile(const std::string& nativePath) {
  UniqueFd fd = OpenRegularFileForReading(nativePath);
  if (!fd.Valid()) return nullptr;
  std::FILE* file = ::fdopen(fd.Get(), "rb");
  if (file != nullptr) fd.Release();  // the stream owns it now
  return file;
}

bool IsFormatSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Cursor over one NUL-terminated line, matching the font line the way formatted input
// matches "0x%X, 0x%X, 0x%X, 0x%X, 0x%X\t; %c".
class LineMatcher {
 public:
  explicit LineMatcher(const char* line) : p_(reinterpret_cast<const unsigned char*>(line)) {}

  bool Literal(char c) {
    if (*p_ != static_cast<unsigned char>(c)) return false;
    ++p_;
    return true;
  }

  void SkipSpace() {
    while (*p_ != 0 && IsFormatSpace(*p_)) ++p_;
  }

  // A %X conversion: leading white space, an optional sign, an optional 0x or 0X prefix (taken
  // only when a digit follows it), then at least one hexadecimal digit. The value wraps modulo
  // 2^32 rather than saturating, so what counts is always the low byte of the digits written.
  bool Hex(unsigned int& value) {
    SkipSpace();
    bool negative = false;
    if (*p_ == '+' || *p_ == '-') {
      negative = *p_ == '-';
      ++p_;
    }
    if (p_[0] == '0' && (p_[1] == 'x' || p_[1] == 'X') && HexDigit(p_[2]) >= 0) p_ += 2;
    if (HexDigit(*p_) < 0) return false;
    unsigned int v = 0;
    for (int d; (d = HexDigit(*p_)) >= 0; ++p_) v = (v << 4) | static_cast<unsigned int>(d);
    value = negative ? 0u - v : v;
    return true;
  }

  bool Peek(unsigned char& c) const {
    c = *p_;
    return c != 0;
  }
  bool AtEnd() const { return *p_ == 0; }

  // A %c conversion: the next character, whatever it is; fails only at the end of the line.
  bool Char(unsigned char& c) {
    if (*p_ == 0) return false;
    c = *p_++;
    return true;
  }

 private:
  const unsigned char* p_;
};

// The five column values and the semicolon after them.
bool MatchColumns(LineMatcher& m, unsigned int values[5]) {
  for (int i = 0; i < 5; ++i) {
    if (i > 0) {
      if (!m.Literal(',')) return false;
      m.SkipSpace();
    }
    if (!m.Literal('0') || !m.Literal('x') || !m.Hex(values[i])) return false;
  }
  m.SkipSpace();
  if (!m.Literal(';')) return false;
  m.SkipSpace();
  return true;
}

bool MatchFontLine(const char* line, unsigned int values[5], unsigned char& character) {
  LineMatcher m(line);
  return MatchColumns(m, values) && m.Char(character);
}

// "U+" and four to six hexadecimal digits naming a character, then only white space.
bool MatchUnicodeLine(const char* line, unsigned int values[5], char32_t& codePoint) {
  LineMatcher m(line);
  if (!MatchColumns(m, values) || !m.Literal('U') || !m.Literal('+')) return false;
  uint32_t value = 0;
  int digits = 0;
  unsigned char c = 0;
  while (digits < 7 && m.Peek(c) && HexDigit(c) >= 0) {
    value = (value << 4) | static_cast<uint32_t>(HexDigit(c));
    m.Char(c);
    ++digits;
  }
  m.SkipSpace();
  if (!m.AtEnd() || digits < 4 || digits > 6) return false;
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  codePoint = value;
  return true;
}

void SetColumns(uint8_t* glyph, const unsigned int values[5]) {
  for (int c = 0; c < 5; ++c) {
    const unsigned int column = values[c] & 0xFFu;
    for (int r = 0; r < 7; ++r)
      glyph[c * LedFont::kGlyphRows + r] = static_cast<uint8_t>((column >> (r + 1)) & 1u);
    glyph[c * LedFont::kGlyphRows + 7] = 0;
  }
  std::memset(glyph + 5 * LedFont::kGlyphRows, 0, LedFont::kGlyphRows);
}

// The font file's first bytes, as many as the line reader below can take: every piece that
// begins within kMaxFontBytes, with the byte after it that tells a line break "\r\n" apart. One
// read instead of a call per character and a position asked per line.
std::string ReadFontText(std::FILE* file) {
  constexpr size_t kMost = static_cast<size_t>(kMaxFontBytes) + kLinePiece + 1;
  std::string text;
  char chunk[16384];
  while (text.size() < kMost) {
    const size_t want = std::min(sizeof chunk, kMost - text.size());
    const size_t got = std::fread(chunk, 1, want, file);
    text.append(chunk, got);
    if (got < want) break;
  }
  return text;
}

// The lines of the font text in pieces of at most kLinePiece characters up to and including a
// line feed, with a carriage return directly before a line feed read as part of the line break
// (as a text-mode stream reads it). Next is false at the end of the text, or once a piece would
// begin past kMaxFontBytes.
class FontLines {
 public:
  explicit FontLines(const std::string& text) : text_(text) {}

  bool Next(char (&piece)[kLinePiece + 1]) {
    if (at_ >= static_cast<size_t>(kMaxFontBytes)) return false;
    int length = 0;
    while (length < kLinePiece && at_ < text_.size()) {
      char c = text_[at_++];
      if (c == '\r' && at_ < text_.size() && text_[at_] == '\n') {
        c = '\n';
        ++at_;
      }
      piece[length++] = c;
      if (c == '\n') break;
    }
    piece[length] = '\0';
    return length > 0;
  }

 private:
  const std::string& text_;
  size_t at_ = 0;  // bytes consumed, as the stream's position was
};

}  // namespace

LedFont::LedFont() { std::memset(glyphs_, 0, sizeof glyphs_); }

LedFont::LedFont(const LedFont& other)
    : unicode_(other.unicode_), pendingUnicodePath_(other.pendingUnicodePath_) {
  std::memcpy(glyphs_, other.glyphs_, sizeof glyphs_);
}

LedFont& LedFont::operator=(const LedFont& other) {
  if (this == &other) return *this;
  std::memcpy(glyphs_, other.glyphs_, sizeof glyphs_);
  unicode_ = other.unicode_;
  pendingUnicodePath_ = other.pendingUnicodePath_;
  return *this;
}

void LedFont::Load(const std::string& nativePath) {
  std::memset(glyphs_, 0, sizeof glyphs_);
  std::FILE* file = OpenFontFile(nativePath);
  if (file == nullptr) return;
  const std::string text = ReadFontText(file);
  std::fclose(file);
  FontLines lines(text);
  char piece[kLinePiece + 1];
  while (lines.Next(piece)) {
    // A NUL byte ends the line's text, as it ends any C string read from a file.
    if (std::strlen(piece) < kShortestLine) continue;
    unsigned int values[5];
    unsigned char character = 0;
    if (!MatchFontLine(piece, values, character)) continue;
    SetGlyph(character, values);
  }
}

void LedFont::SetGlyph(unsigned char character, const unsigned int values[5]) {
  uint8_t* glyph = glyphs_[character];
  for (int c = 0; c < 5; ++c) {
    const unsigned int column = values[c] & 0xFFu;
    for (int r = 0; r < 7; ++r)
      glyph[c * kGlyphRows + r] = static_cast<uint8_t>((column >> (r + 1)) & 1u);
  }
  for (int r = 0; r < 7; ++r) glyph[5 * kGlyphRows + r] = 0;
}

size_t LedFont::LoadUnicode(const std::string& nativePath) {
  pendingUnicodePath_.clear();
  return ReadUnicode(nativePath);
}

size_t LedFont::ReadUnicode(const std::string& nativePath) const {
  unicode_.clear();
  std::FILE* file = OpenFontFile(nativePath);
  if (file == nullptr) return 0;
  const std::string text = ReadFontText(file);
  std::fclose(file);
  FontLines lines(text);
  char piece[kLinePiece + 1];
  while (lines.Next(piece)) {
    unsigned int values[5];
    char32_t codePoint = 0;
    if (MatchUnicodeLine(piece, values, codePoint)) SetColumns(unicode_[codePoint].data(), values);
  }
  return unicode_.size();
}

void LedFont::LoadUnicodeWhenNeeded(std::string nativePath) {
  unicode_.clear();
  pendingUnicodePath_ = std::move(nativePath);
}

void LedFont::LoadPendingUnicode() const {
  if (pendingUnicodePath_.empty()) return;
  std::call_once(pendingOnce_, [this] { ReadUnicode(pendingUnicodePath_); });
}

void LedFont::SetUnicodeGlyph(char32_t codePoint, const unsigned int values[5]) {
  SetColumns(unicode_[codePoint].data(), values);
}

const uint8_t* LedFont::GlyphForCodePoint(char32_t codePoint) const {
  const int byte = Cp1252FromUnicode(codePoint);
  if (byte >= 0) return glyphs_[byte];
  LoadPendingUnicode();
  const auto found = unicode_.find(codePoint);
  return found != unicode_.end() ? found->second.data() : ReplacementGlyph();
}

std::vector<char32_t> LedFont::UnicodeCodePoints() const {
  LoadPendingUnicode();
  std::vector<char32_t> points;
  points.reserve(unicode_.size());
  for (const auto& entry : unicode_) points.push_back(entry.first);
  std::sort(points.begin(), points.end());
  return points;
}

const uint8_t* LedFont::ReplacementGlyph() {
  static const std::array<uint8_t, kGlyphBytes> box = [] {
    std::array<uint8_t, kGlyphBytes> glyph{};
    const unsigned int values[5] = {0xFE, 0x82, 0x82, 0x82, 0xFE};
    SetColumns(glyph.data(), values);
    return glyph;
  }();
  return box.data();
}

}  // namespace vellumor
