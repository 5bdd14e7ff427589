#include "playback/LedFrame.h"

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

}  // namespace vellumor
