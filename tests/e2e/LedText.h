// A few hand-drawn 5 x 7 letters for tests that need a recognisable picture on the board
// without the program's font file.
#pragma once

#include <cstring>
#include <string>

#include "BoardLeds.h"

namespace vellumor::board {

// Rows from the top; '#' is lit.
inline const char* const* TestGlyph(char c) {
  static const char* const kH[7] = {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"};
  static const char* const kE[7] = {"#####", "#....", "#....", "####.", "#....", "#....", "#####"};
  static const char* const kL[7] = {"#....", "#....", "#....", "#....", "#....", "#....", "#####"};
  static const char* const kO[7] = {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."};
  static const char* const kI[7] = {"###..", ".#...", ".#...", ".#...", ".#...", ".#...", "###.."};
  static const char* const kBang[7] = {"#....", "#....", "#....", "#....",
                                       "#....", ".....", "#...."};
  static const char* const kBlank[7] = {".....", ".....", ".....", ".....",
                                        ".....", ".....", "....."};
  switch (c) {
    case 'H':
      return kH;
    case 'E':
      return kE;
    case 'L':
      return kL;
    case 'O':
      return kO;
    case 'I':
      return kI;
    case '!':
      return kBang;
    default:
      return kBlank;
  }
}

// `text` drawn at 6 columns a letter from display column `firstColumn` (0 = the leftmost LED),
// clipped to the display area.
inline Frame TextFrame(const std::string& text, int firstColumn) {
  Frame frame{};
  for (size_t i = 0; i < text.size(); ++i) {
    const char* const* glyph = TestGlyph(text[i]);
    for (int x = 0; x < 5; ++x) {
      const int column = kFirstDisplayColumn + firstColumn + static_cast<int>(i) * 6 + x;
      if (column > kLastDisplayColumn) continue;
      for (int y = 0; y < 7; ++y) {
        if (glyph[y][x] == '#') frame[column * kFrameRows + (6 - y)] = 1;
      }
    }
  }
  return frame;
}

}  // namespace vellumor::board
