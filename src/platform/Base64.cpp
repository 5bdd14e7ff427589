#include "platform/Base64.h"

namespace vellumor {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int SextetOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

bool DecodeBase64(std::string_view text, size_t maxBytes, std::string& bytes) {
  bytes.clear();
  uint32_t group = 0;
  int inGroup = 0;  // sextets gathered in the current group of four
  int padding = 0;  // "=" seen; only more "=" and white space may follow
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      // Padding ends a group of two or three sextets, and nothing but padding follows it.
      if (inGroup + padding < 2 || inGroup + padding >= 4) return bytes.clear(), false;
      ++padding;
      continue;
    }
    const int sextet = SextetOf(c);
    if (sextet < 0 || padding > 0) return bytes.clear(), false;
    group = (group << 6) | static_cast<uint32_t>(sextet);
    if (++inGroup == 4) {
      if (bytes.size() + 3 > maxBytes) return bytes.clear(), false;
      bytes += static_cast<char>((group >> 16) & 0xFF);
      bytes += static_cast<char>((group >> 8) & 0xFF);
      bytes += static_cast<char>(group & 0xFF);
      group = 0;
      inGroup = 0;
    }
  }
  if (inGroup == 0) return padding == 0;
  // A last group of two or three sextets must be padded to four.
  if (inGroup == 1 || inGroup + padding != 4) return bytes.clear(), false;
  const size_t extra = inGroup == 2 ? 1 : 2;
  if (bytes.size() + extra > maxBytes) return bytes.clear(), false;
  group <<= 6 * (4 - inGroup);
  bytes += static_cast<char>((group >> 16) & 0xFF);
  if (extra == 2) bytes += static_cast<char>((group >> 8) & 0xFF);
  return true;
}

std::string EncodeBase64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                           static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(group >> shift) & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace vellumor
