// Several boards on one program: every board mirroring the frames, or the boards side by side as
// one wide sign, from vellumor.conf's [boards]. The frames each board must show are computed here
// from the font file for the whole sign, then cut into the boards' places.
#include <signal.h>

#include "HeadlessFixture.h"

namespace vellumor::headless {
namespace {

using vellumor::testing::SimulatedBoard;

constexpr const char* kText = "Welcome to Vellumor!";

// Step j of a leftward scroll over a sign of `places` boards shows strip columns j .. j + 21 *
// places - 1; the board at `place` shows 21 of them from j + 21 * place.
std::vector<board::Frame> SpanScroll(const e2e::Strip& strip, int place, size_t steps) {
  const int columns = static_cast<int>(strip.size() / 8);
  std::vector<board::Frame> frames;
  for (int j = 0; j < columns && frames.size() < steps; ++j) {
    board::Frame frame{};
    for (int x = 0; x < 21; ++x) {
      const int column = j + 21 * place + x;
      if (column >= columns) break;
      for (int row = 0; row < 8; ++row)
        frame[(board::kFirstDisplayColumn + x) * board::kFrameRows + row] = strip[column * 8 + row];
    }
    frames.push_back(frame);
  }
  return frames;
}

class BoardsTest : public HeadlessTest {
 protected:
  // Boards "board2.sock", ... beside the fixture's "board.sock", which sorts first.
  void AddBoards(int total) {
    for (int i = 2; i <= total; ++i) {
      extra_.push_back(std::make_unique<SimulatedBoard>(board_->Folder(),
                                                        "board" + std::to_string(i) + ".sock"));
    }
  }

  void WriteConf(const std::string& boards) {
    WriteFile(home_ / ".config" / "vellumor" / "vellumor.conf",
              "; the owner's own notes stay\n[other]\nkey=1\n\n[boards]\n" + boards);
  }

  // The reports of board `n` (1: the fixture's, 2: "board2.sock", ...).
  std::vector<e2e::ReceivedReport> ReportsOf(int n) const {
    return n == 1 ? board_->Reports() : extra_[static_cast<size_t>(n - 2)]->Reports();
  }
  size_t FramesOf(int n) const { return DecodeFrames(ReportsOf(n)).size(); }

  bool WaitForRunOn(int n, const std::vector<board::Frame>& expected, Milliseconds timeout,
                    size_t from = 0) const {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      if (ContainsRun(DecodeFrames(ReportsOf(n)), expected, from)) return true;
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
  }

  e2e::Strip Strip(int places) const {
    return e2e::TextStrip((program_ / "VellumorFont.txt").string(), kText, 21 * places);
  }

  std::vector<std::unique_ptr<SimulatedBoard>> extra_;
};

TEST_F(BoardsTest, MirrorShowsTheSameScrollOnEveryBoard) {
  const std::string fast = FastSettings();
  for (int total : {2, 3}) {
    SCOPED_TRACE(std::to_string(total) + " boards");
    extra_.clear();
    AddBoards(total);
    WriteConf("mode=mirror\n");
    WriteFile(program_ / "LED.ini", fast);
    const size_t index = programs_.size();
    auto& program = Start();
    const auto expected = Scroll(kText, 40);
    for (int n = 1; n <= total; ++n) {
      const size_t before = n == 1 ? FramesOf(1) : 0;
      EXPECT_TRUE(WaitForRunOn(n, expected, 60s, before)) << "board " << n << "\n" << Log(index);
    }
    ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
    ASSERT_TRUE(program.WaitExit(30s));
  }
}

TEST_F(BoardsTest, SpanCutsOneWideScrollIntoTheBoardsPlaces) {
  const std::string fast = FastSettings();
  for (int total : {2, 3}) {
    SCOPED_TRACE(std::to_string(total) + " boards");
    extra_.clear();
    AddBoards(total);
    WriteConf("mode=span\n");
    WriteFile(program_ / "LED.ini", fast);
    const size_t index = programs_.size();
    const size_t firstBefore = FramesOf(1);
    auto& program = Start();
    // The text enters at the right edge of the last board and leaves at the left of the first.
    const size_t steps = static_cast<size_t>(21 * total) + 60;
    for (int place = 0; place < total; ++place) {
      EXPECT_TRUE(WaitForRunOn(place + 1, SpanScroll(Strip(total), place, steps), 60s,
                               place == 0 ? firstBefore : 0))
          << "place " << place << "\n"
          << Log(index);
    }
    ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
    ASSERT_TRUE(program.WaitExit(30s));
  }
}

TEST_F(BoardsTest, ABoardUnpluggedMidScrollLeavesItsPlaceDarkAndTakesItAgainWhenBack) {
  AddBoards(3);
  WriteConf("mode=span\n");
  WriteFile(program_ / "LED.ini", FastSettings());
  Start();
  const auto strip = Strip(3);
  ASSERT_TRUE(WaitForRunOn(2, SpanScroll(strip, 1, 40), 60s)) << Log();
  extra_[0]->Unplug();  // the middle board, mid-scroll
  const size_t leftBefore = FramesOf(1);
  const size_t rightBefore = FramesOf(3);
  // The others keep their own columns: the whole scroll goes on at their places.
  const auto whole = static_cast<size_t>(strip.size() / 8);
  EXPECT_TRUE(WaitForRunOn(1, SpanScroll(strip, 0, whole), 60s, leftBefore)) << Log();
  EXPECT_TRUE(WaitForRunOn(3, SpanScroll(strip, 2, whole), 60s, rightBefore)) << Log();
  extra_[0]->Plug();
  const size_t middleBefore = FramesOf(2);
  EXPECT_TRUE(WaitForRunOn(2, SpanScroll(strip, 1, 100), 60s, middleBefore))
      << "the middle board did not take its place again\n"
      << Log();
}

TEST_F(BoardsTest, TheOrderWrittenByVellumorctlPutsTheBoardsInPlaceAcrossARestart) {
  AddBoards(3);
  WriteConf("mode=span\n");
  WriteFile(program_ / "LED.ini", FastSettings());
  // Listed first: board3 at place 1, then board.sock; board2, not listed, follows.
  const auto order = Ctl({"boards", "order", "board3.sock", "board.sock"}, kJson);
  ASSERT_EQ(order.exitCode, 0) << order.output;
  const std::string conf = ReadFile(home_ / ".config" / "vellumor" / "vellumor.conf");
  EXPECT_NE(conf.find("; the owner's own notes stay"), std::string::npos) << conf;
  EXPECT_NE(conf.find("key=1"), std::string::npos) << conf;
  EXPECT_NE(conf.find("mode=span"), std::string::npos) << conf;

  const auto strip = Strip(3);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const size_t index = programs_.size();
    const size_t before[] = {FramesOf(1), FramesOf(2), FramesOf(3)};
    auto& program = Start();
    EXPECT_TRUE(WaitForRunOn(3, SpanScroll(strip, 0, 100), 60s, before[2])) << Log(index);
    EXPECT_TRUE(WaitForRunOn(1, SpanScroll(strip, 1, 100), 60s, before[0])) << Log(index);
    EXPECT_TRUE(WaitForRunOn(2, SpanScroll(strip, 2, 100), 60s, before[1])) << Log(index);
    const auto boards = Ctl({"boards"}, kJson);
    EXPECT_NE(boards.output.find(R"("boards":[{"connected":true,"key":"board3.sock","place":1},)"
                                 R"({"connected":true,"key":"board.sock","place":2},)"
                                 R"({"connected":true,"key":"board2.sock","place":3}])"),
              std::string::npos)
        << boards.output;
    EXPECT_NE(boards.output.find(R"("mode":"span")"), std::string::npos) << boards.output;
    extra_[1]->Unplug();
    // status tells which board is gone once the set has noticed.
    bool seen = false;
    for (int i = 0; i < 100 && !seen; ++i) {
      seen = Ctl({"status"}, kJson)
                 .output.find(R"({"connected":false,"key":"board3.sock","place":1})") !=
             std::string::npos;
      if (!seen) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(seen) << Ctl({"status"}, kJson).output;
    extra_[1]->Plug();
    ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
    ASSERT_TRUE(program.WaitExit(30s));
  }
}

}  // namespace
}  // namespace vellumor::headless
