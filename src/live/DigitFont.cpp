#include "live/DigitFont.h"

#include <algorithm>

#include "live/LiveFiles.h"

namespace vellumor::live {

namespace {

const char kAllowed[] = "0123456789:-.% ";

std::string_view Trimmed(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

}  // namespace

bool DigitFont::Parse(std::string_view text, std::string& error) {
  std::map<char, Glyph> glyphs;
  std::vector<std::string_view> lines;
  for (size_t start = 0; start <= text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  auto fail = [&error](size_t line, const std::string& why) {
    error = "the digit font is damaged: line " + std::to_string(line + 1) + ": " + why;
    return false;
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = Trimmed(lines[i]);
    if (line.empty() || line[0] == '#') continue;
    if (line.substr(0, 6) != "glyph ") return fail(i, "expected \"glyph C\"");
    const std::string_view name = Trimmed(line.substr(6));
    char c;
    if (name == "space") {
      c = ' ';
    } else if (name.size() == 1 && std::string_view(kAllowed).find(name[0]) != std::string::npos) {
      c = name[0];
    } else {
      return fail(i, "\"" + std::string(name) + "\" is not a character this font may hold");
    }
    if (glyphs.count(c)) return fail(i, "glyph \"" + std::string(name) + "\" is given twice");
    Glyph glyph;
    for (int row = 0; row < kRows; ++row) {
      const size_t at = i + 1 + static_cast<size_t>(row);
      const std::string_view bits = at < lines.size() ? Trimmed(lines[at]) : std::string_view{};
      if (bits.empty() || bits.substr(0, 5) == "glyph")
        return fail(at, "the glyph has fewer than 7 rows");
      if (bits.size() > kMaxWidth) return fail(at, "a row must be 1 to 5 of '#' and '.'");
      if (row == 0) {
        glyph.width = static_cast<int>(bits.size());
        glyph.columns.assign(static_cast<size_t>(glyph.width) * 8, 0);
      } else if (static_cast<int>(bits.size()) != glyph.width) {
        return fail(at, "the rows of a glyph must all be as wide as its first");
      }
      for (int x = 0; x < glyph.width; ++x) {
        if (bits[x] != '#' && bits[x] != '.') return fail(at, "only '#' and '.' may draw a row");
        // The file's top row is the board's row 6.
        glyph.columns[static_cast<size_t>(x) * 8 + (kRows - 1 - row)] = bits[x] == '#' ? 1 : 0;
      }
    }
    glyphs[c] = std::move(glyph);
    i += kRows;
  }
  for (const char* need = "0123456789: "; *need; ++need) {
    if (!glyphs.count(*need)) {
      error = std::string("the digit font is damaged: it has no glyph for ") +
              (*need == ' ' ? std::string("space") : "\"" + std::string(1, *need) + "\"");
      return false;
    }
  }
  glyphs_ = std::move(glyphs);
  return true;
}

bool DigitFont::Load(const std::string& nativePath, std::string& error) {
  std::string text;
  switch (ReadSmallFile(nativePath, kMaxFileBytes, text)) {
    case ReadResult::Ok:
      break;
    case ReadResult::TooLarge:
      error = "the digit font " + nativePath + " is too large to be a font";
      return false;
    default:
      error = "the digit font " + nativePath + " is missing or cannot be read";
      return false;
  }
  if (!Parse(text, error)) {
    error += " (" + nativePath + ")";
    return false;
  }
  return true;
}

const DigitFont::Glyph* DigitFont::Find(char c) const {
  auto it = glyphs_.find(c);
  if (it == glyphs_.end()) it = glyphs_.find(' ');
  return it == glyphs_.end() ? nullptr : &it->second;
}

int DigitFont::Width(char c) const {
  const auto it = glyphs_.find(c);
  return it == glyphs_.end() ? 0 : it->second.width;
}

std::vector<uint8_t> DigitFont::RenderWith(std::string_view text, char blank) const {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < text.size(); ++i) {
    const Glyph* g = Find(text[i]);
    if (g == nullptr) continue;
    if (!out.empty()) out.insert(out.end(), 8, 0);
    if (text[i] == blank && blank != '\0') {
      out.insert(out.end(), g->columns.size(), 0);
    } else {
      out.insert(out.end(), g->columns.begin(), g->columns.end());
    }
  }
  return out;
}

std::vector<uint8_t> DigitFont::Render(std::string_view text) const { return RenderWith(text, 0); }

int DigitFont::RenderedWidth(std::string_view text) const {
  return static_cast<int>(Render(text).size() / 8);
}

std::vector<uint8_t> DigitFont::RenderScreen(std::string_view text, int columns) const {
  return RenderScreen(text, '\0', columns);
}

std::vector<uint8_t> DigitFont::RenderScreen(std::string_view text, char blank, int columns) const {
  const int screenColumns = std::max(columns, 0);
  const std::vector<uint8_t> strip = RenderWith(text, blank);
  const int width = static_cast<int>(strip.size() / 8);
  std::vector<uint8_t> screen(static_cast<size_t>(screenColumns) * 8, 0);
  const int left = (screenColumns - width) / 2;  // may be negative: cut at both sides
  for (int x = 0; x < width; ++x) {
    const int to = left + x;
    if (to < 0 || to >= screenColumns) continue;
    std::copy_n(strip.begin() + x * 8, 8, screen.begin() + to * 8);
  }
  return screen;
}

}  // namespace vellumor::live
