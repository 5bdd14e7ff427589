// What the board must show for a scrolling text, computed independently of the program: the
// font file read line by line with its own pattern, the strip laid out with its dark lead-in,
// and the frames of a leftward scroll.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "BoardLeds.h"

namespace vellumor::e2e {

// 8 bytes per column, row 0 at the bottom.
using Strip = std::vector<uint8_t>;

// The columns of `text` with `leadIn` dark columns before it, 6 columns a character.
inline Strip TextStrip(const std::string& fontPath, const std::string& text, int leadIn) {
  uint8_t glyphs[256][6][8] = {};
  std::ifstream in(fontPath, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() + 1 < 33) continue;  // the line feed counts
    unsigned v[5];
    char c;
    if (std::sscanf(line.c_str(), "0x%X, 0x%X, 0x%X, 0x%X, 0x%X\t; %c", &v[0], &v[1], &v[2], &v[3],
                    &v[4], &c) != 6) {
      continue;
    }
    auto& glyph = glyphs[static_cast<unsigned char>(c)];
    for (int col = 0; col < 6; ++col)
      for (int row = 0; row < 8; ++row)
        glyph[col][row] = col < 5 && row < 7 && ((v[col] & 0xFF) >> (row + 1) & 1) ? 1 : 0;
  }
  Strip strip(static_cast<size_t>(leadIn) * 8, 0);
  for (unsigned char c : text)
    for (int col = 0; col < 6; ++col)
      for (int row = 0; row < 8; ++row) strip.push_back(glyphs[c][col][row]);
  return strip;
}

// One frame per step of a leftward scroll: step j shows strip columns j..j+20.
inline std::vector<board::Frame> LeftScroll(const Strip& strip) {
  const int columns = static_cast<int>(strip.size() / 8);
  std::vector<board::Frame> frames;
  for (int j = 0; j < columns; ++j) {
    board::Frame frame{};
    for (int x = 0; x < 21 && j + x < columns; ++x)
      for (int row = 0; row < 8; ++row)
        frame[(board::kFirstDisplayColumn + x) * board::kFrameRows + row] =
            strip[(j + x) * 8 + row];
    frames.push_back(frame);
  }
  return frames;
}

// The frame as rows of '#' and '.', top row first, for readable failure messages.
inline std::string Picture(const board::Frame& frame) {
  std::string text;
  for (int row = 6; row >= 0; --row) {
    for (int column = board::kFirstDisplayColumn; column <= board::kLastDisplayColumn; ++column)
      text.push_back(frame[column * board::kFrameRows + row] ? '#' : '.');
    text.push_back('\n');
  }
  return text;
}

}  // namespace vellumor::e2e
