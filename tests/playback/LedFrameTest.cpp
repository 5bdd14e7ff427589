#include <gtest/gtest.h>

#include <vector>

#include "playback/LedFrame.h"
#include "playback/RecordingBackend.h"
#include "preview/PreviewPanel.h"

namespace vellumor {
namespace {

using testing::ReportLog;

LedFrame FrameWith(std::initializer_list<std::pair<int, int>> lit) {
  LedFrame frame{};
  for (const auto& [column, row] : lit) frame[static_cast<size_t>(column * 8 + row)] = 1;
  return frame;
}

LedReport Report(std::initializer_list<int> bytes) {
  std::vector<uint8_t> r;
  for (int b : bytes) r.push_back(static_cast<uint8_t>(b));
  return MakeReport(r.data(), r.size());
}

TEST(LedFrame, ReportsOfTheExampleFrames) {
  const LedReport kDark0 = Report({0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  struct Case {
    const char* name;
    LedFrame frame;
    uint8_t brightness;
    int pair;
    LedReport device;
    LedReport preview;
  } cases[] = {
      {"all dark, pair 0", LedFrame{}, 1, 0, kDark0, kDark0},
      {"all dark, pair 3", LedFrame{}, 1, 3, Report({0, 1, 6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
       Report({0, 1, 6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"bottom left, pair 0", FrameWith({{3, 0}}), 1, 0, kDark0,
       Report({0, 1, 0, 0xEF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"bottom left, pair 3", FrameWith({{3, 0}}), 1, 3,
       Report({0, 1, 6, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF}),
       Report({0, 1, 6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"top right, pair 0", FrameWith({{23, 6}}), 2, 0,
       Report({0, 2, 0, 0xEF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
       Report({0, 2, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"top right, pair 3", FrameWith({{23, 6}}), 2, 3,
       Report({0, 2, 6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
       Report({0, 2, 6, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF})},
      {"row 7 of column 10 is not turned", FrameWith({{10, 7}}), 0, 3,
       Report({0, 0, 6, 0xFF, 0xFF, 0xFF, 0xFF, 0xDF, 0xFF}),
       Report({0, 0, 6, 0xFF, 0xFF, 0xFF, 0xFF, 0xDF, 0xFF})},
      {"hidden column 1 is not turned", FrameWith({{1, 2}}), 0, 1,
       Report({0, 0, 2, 0xBF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
       Report({0, 0, 2, 0xBF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"row 1 lands in the second half", FrameWith({{16, 1}}), 0, 0,
       Report({0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
       Report({0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kStandardBoard.EncodeDeviceReport(c.frame, c.brightness, c.pair), c.device);
    EXPECT_EQ(kStandardBoard.EncodePreviewReport(c.frame, c.brightness, c.pair), c.preview);
  }
}

TEST(LedFrame, TurningHalfATurnMapsEveryDisplayPixel) {
  // Column 16 row 1 lands at report column 10, row 5: pair 2, second row, group 1, bit 5.
  const LedFrame frame = FrameWith({{16, 1}});
  EXPECT_EQ(kStandardBoard.EncodeDeviceReport(frame, 0, 2),
            Report({0, 0, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0xDF, 0xFF}));
}

TEST(LedFrame, ProbeReportIsFixed) {
  EXPECT_EQ(kStandardBoard.probe, Report({0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST(LedFrame, SendFrameWritesFourReportsEachFollowedByItsPreviewCopy) {
  ReportLog log(nullptr);
  auto device = testing::MakeRecordingDevice(log);
  PreviewPanel preview;
  preview.TogglePreview();  // shown, so each frame asks for a repaint
  std::vector<size_t> writesAtRepaint;
  preview.SetRepaintRequest([&] { writesAtRepaint.push_back(log.Count()); });

  SendFrame(*device, preview, kStandardBoard, FrameWith({{3, 0}}), 7);
  const auto reports = log.Reports();
  ASSERT_EQ(reports.size(), 4u);
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(reports[p].bytes[0], 0);
    EXPECT_EQ(reports[p].bytes[1], 7);
    EXPECT_EQ(reports[p].bytes[2], 2 * p);
  }
  // The preview got its copy of the last report right after the fourth write, not before.
  EXPECT_EQ(writesAtRepaint, std::vector<size_t>{4});
  const LedBits bits = preview.LedBitsNow();
  EXPECT_EQ(bits[0], 0xEF);
  for (size_t i = 1; i < bits.size(); ++i) EXPECT_EQ(bits[i], 0xFF) << i;
}

TEST(LedFrame, PreviewCopyGoesOutEvenWhenTheBoardIsGone) {
  ReportLog log(nullptr);
  auto device = testing::MakeRecordingDevice(log);
  log.plugged = false;
  PreviewPanel preview;
  preview.TogglePreview();
  int repaints = 0;
  preview.SetRepaintRequest([&] { ++repaints; });
  SendFrame(*device, preview, kStandardBoard, LedFrame{}, 0);
  EXPECT_EQ(log.Count(), 0u);
  EXPECT_EQ(repaints, 1);
  for (uint8_t b : preview.LedBitsNow()) EXPECT_EQ(b, 0xFF);
}

}  // namespace
}  // namespace vellumor
