// Fuzzes the key made of a board's serial number, which comes from the device: any bytes give
// either no key or one of plain characters within the length limit that unescapes to exactly
// those bytes (two boards never share a key they do not share a serial); any wide text comes out
// as valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device/BoardKey.h"
#include "platform/CodePage.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void CheckKey(const std::string& serial) {
  const std::string key = vellumor::SerialKey(serial);
  if (key.empty()) {
    if (!serial.empty() && serial.size() <= vellumor::kMaxSerialKeyLength / 3) std::abort();
    return;
  }
  if (key.size() > vellumor::kMaxSerialKeyLength) std::abort();
  std::string back;
  for (size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    if (c == '%') {
      if (i + 2 >= key.size()) std::abort();
      const int high = HexValue(key[i + 1]);
      const int low = HexValue(key[i + 2]);
      if (high < 0 || low < 0) std::abort();
      back += static_cast<char>(high * 16 + low);
      i += 2;
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.' || c == '_') {
      back += c;
    } else {
      std::abort();
    }
  }
  if (back != serial) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckKey(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<wchar_t> wide(size / sizeof(wchar_t) + 1, 0);
  std::memcpy(wide.data(), data, size / sizeof(wchar_t) * sizeof(wchar_t));
  const std::string text = vellumor::SerialFromWide(wide.data(), size % 300);
  if (!vellumor::IsValidUtf8(text)) std::abort();
  CheckKey(text);
  return 0;
}
