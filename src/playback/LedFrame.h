// SendFrame and SendProbe: a frame of the board on its way to the device and the preview.
//
// The frame and its reports are the board model's (model/BoardModel.h): SendFrame sends the
// model's reports in order, each device report (as the board is mounted) written to the
// HidDevice and followed at once by its copy in frame order to the PreviewPanel. Nothing is
// allocated.
#pragma once

#include <cstdint>

#include "model/BoardModel.h"

namespace vellumor {

class BoardSet;
class HidDevice;
class PreviewPanel;

// Writes the board's probe report to the device (its result: whether the first write attempt
// worked). The probe never goes to the preview.
bool SendProbe(HidDevice& device, const BoardModel& board = kStandardBoard);

// Sends one frame of `board`: its reports, each device write followed by its preview copy.
// Device failures are left to the device layer; the preview copy goes out whatever the write
// did.
void SendFrame(HidDevice& device, PreviewPanel& preview, const BoardModel& board,
               const LedFrame& frame, uint8_t brightnessCode);

// Sends one frame of `board` to every board of `boards` at once (its device reports handed to
// each board's writer together), the preview copies as above.
void SendFrame(BoardSet& boards, PreviewPanel& preview, const BoardModel& board,
               const LedFrame& frame, uint8_t brightnessCode);

// The device reports of one frame alone, with no preview copy: the same picture again.
void WriteFrame(HidDevice& device, const BoardModel& board, const LedFrame& frame,
                uint8_t brightnessCode);
void WriteFrame(BoardSet& boards, const BoardModel& board, const LedFrame& frame,
                uint8_t brightnessCode);

// A sign of boards side by side: `columns` holds `columnCount` display columns of kColumnBytes
// each (row 0 at the bottom), the sign's leftmost first. Place p shows display columns
// board.columns * p onwards, one board's width of them (columns beyond the strip are dark), in
// its own frame of `board`, whose hidden columns stay dark.
LedFrame SignSlice(const BoardModel& board, const uint8_t* columns, int columnCount, int place);

// Sends a sign's display columns to the boards at their places, every board at once; the
// preview gets the copy of what the sign plays, all `columnCount` columns, in the reports of
// SignBoard for that many boards (at most kMaxSignBoards).
void SendSignFrame(BoardSet& boards, PreviewPanel& preview, const BoardModel& board,
                   const uint8_t* columns, int columnCount, uint8_t brightnessCode);

}  // namespace vellumor
