// The preview window: hidden at start, toggled, and drawing the circles of the reports it got.
#include <gtest/gtest.h>

#include <QTest>

#include "GuiTestSupport.h"
#include "playback/LedFrame.h"
#include "preview/PreviewPanel.h"
#include "preview/PreviewWindow.h"

namespace vellumor {
namespace {

const QColor kLit(255, 0, 0);
const QColor kDark(255, 255, 255);

void SendPreviewFrame(PreviewPanel& panel, const LedFrame& frame, uint8_t brightness) {
  for (int pair = 0; pair < kStandardBoard.ReportsPerFrame(); ++pair) {
    const LedReport report = kStandardBoard.EncodePreviewReport(frame, brightness, pair);
    panel.UpdatePreview(report.data(), kStandardBoard.ReportBytes());
  }
}

// The centre of the circle of display column x, row y.
QPoint Centre(int x, int y) { return QPoint(45 + 10 * x, 85 - 10 * y); }

class PreviewWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::TestApp();
    owned_ = std::make_unique<PreviewWindow>(panel_);
  }

  QImage Shot() {
    QApplication::processEvents();
    return owned_->grab().toImage();
  }

  int Count(const QImage& shot, QColor colour) {
    int n = 0;
    for (int y = 0; y < kStandardBoard.rows; ++y) {
      for (int x = 0; x < kStandardBoard.columns; ++x)
        n += testing::IsColour(shot.pixel(Centre(x, y)), colour);
    }
    return n;
  }

  PreviewPanel panel_;
  std::unique_ptr<PreviewWindow> owned_;
};

TEST_F(PreviewWindowTest, StartsHiddenAndEachToggleFlipsIt) {
  EXPECT_EQ(owned_->windowTitle(), "Test LED Instrument");
  EXPECT_EQ(owned_->size(), QSize(300, 150));
  EXPECT_FALSE(owned_->isVisible());
  panel_.TogglePreview();
  EXPECT_TRUE(owned_->isVisible());
  panel_.TogglePreview();
  EXPECT_FALSE(owned_->isVisible());
  panel_.TogglePreview();
  EXPECT_TRUE(owned_->isVisible());
  // No close box: a close request leaves it as the toggle put it.
  owned_->close();
  EXPECT_TRUE(owned_->isVisible());
}

TEST_F(PreviewWindowTest, DrawsAllLitBeforeTheFirstFrameThenWhatTheReportsSay) {
  panel_.TogglePreview();
  QImage shot = Shot();
  EXPECT_EQ(Count(shot, kLit), 147);

  LedFrame dark{};
  SendPreviewFrame(panel_, dark, 2);
  shot = Shot();
  EXPECT_EQ(Count(shot, kDark), 147);
  EXPECT_GE(owned_->RepaintsHandled(), 1);

  // Frame column 3, row 0 (display column 0, the bottom row) alone lit: the bottom-left
  // circle, its rectangle starting at (40, 80).
  LedFrame one{};
  one[3 * 8 + 0] = 1;
  SendPreviewFrame(panel_, one, 0);
  shot = Shot();
  EXPECT_EQ(Count(shot, kLit), 1);
  EXPECT_TRUE(testing::IsColour(shot.pixel(Centre(0, 0)), kLit));
  EXPECT_TRUE(testing::IsColour(shot.pixel(41, 85), kLit));
  EXPECT_TRUE(testing::IsColour(shot.pixel(48, 85), kLit));
  EXPECT_FALSE(testing::IsColour(shot.pixel(39, 85), kLit));
  EXPECT_FALSE(testing::IsColour(shot.pixel(50, 85), kLit));
  EXPECT_FALSE(testing::IsColour(shot.pixel(45, 79), kLit));
  EXPECT_FALSE(testing::IsColour(shot.pixel(45, 90), kLit));

  // Row 6 at the top, column 20 at the right.
  LedFrame corner{};
  corner[(20 + 3) * 8 + 6] = 1;
  SendPreviewFrame(panel_, corner, 1);
  shot = Shot();
  EXPECT_EQ(Count(shot, kLit), 1);
  EXPECT_TRUE(testing::IsColour(shot.pixel(Centre(20, 6)), kLit));
}

TEST_F(PreviewWindowTest, UpdatesWhileHiddenShowAtOnceWhenShown) {
  LedFrame dark{};
  SendPreviewFrame(panel_, dark, 0);
  QApplication::processEvents();
  panel_.TogglePreview();
  EXPECT_EQ(Count(Shot(), kDark), 147);
}

TEST_F(PreviewWindowTest, AHiddenPreviewPostsNothingToTheGuiThread) {
  const int before = owned_->RepaintsHandled();
  LedFrame lit{};
  lit.fill(1);
  for (int i = 0; i < 100; ++i) {
    SendPreviewFrame(panel_, lit, 0);
    QApplication::processEvents();
  }
  EXPECT_EQ(owned_->RepaintsHandled(), before);
  panel_.TogglePreview();  // shown: the latest frame is painted, and later ones repaint
  EXPECT_EQ(Count(Shot(), kLit), 147);
  SendPreviewFrame(panel_, LedFrame{}, 0);
  EXPECT_EQ(Count(Shot(), kDark), 147);
  EXPECT_EQ(owned_->RepaintsHandled(), before + 1);
}

TEST_F(PreviewWindowTest, RepaintRequestsFromAnotherThreadAreCoalescedAndNeverWait) {
  panel_.TogglePreview();
  Shot();
  const int before = owned_->RepaintsHandled();
  LedFrame frame{};
  std::thread player([&] {
    for (int i = 0; i < 1000; ++i) {
      frame[(i % 21 + 3) * 8] = static_cast<uint8_t>(i & 1);
      SendPreviewFrame(panel_, frame, 0);
    }
  });
  player.join();  // a thousand frames without the GUI thread running a single event
  const QImage shot = Shot();
  EXPECT_EQ(owned_->RepaintsHandled(), before + 1);
  EXPECT_EQ(Count(shot, kLit) + Count(shot, kDark), 147);
}

}  // namespace
}  // namespace vellumor
