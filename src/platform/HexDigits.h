// Hexadecimal digits, for the readers of text formats (the LED font file, the simulated board's
// hello line).
#pragma once

namespace vellumor {

// The value 0..15 of a digit 0-9, a-f or A-F; -1 for any other character.
constexpr int HexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The same for the lower-case form only: -1 for A-F as well.
constexpr int LowerHexDigit(unsigned char c) { return c >= 'A' && c <= 'F' ? -1 : HexDigit(c); }

// Reads exactly `count` (at most 8) lower-case digits from `text` into `value`. False, with
// `value` unchanged, when one of them is not such a digit (the end of the text included).
inline bool ParseLowerHex(const char* text, int count, unsigned& value) {
  unsigned result = 0;
  for (int i = 0; i < count; ++i) {
    const int digit = LowerHexDigit(static_cast<unsigned char>(text[i]));
    if (digit < 0) return false;
    result = (result << 4) | static_cast<unsigned>(digit);
  }
  value = result;
  return true;
}

}  // namespace vellumor
