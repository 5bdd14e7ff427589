#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "preview/PreviewPanel.h"

namespace vellumor {
namespace {

std::array<uint8_t, 9> Report(int row, uint8_t fill = 0xFF) {
  return {0, 1, static_cast<uint8_t>(row), fill, fill, fill, fill, fill, fill};
}

TEST(PreviewPanel, EveryLedIsLitUntilTheFirstFrame) {
  PreviewPanel panel;
  for (uint8_t b : panel.LedBitsNow()) EXPECT_EQ(b, 0);
  const PreviewCircles circles = panel.PaintPreview();
  for (const PreviewCircle& c : circles) EXPECT_TRUE(c.lit);
}

TEST(PreviewPanel, AnAllDarkFrameTurnsEveryCircleWhiteAfterItsFourthReport) {
  PreviewPanel panel;
  panel.TogglePreview();
  int repaints = 0;
  panel.SetRepaintRequest([&] { ++repaints; });
  for (int row : {0, 2, 4}) {
    panel.UpdatePreview(Report(row).data(), 9);
    EXPECT_EQ(repaints, 0);
  }
  panel.UpdatePreview(Report(6).data(), 9);
  EXPECT_EQ(repaints, 1);
  for (const PreviewCircle& c : panel.PaintPreview()) EXPECT_FALSE(c.lit);
}

TEST(PreviewPanel, ReportsThatChangeNothing) {
  struct Case {
    const char* name;
    std::array<uint8_t, 9> report;
    int length;
  } cases[] = {
      {"8 bytes", Report(0), 8},          {"10 bytes", Report(0), 10},
      {"negative length", Report(0), -1}, {"row byte 7", Report(7), 9},
      {"row byte 8", Report(8), 9},       {"row byte 255", Report(255), 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreviewPanel panel;
    panel.TogglePreview();
    int repaints = 0;
    panel.SetRepaintRequest([&] { ++repaints; });
    panel.UpdatePreview(c.report.data(), c.length);
    for (uint8_t b : panel.LedBitsNow()) EXPECT_EQ(b, 0);
    EXPECT_EQ(repaints, 0);
  }
  PreviewPanel panel;
  panel.UpdatePreview(nullptr, 9);
  for (uint8_t b : panel.LedBitsNow()) EXPECT_EQ(b, 0);
}

TEST(PreviewPanel, RowByteSelectsTheTwoRowsCopied) {
  PreviewPanel panel;
  panel.TogglePreview();
  int repaints = 0;
  panel.SetRepaintRequest([&] { ++repaints; });
  const std::array<uint8_t, 9> last = {0, 2, 6, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  panel.UpdatePreview(last.data(), 9);
  EXPECT_EQ(repaints, 1);
  const LedBits bits = panel.LedBitsNow();
  for (int i = 0; i < 18; ++i) EXPECT_EQ(bits[i], 0) << i;
  for (int i = 0; i < 6; ++i) EXPECT_EQ(bits[18 + i], last[3 + i]) << i;

  // An odd row byte copies the two rows it names.
  const std::array<uint8_t, 9> odd = {0, 0, 3, 1, 2, 3, 4, 5, 6};
  panel.UpdatePreview(odd.data(), 9);
  const LedBits after = panel.LedBitsNow();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(after[9 + i], i + 1);
  EXPECT_EQ(repaints, 1);
}

TEST(PreviewPanel, GeometryOfTheCircles) {
  // Only frame column 3, row 0 lit: the preview report with row byte 0 has 0xEF first.
  LedBits bits;
  bits.fill(0xFF);
  bits[0] = 0xEF;
  const PreviewCircles circles = PaintPreview(bits);
  ASSERT_EQ(circles.size(), 147u);
  int lit = 0;
  for (const PreviewCircle& c : circles) {
    EXPECT_EQ(c.left, 40 + 10 * c.column);
    EXPECT_EQ(c.top, 80 - 10 * c.row);
    EXPECT_EQ(c.right - c.left, 10);
    EXPECT_EQ(c.bottom - c.top, 10);
    if (c.lit) {
      ++lit;
      EXPECT_EQ(c.column, 0);
      EXPECT_EQ(c.row, 0);
      EXPECT_EQ(c.left, 40);
      EXPECT_EQ(c.top, 80);
    }
  }
  EXPECT_EQ(lit, 1);
  // The far corners: display column 20 row 6 is frame column 23, bit 0 of byte 6 * 3 + 2.
  bits.fill(0xFF);
  bits[20] = 0xFE;
  int litTopRight = 0;
  for (const PreviewCircle& c : PaintPreview(bits)) {
    if (!c.lit) continue;
    ++litTopRight;
    EXPECT_EQ(c.column, 20);
    EXPECT_EQ(c.row, 6);
    EXPECT_EQ(c.left, 240);
    EXPECT_EQ(c.top, 20);
  }
  EXPECT_EQ(litTopRight, 1);
  // Row 7 and the hidden columns 0..2 are never drawn.
  bits.fill(0xFF);
  bits[0] = 0x1F;
  bits[21] = bits[22] = bits[23] = 0;
  for (const PreviewCircle& c : PaintPreview(bits)) EXPECT_FALSE(c.lit);
}

TEST(PreviewPanel, TwoTogglesHideItAgainAndHidingDoesNotStopUpdates) {
  PreviewPanel panel;
  std::vector<bool> seen;
  panel.SetVisibilityHandler([&](bool shown) { seen.push_back(shown); });
  EXPECT_FALSE(panel.Shown());
  EXPECT_TRUE(panel.TogglePreview());
  EXPECT_FALSE(panel.TogglePreview());
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  panel.UpdatePreview(Report(0).data(), 9);
  EXPECT_EQ(panel.LedBitsNow()[0], 0xFF);
}

TEST(PreviewPanel, RepaintsAreRequestedOnlyWhileShown) {
  PreviewPanel panel;
  int repaints = 0;
  panel.SetRepaintRequest([&] { ++repaints; });
  const auto frame = [&] {
    for (int row : {0, 2, 4, 6}) panel.UpdatePreview(Report(row).data(), 9);
  };
  frame();
  EXPECT_EQ(repaints, 0);  // hidden from the start
  panel.TogglePreview();
  frame();
  frame();
  EXPECT_EQ(repaints, 2);
  panel.TogglePreview();
  frame();
  EXPECT_EQ(repaints, 2);                   // hidden again
  EXPECT_EQ(panel.LedBitsNow()[18], 0xFF);  // the bits still follow every frame
}

TEST(PreviewPanel, ClearedRepaintRequestIsNotCalled) {
  PreviewPanel panel;
  panel.TogglePreview();
  int repaints = 0;
  panel.SetRepaintRequest([&] { ++repaints; });
  panel.SetRepaintRequest({});
  panel.UpdatePreview(Report(6).data(), 9);
  EXPECT_EQ(repaints, 0);
}

// The preview reports of a sign of `places` standard boards whose display column x is lit on
// the bottom row when lit(x).
std::vector<LedReport> SignReports(int places, bool (*lit)(int)) {
  const BoardModel sign = SignBoard(kStandardBoard, places);
  LedFrame frame(sign);
  for (int x = 0; x < sign.columns; ++x)
    frame[static_cast<size_t>(sign.firstColumn + x) * 8] = lit(x) ? 1 : 0;
  std::vector<LedReport> reports;
  for (int i = 0; i < sign.ReportsPerFrame(); ++i)
    reports.push_back(sign.EncodePreviewReport(frame, 1, i));
  return reports;
}

TEST(PreviewPanel, ASpanSignsReportsMakeItOneWiderBoardForEveryViewAndOnePlaceGoesBack) {
  PreviewPanel panel;
  std::vector<std::string> observed;
  int observedColumns = 0;
  panel.SetFrameObserver([&](const LedBits& bits, const BoardModel& sign) {
    observed = sign.TextRows(bits);
    observedColumns = sign.columns;
  });
  // Every seventh column lit, across all three boards.
  const auto reports = SignReports(3, [](int x) { return x % 7 == 0; });
  // A report of one board's length is no report of the sign: it changes nothing.
  const LedReport board = kStandardBoard.EncodePreviewReport(LedFrame(), 1, 0);
  panel.UpdatePreview(board.data(), board.length, 3);
  EXPECT_EQ(panel.Sign().columns, 21);
  for (const LedReport& r : reports) panel.UpdatePreview(r.data(), r.length, 3);
  EXPECT_EQ(panel.Sign().columns, 63);
  EXPECT_EQ(observedColumns, 63);
  ASSERT_EQ(observed.size(), 7u);
  std::string bottom(63, '.');
  for (int x = 0; x < 63; x += 7) bottom[static_cast<size_t>(x)] = '#';
  EXPECT_EQ(observed[6], bottom);
  EXPECT_EQ(observed[0], std::string(63, '.'));
  const PreviewCircles circles = panel.PaintPreview();
  ASSERT_EQ(circles.size(), 63u * 7u);
  for (const PreviewCircle& c : circles) {
    EXPECT_EQ(c.lit, c.row == 0 && c.column % 7 == 0) << c.column << "," << c.row;
    EXPECT_EQ(c.left, 40 + 10 * c.column);
    EXPECT_EQ(c.top, 80 - 10 * c.row);
  }
  // The sign's reports of one place are the board's again.
  for (int i = 0; i < kStandardBoard.ReportsPerFrame(); ++i) {
    const LedReport r = kStandardBoard.EncodePreviewReport(LedFrame(), 1, i);
    panel.UpdatePreview(r.data(), r.length);
  }
  EXPECT_EQ(panel.Sign().columns, 21);
  EXPECT_EQ(observed[6], std::string(21, '.'));
  EXPECT_EQ(panel.PaintPreview().size(), 147u);
}

TEST(PreviewPanel, TheWindowGrowsWithTheSignAndItsCirclesShrinkPastTheWidestWindow) {
  const struct Case {
    int places;
    int width, circle, bottomRowTop;
  } cases[] = {{1, 300, 10, 80},  {2, 510, 10, 80}, {3, 720, 10, 80},
               {5, 1140, 10, 80}, {6, 1224, 9, 78}, {8, 1266, 7, 73}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.places);
    const BoardModel sign = SignBoard(kStandardBoard, c.places);
    const PreviewLayout layout = LayoutPreview(sign);
    EXPECT_EQ(layout.width, c.width);
    EXPECT_EQ(layout.height, 150);
    EXPECT_EQ(layout.circle, c.circle);
    EXPECT_LE(layout.width, kPreviewMaxWidth);
    EXPECT_EQ(layout.bottomRowTop, c.bottomRowTop);
    // Every circle inside the window, the last column's too.
    LedBits bits(sign);
    for (const PreviewCircle& circle : PaintPreview(bits, sign)) {
      EXPECT_GE(circle.left, 0);
      EXPECT_LE(circle.right, layout.width);
      EXPECT_GE(circle.top, 0);
      EXPECT_LE(circle.bottom, layout.height);
    }
  }
}

}  // namespace
}  // namespace vellumor
