#include "playback/LedFrame.h"

#include "device/HidDevice.h"
#include "preview/PreviewPanel.h"

namespace vellumor {

namespace {

constexpr int kLastDisplayColumn = 23;
constexpr int kTopDisplayRow = 6;

uint8_t Pixel(const LedFrame& frame, int column, int row) {
  return frame[static_cast<size_t>(column) * kFrameRows + static_cast<size_t>(row)] != 0 ? 1 : 0;
}

// The frame pixel that report column c, row r of a device report carries: the display area
// turned half a turn, the hidden columns and row 7 as they are.
uint8_t DevicePixel(const LedFrame& frame, int c, int r) {
  if (c >= kFirstDisplayColumn && c <= kLastDisplayColumn && r <= kTopDisplayRow) {
    return Pixel(frame, kFirstDisplayColumn + kLastDisplayColumn - c, kTopDisplayRow - r);
  }
  return Pixel(frame, c, r);
}

template <uint8_t (*PixelAt)(const LedFrame&, int, int)>
LedReport Encode(const LedFrame& frame, uint8_t brightnessCode, int pair) {
  LedReport report{};
  const int firstRow = 2 * pair;
  report[kReportIdByte] = 0x00;
  report[kBrightnessByte] = brightnessCode;
  report[kRowByte] = static_cast<uint8_t>(firstRow);
  for (int i = 0; i < kDataBytesPerReport; ++i) {
    const int row = firstRow + i / 3;
    const int group = i % 3;
    unsigned accumulator = 0;
    for (int k = 0; k < 8; ++k)
      accumulator = (accumulator << 1) + PixelAt(frame, 8 * group + k, row);
    report[static_cast<size_t>(kFirstDataByte) + static_cast<size_t>(i)] =
        static_cast<uint8_t>(~accumulator);
  }
  return report;
}

}  // namespace

bool SendProbe(HidDevice& device) { return device.Write(kProbeReport.data(), kProbeReport.size()); }

LedReport EncodeDeviceReport(const LedFrame& frame, uint8_t brightnessCode, int pair) {
  return Encode<DevicePixel>(frame, brightnessCode, pair);
}

LedReport EncodePreviewReport(const LedFrame& frame, uint8_t brightnessCode, int pair) {
  return Encode<Pixel>(frame, brightnessCode, pair);
}

void SendFrame(HidDevice& device, PreviewPanel& preview, const LedFrame& frame,
               uint8_t brightnessCode) {
  for (int pair = 0; pair < kReportsPerFrame; ++pair) {
    const LedReport deviceReport = EncodeDeviceReport(frame, brightnessCode, pair);
    const LedReport previewReport = EncodePreviewReport(frame, brightnessCode, pair);
    device.Write(deviceReport.data(), deviceReport.size());
    preview.UpdatePreview(previewReport.data(), kReportBytes);
  }
}

}  // namespace vellumor
