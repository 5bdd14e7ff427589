#include "playback/LedFrame.h"

#include <algorithm>
#include <vector>

#include "device/BoardSet.h"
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

namespace {

BoardReports DeviceReports(const LedFrame& frame, uint8_t brightnessCode) {
  BoardReports reports(kReportsPerFrame);
  for (int pair = 0; pair < kReportsPerFrame; ++pair) {
    const LedReport report = EncodeDeviceReport(frame, brightnessCode, pair);
    reports[static_cast<size_t>(pair)].assign(report.begin(), report.end());
  }
  return reports;
}

void SendPreview(PreviewPanel& preview, const LedFrame& frame, uint8_t brightnessCode) {
  for (int pair = 0; pair < kReportsPerFrame; ++pair) {
    const LedReport previewReport = EncodePreviewReport(frame, brightnessCode, pair);
    preview.UpdatePreview(previewReport.data(), kReportBytes);
  }
}

}  // namespace

void SendFrame(BoardSet& boards, PreviewPanel& preview, const LedFrame& frame,
               uint8_t brightnessCode) {
  boards.WriteToAll(DeviceReports(frame, brightnessCode));
  SendPreview(preview, frame, brightnessCode);
}

LedFrame SignSlice(const uint8_t* columns, int columnCount, int place) {
  LedFrame frame{};
  for (int x = 0; x < kScreenColumns; ++x) {
    const int column = kScreenColumns * place + x;
    if (column < 0 || column >= columnCount) continue;
    std::copy(columns + static_cast<size_t>(column) * kFrameRows,
              columns + static_cast<size_t>(column + 1) * kFrameRows,
              frame.begin() + static_cast<size_t>(kFirstDisplayColumn + x) * kFrameRows);
  }
  return frame;
}

void SendSignFrame(BoardSet& boards, PreviewPanel& preview, const uint8_t* columns, int columnCount,
                   uint8_t brightnessCode) {
  const int places = boards.Places();
  std::vector<BoardReports> frames;
  frames.reserve(static_cast<size_t>(places));
  for (int place = 0; place < places; ++place)
    frames.push_back(DeviceReports(SignSlice(columns, columnCount, place), brightnessCode));
  boards.WriteFrame(frames);
  SendPreview(preview, SignSlice(columns, columnCount, 0), brightnessCode);
}

}  // namespace vellumor
