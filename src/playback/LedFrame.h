// LedFrame and SendFrame: one picture of the board and the reports that carry it.
//
// A frame is 24 columns by 8 rows, one byte per LED (0 dark, 1 lit), column-major: column c,
// row r at c * 8 + r. The display is columns 3..23 and rows 0 (bottom) to 6 (top); columns 0..2
// and row 7 are sent but not shown. SendFrame sends it as four 9-byte reports, row pairs
// 0/1, 2/3, 4/5, 6/7 in this order: each device report (the display area turned half a turn,
// as the board is mounted) is written to the HidDevice and followed at once by its unrotated
// copy to the PreviewPanel. Bits are active-low: a set bit is a dark LED. Nothing is allocated.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "render/CompiledMessage.h"

namespace vellumor {

class BoardSet;
class HidDevice;
class PreviewPanel;

using LedFrame = std::array<uint8_t, kFrameBytes>;
static_assert(std::is_same_v<LedFrame, decltype(CompiledMessage::frame)>,
              "a compiled message's frame is the frame the effects send");
static_assert(sizeof(LedFrame) == 192, "24 columns x 8 rows, one byte per LED");

// The first frame column the board shows (columns 0..2 are sent but not shown).
constexpr int kFirstDisplayColumn = 3;

// Report layout: report ID, brightness code, first row of the pair, then three bytes for each
// of the two rows (columns 0..7, 8..15, 16..23; the lowest column in bit 7).
constexpr int kReportBytes = 9;
constexpr int kReportIdByte = 0;
constexpr int kBrightnessByte = 1;
constexpr int kRowByte = 2;
constexpr int kFirstDataByte = 3;
constexpr int kDataBytesPerReport = 6;
constexpr int kReportsPerFrame = 4;
static_assert(kFirstDataByte + kDataBytesPerReport == kReportBytes, "9-byte report");
static_assert(kReportsPerFrame * 2 == kFrameRows, "one report per row pair");
static_assert(kFrameColumns == 3 * 8, "three data bytes per row");

using LedReport = std::array<uint8_t, kReportBytes>;

// The probe the connection monitor writes every 100 ms, whatever the brightness level. It never
// goes to the preview.
constexpr LedReport kProbeReport = {0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
static_assert(sizeof(kProbeReport) == kReportBytes, "9-byte probe");

// Writes the probe report to the device (its result: whether the first write attempt worked).
bool SendProbe(HidDevice& device);

// The device report (pixel order of the board) and the preview report (frame order) for row
// pair `pair` 0..3 of `frame`. Any byte other than 0 in the frame counts as lit.
LedReport EncodeDeviceReport(const LedFrame& frame, uint8_t brightnessCode, int pair);
LedReport EncodePreviewReport(const LedFrame& frame, uint8_t brightnessCode, int pair);

// Sends one frame: four device writes, each followed by its preview copy. Device failures are
// left to the device layer; the preview copy goes out whatever the write did.
void SendFrame(HidDevice& device, PreviewPanel& preview, const LedFrame& frame,
               uint8_t brightnessCode);

// Sends one frame to every board of `boards` at once (its device reports handed to each
// board's writer together), the preview copies as above.
void SendFrame(BoardSet& boards, PreviewPanel& preview, const LedFrame& frame,
               uint8_t brightnessCode);

// A sign of `places` boards side by side: `columns` holds `columnCount` display columns of
// kFrameRows bytes each (row 0 at the bottom), the sign's leftmost first. Place p shows display
// columns 21p .. 21p + 20 of it (columns beyond the strip are dark) in its own frame, whose
// hidden columns stay dark.
LedFrame SignSlice(const uint8_t* columns, int columnCount, int place);

// Sends a sign's display columns to the boards at their places, every board at once; the
// preview gets the first place's copy.
void SendSignFrame(BoardSet& boards, PreviewPanel& preview, const uint8_t* columns, int columnCount,
                   uint8_t brightnessCode);

}  // namespace vellumor
