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

}  // namespace vellumor
