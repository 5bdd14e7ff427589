#include "platform/CodePage.h"

#include <cstdint>

namespace vellumor {
namespace {

// 0x80..0x9F; the undefined bytes keep their own value.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char32_t UnicodeFromCp1252(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
  return byte;
}

int Cp1252FromUnicode(char32_t codePoint) {
  if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
    return static_cast<int>(codePoint);
  }
  for (int i = 0; i < 32; ++i) {
    if (kHighControls[i] == codePoint) return 0x80 + i;
  }
  return -1;
}

std::string Utf8FromCp1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) AppendUtf8(out, UnicodeFromCp1252(static_cast<unsigned char>(c)));
  return out;
}

std::string Cp1252FromUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const Utf8Char c = DecodeUtf8Char(text, i);
    if (!c.valid) {
      out += '?';
      ++i;
      continue;
    }
    const int byte = Cp1252FromUnicode(c.value);
    out += byte < 0 ? '?' : static_cast<char>(byte);
    i += c.length;
  }
  return out;
}

char32_t FirstCharacterNotInCp1252(std::string_view utf8) {
  size_t i = 0;
  while (i < utf8.size()) {
    const Utf8Char c = DecodeUtf8Char(utf8, i);
    if (!c.valid) return 0xFFFD;
    if (Cp1252FromUnicode(c.value) < 0) return c.value;
    i += c.length;
  }
  return 0;
}

std::string Cp1252RefusalText(char32_t character) {
  std::string text = "\u201C";
  AppendUtf8(text, character);
  return text + "\u201D can't be stored: messages hold Windows-1252 characters only";
}

Utf8Char DecodeUtf8Char(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  size_t length = 0;
  char32_t value = 0;
  char32_t smallest = 0;
  if (lead < 0x80) {
    return Utf8Char{lead, 1, true};
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
    smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
    smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
    smallest = 0x10000;
  } else {
    return Utf8Char{0, 1, false};
  }
  for (size_t k = 1; k < length; ++k) {
    if (at + k >= text.size()) return Utf8Char{0, k, false};
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return Utf8Char{0, k, false};
    value = (value << 6) | (next & 0x3F);
  }
  const bool valid =
      value >= smallest && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
  return Utf8Char{valid ? value : 0, length, valid};
}

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const Utf8Char c = DecodeUtf8Char(text, i);
    if (!c.valid) return false;
    i += c.length;
  }
  return true;
}

}  // namespace vellumor
