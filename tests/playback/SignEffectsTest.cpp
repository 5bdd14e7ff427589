// The effects on a sign of two boards side by side: each board gets, step by step, the 21
// columns of the whole-width picture at its place, for still and scrolling texts and for
// pictures a screen of the whole width each.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "device/BoardSet.h"
#include "device/HidDevice.h"
#include "device/SimulatedHidBackend.h"
#include "playback/Effects.h"
#include "playback/LedFrame.h"
#include "preview/PreviewPanel.h"
#include "support/SimulatedBoard.h"

namespace vellumor {
namespace {

using namespace std::chrono_literals;
using testing::SimulatedBoard;

constexpr int kPlaces = 2;
constexpr int kScreenColumns = 21;  // one board's
constexpr int kWidth = kScreenColumns * kPlaces;

struct NoVoices : VoiceCues {
  void PlayVoice(int, int) override {}
};

// A message `columns` wide with column c lit in row c % 7 only, so every column differs from
// its neighbours, on a screen of kWidth.
CompiledMessage Message(int32_t type, int direction, int columns) {
  CompiledMessage m;
  m.type = type;
  m.columnCount = columns;
  m.columns.assign(static_cast<size_t>(columns) * 8, 0);
  for (int c = 0; c < columns; ++c) m.columns[static_cast<size_t>(c) * 8 + c % 7] = 1;
  m.rowCount = 8;
  m.rollDirection = direction;
  m.stepDelay = 1;
  m.brightnessCode = 2;
  m.screenColumns = kWidth;
  m.sign.assign(static_cast<size_t>(kWidth) * 8, 0);
  return m;
}

// The frame of the board at `place` when the sign shows message columns first .. first + 41
// (columns past `shown` of them, or past the message, dark).
LedFrame Expected(const CompiledMessage& m, int first, int place, int shown = kWidth) {
  LedFrame frame(kStandardBoard);
  for (int x = 0; x < kScreenColumns; ++x) {
    const int onSign = kScreenColumns * place + x;
    const int column = first + onSign;
    if (onSign >= shown || column < 0 || column >= m.columnCount) continue;
    for (int r = 0; r < 8; ++r)
      frame[static_cast<size_t>(3 + x) * 8 + r] = m.columns[column * 8 + r];
  }
  return frame;
}

class SignEffectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    second_ = std::make_unique<SimulatedBoard>(first_.Folder(), "c.sock");
    boards_ = std::make_unique<BoardSet>(std::make_unique<SimulatedHidBackend>(first_.Folder()),
                                         BoardsSettings{BoardMode::Span, {}},
                                         kStandardBoard.vendorId, kStandardBoard.productId);
    boards_->Refresh();
    ASSERT_EQ(boards_->Places(), kPlaces);
  }

  // Virtual time in which every wait of a step lasts until the boards have the step's frame, so
  // no frame is dropped for a writer still busy on a loaded machine.
  class BoardsClock final : public Clock {
   public:
    explicit BoardsClock(BoardSet& boards) : boards_(boards) {}
    TimePoint Now() override { return now_; }
    bool WaitUntil(TimePoint deadline, StopSignal& stop) override {
      boards_.WaitIdle(5s);
      now_ = std::max(now_, deadline);
      return stop.Requested();
    }
    void Sleep(Duration duration) override { now_ += duration; }

   private:
    BoardSet& boards_;
    TimePoint now_{};
  };

  // Plays `m` and returns the frames each board received, as device reports four to a frame.
  // `counts[p]`: how many the board at place p should get, waited for before they are read.
  std::vector<std::vector<LedReport>> Play(CompiledMessage& m, const std::vector<size_t>& counts) {
    BoardsClock clock(*boards_);
    StopSignal stop;
    StepPacer pacer(clock, stop);
    NoVoices voices;
    MessageRecord record{};
    HidDevice unused(nullptr);
    EffectContext context{unused, preview_, pacer, voices, boards_.get()};
    PlayEffect(context, &m, &record, 0);
    boards_->WaitIdle(5s);
    first_.WaitForReports(counts[0]);
    second_->WaitForReports(counts[1]);
    std::vector<std::vector<LedReport>> received;
    for (SimulatedBoard* board : {&first_, second_.get()}) {
      std::vector<LedReport> reports;
      for (const auto& report : board->Reports())
        reports.push_back(MakeReport(report.bytes.data(), report.bytes.size()));
      received.push_back(reports);
    }
    return received;
  }

  static std::vector<LedReport> Reports(const std::vector<LedFrame>& frames) {
    std::vector<LedReport> reports;
    for (const LedFrame& frame : frames)
      for (int index = 0; index < kStandardBoard.ReportsPerFrame(); ++index)
        reports.push_back(kStandardBoard.EncodeDeviceReport(frame, 2, index));
    return reports;
  }

  SimulatedBoard first_;  // "board.sock", place 0 before "c.sock"
  std::unique_ptr<SimulatedBoard> second_;
  std::unique_ptr<BoardSet> boards_;
  PreviewPanel preview_;
};

TEST_F(SignEffectsTest, EachBoardShowsItsPlaceOfTheWholeWidth) {
  struct Case {
    const char* name;
    int32_t type;
    int direction;
    int columns;
  };
  for (const Case& c :
       {Case{"still text", MessageType::TEXT, RollDirection::STABLE, 72},
        Case{"still pictures", MessageType::BITMAP, RollDirection::STABLE, 84},
        Case{"text to the left", MessageType::TEXT, RollDirection::LEFT, 42 + 30}}) {
    SCOPED_TRACE(c.name);
    first_.ClearReports();
    second_->ClearReports();
    CompiledMessage m = Message(c.type, c.direction, c.columns);
    std::vector<std::vector<LedFrame>> expected(kPlaces);
    for (int place = 0; place < kPlaces; ++place) {
      if (c.direction == RollDirection::LEFT) {
        for (int j = 0; j < c.columns; ++j) expected[place].push_back(Expected(m, j, place));
      } else {
        // A still text shows its first screen only; pictures one whole-width screen each.
        const int screens = c.type == MessageType::TEXT ? 1 : c.columns / kWidth;
        for (int s = 0; s < screens; ++s)
          for (int step = 0; step < 21; ++step)
            expected[place].push_back(Expected(m, kWidth * s, place));
      }
    }
    const auto received = Play(m, {4 * expected[0].size(), 4 * expected[1].size()});
    for (int place = 0; place < kPlaces; ++place) {
      EXPECT_EQ(received[place], Reports(expected[place])) << "place " << place;
    }
  }
}

TEST_F(SignEffectsTest, ThePreviewShowsTheWholeWidthTheSignPlays) {
  CompiledMessage m = Message(MessageType::TEXT, RollDirection::STABLE, 72);
  Play(m, {4 * 21, 4 * 21});
  const BoardModel sign = preview_.Sign();
  ASSERT_EQ(sign.columns, kWidth);
  // The first screen: message column c lit in row c % 7, both boards' places.
  std::vector<std::string> rows(7, std::string(kWidth, '.'));
  for (int c = 0; c < kWidth; ++c)
    rows[static_cast<size_t>(6 - c % 7)][static_cast<size_t>(c)] = '#';
  EXPECT_EQ(sign.TextRows(preview_.LedBitsNow()), rows);

  // A sign that has grown a place since the message was compiled still shows what it plays.
  SimulatedBoard third(first_.Folder(), "d.sock");
  boards_->Refresh();
  ASSERT_EQ(boards_->Places(), 3);
  m = Message(MessageType::TEXT, RollDirection::STABLE, 72);
  Play(m, {4 * 21, 4 * 21});
  EXPECT_EQ(preview_.Sign().columns, kWidth);
}

}  // namespace
}  // namespace vellumor
