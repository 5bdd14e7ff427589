// FramePng: the board's current frame as a small PNG, for the retained frame topic.
//
// A frame is seven rows of 21 characters, '#' for a lit LED and '.' for a dark one, top row first
// (the command layer's frame event). The PNG is 21 x 7 pixels, one per LED, 8-bit palette:
// dark LEDs deep red-black, lit LEDs red, as the board shows them.
#pragma once

#include <array>
#include <string>

namespace vellumor {

constexpr int kFrameWidth = 21;
constexpr int kFrameHeight = 7;
using FrameRows = std::array<std::string, kFrameHeight>;

// True when every row has 21 characters, each '#' or '.'.
bool IsValidFrame(const FrameRows& rows);

// The PNG file's bytes; "" for a frame that is not valid.
std::string EncodeFramePng(const FrameRows& rows);

}  // namespace vellumor
