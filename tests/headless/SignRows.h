// A sign of boards side by side as the views show it: frames as rows of text, top row first,
// '#' lit and '.' dark, one character a column of the whole sign. Computed from a strip of the
// font file (ExpectedFrames.h), independently of the program.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "ExpectedFrames.h"

namespace vellumor::headless {

using SignRows = std::vector<std::string>;

// Step j of a leftward scroll over a sign `width` columns wide shows strip columns j .. j +
// width - 1.
inline std::vector<SignRows> SignScroll(const e2e::Strip& strip, int width) {
  const int columns = static_cast<int>(strip.size() / 8);
  std::vector<SignRows> steps;
  for (int j = 0; j < columns; ++j) {
    SignRows rows(7, std::string(static_cast<size_t>(width), '.'));
    for (int y = 0; y < 7; ++y) {
      for (int x = 0; x < width && j + x < columns; ++x) {
        if (strip[static_cast<size_t>(j + x) * 8 + static_cast<size_t>(6 - y)] != 0)
          rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = '#';
      }
    }
    steps.push_back(rows);
  }
  return steps;
}

// The scroll of `text` as the program plays it on such a sign: one whole dark sign first.
inline std::vector<SignRows> TextOnSign(const std::string& fontPath, const std::string& text,
                                        int width) {
  return SignScroll(e2e::TextStrip(fontPath, text, width), width);
}

// Every step of the shipped messages' scrolls on such a sign.
inline std::set<SignRows> ShippedStepsOnSign(const std::string& fontPath, int width) {
  std::set<SignRows> all;
  for (const char* text : {"Welcome to Vellumor!", "Send me your messages"}) {
    for (SignRows& rows : TextOnSign(fontPath, text, width)) all.insert(std::move(rows));
  }
  return all;
}

// The longest stretch of `seen` that is consecutive steps of `steps`.
inline size_t LongestRun(const std::vector<SignRows>& seen, const std::vector<SignRows>& steps) {
  size_t best = 0;
  for (size_t i = 0; i < seen.size(); ++i) {
    for (size_t j = 0; j < steps.size(); ++j) {
      if (seen[i] != steps[j]) continue;
      size_t n = 1;
      while (i + n < seen.size() && j + n < steps.size() && seen[i + n] == steps[j + n]) ++n;
      if (n > best) best = n;
    }
  }
  return best;
}

inline std::string Show(const SignRows& rows) {
  std::string text;
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

}  // namespace vellumor::headless
