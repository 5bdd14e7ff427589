// Windows-1252, the code page of every 8-bit text the program keeps: LED.ini, the font file and
// each record's content. The GUI converts at its edges; everything below it works on bytes.
//
// The five bytes that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1
// control characters of the same value and back, so any byte string survives a round trip.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vellumor {

// The Unicode code point of one Windows-1252 byte.
char32_t UnicodeFromCp1252(unsigned char byte);

// The Windows-1252 byte of a code point, or -1 when the code page cannot hold it.
int Cp1252FromUnicode(char32_t codePoint);

// Appends the UTF-8 form of the code point `cp` (at most U+10FFFF) to `out`.
void AppendUtf8(std::string& out, char32_t cp);

// Windows-1252 bytes as UTF-8.
std::string Utf8FromCp1252(std::string_view text);

// UTF-8 as Windows-1252 bytes. A character the code page cannot hold, and every byte of a
// malformed UTF-8 sequence, becomes "?".
std::string Cp1252FromUtf8(std::string_view text);

// The first character of well-formed UTF-8 text that the code page cannot hold; 0 when there is
// none.
char32_t FirstCharacterNotInCp1252(std::string_view utf8);

// Why such a character is refused for a stored message, in UTF-8: every way in says the same.
std::string Cp1252RefusalText(char32_t character);

// One character of UTF-8 text, as DecodeUtf8Char finds it.
struct Utf8Char {
  char32_t value = 0;  // the code point, when valid
  size_t length = 1;   // valid: the character's bytes; otherwise those of the malformed sequence
  bool valid = false;
};

// The character that starts at text[at] (at < text.size()). A malformed sequence is not valid:
// a byte that starts no character (length 1), one cut short or broken by a byte that does not
// continue it (length: the lead byte and the continuation bytes before the break), and an
// overlong form, a surrogate or a value beyond U+10FFFF (length: the whole sequence).
Utf8Char DecodeUtf8Char(std::string_view text, size_t at);

// True when the whole text is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

}  // namespace vellumor
