#include "device/BoardKey.h"

#include <algorithm>
#include <type_traits>

#include "device/HidBackend.h"
#include "platform/CodePage.h"

namespace vellumor {

namespace {

bool Plain(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

}  // namespace

std::string SerialKey(const std::string& serial) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (serial.empty() || serial.size() > kMaxSerialKeyLength) return {};
  std::string key;
  for (const unsigned char c : serial) {
    if (Plain(c)) {
      key += static_cast<char>(c);
    } else {
      key += '%';
      key += kHex[c >> 4];
      key += kHex[c & 0x0F];
    }
    if (key.size() > kMaxSerialKeyLength) return {};
  }
  return key;
}

std::string SerialFromWide(const wchar_t* text, size_t limit) {
  std::string out;
  if (text == nullptr) return out;
  for (size_t i = 0; i < limit && text[i] != 0; ++i) {
    auto c = static_cast<uint32_t>(static_cast<std::make_unsigned_t<wchar_t>>(text[i]));
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    AppendUtf8(out, c);
  }
  return out;
}

std::vector<BoardIdentity> IdentifyBoards(HidBackend& backend, uint16_t vendorId,
                                          uint16_t productId) {
  std::vector<BoardIdentity> boards;
  for (const std::string& path : backend.EnumerateMatching(vendorId, productId)) {
    boards.push_back({path, backend.PortKey(path), SerialKey(backend.SerialNumber(path))});
  }
  // A serial two present boards share tells them apart no better than nothing: both go by port.
  std::vector<std::string> shared;
  for (size_t i = 0; i < boards.size(); ++i) {
    for (size_t j = i + 1; j < boards.size(); ++j) {
      if (!boards[i].serial.empty() && boards[i].serial == boards[j].serial)
        shared.push_back(boards[i].serial);
    }
  }
  for (BoardIdentity& board : boards) {
    if (std::find(shared.begin(), shared.end(), board.serial) != shared.end()) board.serial.clear();
  }
  return boards;
}

}  // namespace vellumor
