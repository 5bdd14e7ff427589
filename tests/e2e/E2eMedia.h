// Media files the end-to-end tests pick for their messages: a small 24-bit BMP drawn by a
// predicate and a short silent WAV, written from scratch so that no sample file is needed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace vellumor::e2e {

// A 24-bit BMP, bottom row first as the format stores it; `dark(x, y)` with y = 0 at the top.
template <typename Dark>
inline std::string BmpFile(int width, int height, Dark dark) {
  const int stride = (width * 3 + 3) / 4 * 4;
  const uint32_t dataSize = static_cast<uint32_t>(stride * height);
  std::string bytes = "BM";
  const auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
  };
  const auto u16 = [&](uint16_t v) {
    bytes.push_back(static_cast<char>(v & 0xFF));
    bytes.push_back(static_cast<char>(v >> 8));
  };
  u32(54 + dataSize), u16(0), u16(0), u32(54);
  u32(40), u32(static_cast<uint32_t>(width)), u32(static_cast<uint32_t>(height)), u16(1), u16(24);
  u32(0), u32(dataSize), u32(2835), u32(2835), u32(0), u32(0);
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width; ++x) {
      const char value = dark(x, y) ? 0x10 : static_cast<char>(0xF0);
      bytes.append(3, value);
    }
    bytes.append(static_cast<size_t>(stride - width * 3), '\0');
  }
  return bytes;
}

// A short, valid, silent WAV file.
inline std::string WavFile() {
  std::string bytes = "RIFF";
  const auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
  };
  const auto u16 = [&](uint16_t v) {
    bytes.push_back(static_cast<char>(v & 0xFF));
    bytes.push_back(static_cast<char>(v >> 8));
  };
  const uint32_t samples = 800;
  u32(36 + samples * 2);
  bytes += "WAVEfmt ";
  u32(16), u16(1), u16(1), u32(8000), u32(16000), u16(2), u16(16);
  bytes += "data";
  u32(samples * 2);
  bytes.append(samples * 2, '\0');
  return bytes;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace vellumor::e2e
