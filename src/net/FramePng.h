// FramePng: the board's current frame as a small PNG, for the retained frame topic.
//
// A frame is one row of characters for each row the board shows, one character for each of its
// columns, '#' for a lit LED and '.' for a dark one, top row first (the command layer's frame
// event, BoardModel::TextRows). The PNG has one pixel per LED (21 x 7 on the standard board,
// 21 * N x 7 for a sign of N boards side by side), 8-bit palette: dark LEDs deep red-black, lit
// LEDs red, as the board shows them.
#pragma once

#include <string>
#include <vector>

#include "model/BoardModel.h"

namespace vellumor {

using FrameRows = std::vector<std::string>;

// True when there is one row for each row of `board`, all of one length, a whole number of
// boards wide (one to SignPlaces(board, kMaxSignBoards) times its columns), each character '#'
// or '.'.
bool IsValidFrame(const FrameRows& rows, const BoardModel& board = kStandardBoard);

// The PNG file's bytes; "" for a frame that is not valid.
std::string EncodeFramePng(const FrameRows& rows, const BoardModel& board = kStandardBoard);

}  // namespace vellumor
