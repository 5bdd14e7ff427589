// The boards' keys as the owner meets them: a board that reports a serial number is listed and
// placed by it (escaped into plain text, whatever bytes the device sent), an order written by
// port path still places it, `vellumorctl boards order` takes the serial keys and the order
// holds across a restart, and a board known by its serial keeps its place on another port.
#include <signal.h>

#include "HeadlessFixture.h"

namespace vellumor::headless {
namespace {

using vellumor::testing::SimulatedBoard;

constexpr const char* kText = "Welcome to Vellumor!";
// What the second board reports as its serial: a control character, a comma, a byte that is no
// UTF-8, a blank and a semicolon, which would break the order's line or the JSON as they are.
const std::string kHostileSerial("\x01,\xff ;x", 6);
constexpr const char* kHostileKey = "%01%2C%FF%20%3Bx";

// Step j of a leftward scroll over the sign; the board at `place` shows 21 of its columns from
// j + 21 * place.
std::vector<board::Frame> PlaceScroll(const e2e::Strip& strip, int place, size_t steps) {
  const int columns = static_cast<int>(strip.size() / 8);
  std::vector<board::Frame> frames;
  for (int j = 0; j < columns && frames.size() < steps; ++j) {
    board::Frame frame{};
    for (int x = 0; x < 21 && j + 21 * place + x < columns; ++x) {
      for (int row = 0; row < 8; ++row)
        frame[(board::kFirstDisplayColumn + x) * board::kFrameRows + row] =
            strip[static_cast<size_t>(j + 21 * place + x) * 8 + static_cast<size_t>(row)];
    }
    frames.push_back(frame);
  }
  return frames;
}

class BoardKeysTest : public HeadlessTest {
 protected:
  void SetSerial(const std::string& socket, const std::string& serial) {
    WriteFile(fs::path(board_->Folder()) / (socket.substr(0, socket.size() - 5) + ".serial"),
              serial);
  }
  fs::path Conf() const { return home_ / ".config" / "vellumor" / "vellumor.conf"; }
  // Waits until `board` has shown the first 60 steps of the scroll at `place` of three.
  bool ShowsPlace(const SimulatedBoard& board, int place, size_t from = 0) const {
    const auto expected =
        PlaceScroll(e2e::TextStrip((program_ / "VellumorFont.txt").string(), kText, 63), place, 60);
    const auto deadline = Clock::now() + 60s;
    while (Clock::now() < deadline) {
      if (ContainsRun(DecodeFrames(board.Reports()), expected, from)) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  static size_t Frames(const SimulatedBoard& board) { return DecodeFrames(board.Reports()).size(); }
};

TEST_F(BoardKeysTest, SerialNumbersAreTheKeysAndAnOrderByEitherKeyPlacesTheBoards) {
  // The fixture's board.sock reports SN-1; board2 the hostile serial; board3 none.
  board_->Unplug();
  SimulatedBoard first(board_->Folder(), "board.sock");
  SimulatedBoard second(board_->Folder(), "board2.sock");
  SimulatedBoard third(board_->Folder(), "board3.sock");
  SetSerial("board.sock", "SN-1");
  SetSerial("board2.sock", kHostileSerial);
  // An order written by port path before the serials were used.
  WriteFile(Conf(), "; kept\n[boards]\nmode=span\norder=board3.sock board.sock\n");
  std::string ini = ReadFile(program_ / "LED.ini");
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"MessageTotalNumber=2", "MessageTotalNumber=1"},
           {"RollSpeed7=200", "RollSpeed7=20"},
           {"MessageRollSpeed1=200", "MessageRollSpeed1=20"}})
    ini.replace(ini.find(from), from.size(), to);
  WriteFile(program_ / "LED.ini", ini);

  auto* program = &Start();
  EXPECT_TRUE(ShowsPlace(third, 0)) << Log(0);
  EXPECT_TRUE(ShowsPlace(first, 1)) << Log(0);
  EXPECT_TRUE(ShowsPlace(second, 2)) << Log(0);
  const auto listed = Ctl({"boards"}, kJson);
  EXPECT_NE(listed.output.find(
                std::string(R"("boards":[{"connected":true,"key":"board3.sock","place":1},)") +
                R"({"connected":true,"key":"SN-1","place":2},)" + R"({"connected":true,"key":")" +
                kHostileKey + R"(","place":3}])"),
            std::string::npos)
      << listed.output;

  // The owner puts the boards in the order the listing shows, by their keys.
  const auto order = Ctl({"boards", "order", kHostileKey, "SN-1"}, kJson);
  ASSERT_EQ(order.exitCode, 0) << order.output;
  const std::string conf = ReadFile(Conf());
  EXPECT_NE(conf.find(std::string("order=") + kHostileKey + " SN-1\n"), std::string::npos) << conf;
  EXPECT_NE(conf.find("; kept"), std::string::npos) << conf;
  EXPECT_NE(conf.find("mode=span"), std::string::npos) << conf;

  ASSERT_EQ(kill(program->Pid(), SIGTERM), 0);
  ASSERT_TRUE(program->WaitExit(30s));
  const size_t before[] = {Frames(first), Frames(second), Frames(third)};
  program = &Start();
  EXPECT_TRUE(ShowsPlace(second, 0, before[1])) << Log(1);
  EXPECT_TRUE(ShowsPlace(first, 1, before[0])) << Log(1);
  EXPECT_TRUE(ShowsPlace(third, 2, before[2])) << Log(1);

  // SN-1 moves to another port while the program runs: it takes its place there.
  first.Unplug();
  SetSerial("board9.sock", "SN-1");  // listed before the board is found
  SimulatedBoard moved(board_->Folder(), "board9.sock");
  EXPECT_TRUE(ShowsPlace(moved, 1)) << Log(1);
  const auto after = Ctl({"boards"}, kJson);
  EXPECT_NE(after.output.find(R"({"connected":true,"key":"SN-1","place":2})"), std::string::npos)
      << after.output;
  EXPECT_EQ(after.output.find("board9.sock"), std::string::npos)
      << "the board that moved has no second place: " << after.output;
}

}  // namespace
}  // namespace vellumor::headless
