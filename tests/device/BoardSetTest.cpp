// BoardSet over the simulated backend: places from the order and the enumeration, a board that
// goes and comes back at its place, frames handed to every board together, and a board that
// stops reading never holding the others back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/BoardSet.h"
#include "device/HidDevice.h"
#include "device/SimulatedHidBackend.h"
#include "support/SimulatedBoard.h"

namespace vellumor {
namespace {

using testing::SimulatedBoard;
using namespace std::chrono_literals;

class BoardSetTest : public ::testing::Test {
 protected:
  // Boards "a.sock", "b.sock", ... in one folder.
  void Plug(int count) {
    first_ = std::make_unique<SimulatedBoard>();
    for (int i = 1; i < count; ++i) {
      others_.push_back(std::make_unique<SimulatedBoard>(
          first_->Folder(), std::string(1, static_cast<char>('b' + i - 1)) + ".sock"));
    }
  }
  SimulatedBoard& Board(const std::string& key) {
    if (key == "board.sock") return *first_;
    return *others_[static_cast<size_t>(key[0] - 'b')];
  }
  std::unique_ptr<BoardSet> MakeSet(BoardMode mode, std::vector<std::string> order = {}) {
    return std::make_unique<BoardSet>(std::make_unique<SimulatedHidBackend>(first_->Folder()),
                                      BoardsSettings{mode, std::move(order)},
                                      kStandardBoard.vendorId, kStandardBoard.productId);
  }
  static BoardReports Frame(uint8_t tag) { return {{0x00, 0x02, 0x00, tag, 0, 0, 0, 0, 0}}; }

  std::unique_ptr<SimulatedBoard> first_;
  std::vector<std::unique_ptr<SimulatedBoard>> others_;
};

std::vector<std::string> Keys(const std::vector<BoardPlace>& places) {
  std::vector<std::string> keys;
  for (const auto& place : places) keys.push_back(place.key + (place.connected ? "" : " (gone)"));
  return keys;
}

TEST_F(BoardSetTest, PlacesFollowTheOrderThenTheEnumerationAndStayWhenABoardGoes) {
  Plug(3);  // board.sock, b.sock, c.sock
  auto set = MakeSet(BoardMode::Span, {"c.sock", "missing.sock"});
  set->Refresh();
  EXPECT_EQ(Keys(set->Boards()),
            (std::vector<std::string>{"c.sock", "missing.sock (gone)", "b.sock", "board.sock"}));
  Board("b.sock").Unplug();
  set->Refresh();
  EXPECT_EQ(Keys(set->Boards()), (std::vector<std::string>{"c.sock", "missing.sock (gone)",
                                                           "b.sock (gone)", "board.sock"}));
  Board("b.sock").Plug();
  set->Refresh();
  EXPECT_EQ(Keys(set->Boards())[2], "b.sock");
  // The board that came back gets the frames of its own place.
  set->WriteFrame({Frame(1), Frame(2), Frame(3), Frame(4)});
  ASSERT_TRUE(set->WaitIdle(2s));
  ASSERT_TRUE(Board("b.sock").WaitForReports(1));
  EXPECT_EQ(Board("b.sock").Reports().back().bytes[3], 3);
  ASSERT_TRUE(Board("c.sock").WaitForReports(1));
  EXPECT_EQ(Board("c.sock").Reports().back().bytes[3], 1);
  EXPECT_EQ(set->Dropped(1), 1u) << "the missing board's frame is dropped";
  // The same set as the control layer lists it before any is opened.
  SimulatedHidBackend backend(first_->Folder());
  EXPECT_EQ(Keys(ListBoards(backend, {BoardMode::Single, {"c.sock", "missing.sock"}})),
            (std::vector<std::string>{"c.sock", "missing.sock (gone)", "b.sock", "board.sock"}));
}

TEST_F(BoardSetTest, ABoardThatStopsReadingNeverHoldsTheOthersBack) {
  Plug(3);
  auto set = MakeSet(BoardMode::Mirror);
  set->Refresh();
  // Places by file name: b.sock, board.sock, c.sock.
  ASSERT_EQ(set->Places(), 3);
  Board("b.sock").SetReading(false);
  // Far more than a socket buffer holds: the stalled board's writer blocks, the others go on.
  constexpr int kFrames = 8000;
  const BoardReports frame = {Frame(1)[0], Frame(2)[0], Frame(3)[0], Frame(4)[0]};
  for (int i = 0; i < kFrames; ++i) {
    set->WriteToAll(frame);
    ASSERT_TRUE(set->WaitIdle(2s, 1));
    ASSERT_TRUE(set->WaitIdle(2s, 2));
  }
  EXPECT_TRUE(first_->WaitForReports(4 * kFrames, 10s));
  EXPECT_TRUE(Board("c.sock").WaitForReports(4 * kFrames, 10s));
  EXPECT_EQ(set->Dropped(1) + set->Dropped(2), 0u)
      << "the boards that read lost frames to the one that did not";
  EXPECT_GT(set->Dropped(0), 0u) << "the stalled board's frames are dropped";
  Board("b.sock").SetReading(true);
}

}  // namespace
}  // namespace vellumor
