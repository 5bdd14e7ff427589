#include "playback/LedFrame.h"

#include <algorithm>
#include <vector>

#include "device/BoardSet.h"
#include "device/HidDevice.h"
#include "preview/PreviewPanel.h"

namespace vellumor {

bool SendProbe(HidDevice& device, const BoardModel& board) {
  return device.Write(board.probe.data(), board.probe.size());
}

void SendFrame(HidDevice& device, PreviewPanel& preview, const BoardModel& board,
               const LedFrame& frame, uint8_t brightnessCode) {
  for (int index = 0; index < board.ReportsPerFrame(); ++index) {
    const LedReport deviceReport = board.EncodeDeviceReport(frame, brightnessCode, index);
    const LedReport previewReport = board.EncodePreviewReport(frame, brightnessCode, index);
    device.Write(deviceReport.data(), deviceReport.size());
    preview.UpdatePreview(previewReport.data(), previewReport.length);
  }
}

namespace {

BoardReports DeviceReports(const BoardModel& board, const LedFrame& frame, uint8_t brightnessCode) {
  BoardReports reports(static_cast<size_t>(board.ReportsPerFrame()));
  for (int index = 0; index < board.ReportsPerFrame(); ++index) {
    const LedReport report = board.EncodeDeviceReport(frame, brightnessCode, index);
    reports[static_cast<size_t>(index)].assign(report.begin(), report.end());
  }
  return reports;
}

void SendPreview(PreviewPanel& preview, const BoardModel& board, const LedFrame& frame,
                 uint8_t brightnessCode, int places = 1) {
  for (int index = 0; index < board.ReportsPerFrame(); ++index) {
    const LedReport previewReport = board.EncodePreviewReport(frame, brightnessCode, index);
    preview.UpdatePreview(previewReport.data(), previewReport.length, places);
  }
}

}  // namespace

void WriteFrame(HidDevice& device, const BoardModel& board, const LedFrame& frame,
                uint8_t brightnessCode) {
  for (int index = 0; index < board.ReportsPerFrame(); ++index) {
    const LedReport deviceReport = board.EncodeDeviceReport(frame, brightnessCode, index);
    device.Write(deviceReport.data(), deviceReport.size());
  }
}

void WriteFrame(BoardSet& boards, const BoardModel& board, const LedFrame& frame,
                uint8_t brightnessCode) {
  boards.WriteToAll(DeviceReports(board, frame, brightnessCode));
}

void SendFrame(BoardSet& boards, PreviewPanel& preview, const BoardModel& board,
               const LedFrame& frame, uint8_t brightnessCode) {
  WriteFrame(boards, board, frame, brightnessCode);
  SendPreview(preview, board, frame, brightnessCode);
}

LedFrame SignSlice(const BoardModel& board, const uint8_t* columns, int columnCount, int place) {
  LedFrame frame(board);
  const size_t bytes = static_cast<size_t>(std::min(kColumnBytes, frame.Rows()));
  for (int x = 0; x < board.columns; ++x) {
    const int column = board.columns * place + x;
    if (column < 0 || column >= columnCount) continue;
    const uint8_t* source = columns + static_cast<size_t>(column) * kColumnBytes;
    std::copy(source, source + bytes, frame.Column(board.firstColumn + x));
  }
  return frame;
}

void SendSignFrame(BoardSet& boards, PreviewPanel& preview, const BoardModel& board,
                   const uint8_t* columns, int columnCount, uint8_t brightnessCode) {
  const int places = boards.Places();
  std::vector<BoardReports> frames;
  frames.reserve(static_cast<size_t>(places));
  for (int place = 0; place < places; ++place) {
    frames.push_back(
        DeviceReports(board, SignSlice(board, columns, columnCount, place), brightnessCode));
  }
  boards.WriteFrame(frames);
  // The preview shows what the sign plays, the whole compiled width, as one wider board (a
  // board that joined since the message was compiled has its place only from the next start).
  const int shown = SignPlaces(board, (columnCount + board.columns - 1) / board.columns);
  const BoardModel sign = SignBoard(board, shown);
  SendPreview(preview, sign, SignSlice(sign, columns, columnCount, 0), brightnessCode, shown);
}

}  // namespace vellumor
