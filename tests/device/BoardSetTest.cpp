// BoardSet over the simulated backend: places from the order and the enumeration, a board that
// goes and comes back at its place, frames handed to every board together, and a board that
// stops reading never holding the others back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/BoardKey.h"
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
  // The serial number the board on `socket` lists, byte for byte.
  void SetSerial(const std::string& socket, const std::string& serial) {
    std::ofstream(first_->Folder() + "/" + socket.substr(0, socket.size() - 5) + ".serial",
                  std::ios::binary)
        << serial;
  }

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

// The frame of a tag: four row-pair reports that carry it in bytes 3 and 4.
BoardReports TaggedFrame(int tag) {
  BoardReports frame;
  for (uint8_t pair = 0; pair < 8; pair += 2) {
    frame.push_back({0x00, 0x02, pair, static_cast<uint8_t>(tag & 0xFF),
                     static_cast<uint8_t>(tag >> 8), 0, 0, 0, 0});
  }
  return frame;
}

// The tags of the whole frames in `reports`; false when any report is not a 9-byte row pair or
// a frame is torn (its four reports not in order, or not of one tag).
bool WholeFrames(const std::vector<SimulatedBoard::Report>& reports, std::vector<int>& tags) {
  if (reports.size() % 4 != 0) return false;
  for (size_t i = 0; i < reports.size(); i += 4) {
    const int tag =
        reports[i].bytes.size() == 9 ? reports[i].bytes[3] | reports[i].bytes[4] << 8 : -1;
    for (size_t r = 0; r < 4; ++r) {
      const auto& bytes = reports[i + r].bytes;
      if (bytes.size() != 9 || bytes[2] != 2 * r || (bytes[3] | bytes[4] << 8) != tag) return false;
    }
    tags.push_back(tag);
  }
  return true;
}

// Frames are written from the caller's thread; a board whose socket is full mid-stream hands
// the rest to its writer, which finishes it once the board reads again: the board's stream stays
// whole frames in order (those it missed dropped whole), and the others lose nothing meanwhile.
TEST_F(BoardSetTest, ABoardFullMidStreamGetsWholeFramesInOrderOnceItReadsAgain) {
  Plug(3);
  auto set = MakeSet(BoardMode::Mirror);
  set->Refresh();
  ASSERT_EQ(set->Places(), 3);  // b.sock, board.sock, c.sock
  Board("b.sock").SetReading(false);
  constexpr int kFrames = 3000;
  int resumedAt = -1;
  for (int tag = 0; tag < kFrames; ++tag) {
    set->WriteToAll(TaggedFrame(tag));
    // The boards that read keep up (a board too slow to would drop frames too)...
    ASSERT_TRUE(first_->WaitForReports(4 * static_cast<size_t>(tag + 1), 5s));
    ASSERT_TRUE(Board("c.sock").WaitForReports(4 * static_cast<size_t>(tag + 1), 5s));
    // ...and the other reads again soon after its writer began to wait for it.
    if (resumedAt < 0 && set->Dropped(0) > 0) {
      resumedAt = tag;
      Board("b.sock").SetReading(true);
    }
  }
  ASSERT_GE(resumedAt, 0) << "the socket never filled";
  ASSERT_TRUE(set->WaitIdle(5s));
  EXPECT_EQ(set->Dropped(1) + set->Dropped(2), 0u);
  // Every frame it was not dropped has reached it.
  EXPECT_TRUE(Board("b.sock").WaitForReports(4 * (kFrames - set->Dropped(0)), 5s));
  std::vector<int> tags;
  ASSERT_TRUE(WholeFrames(Board("b.sock").Reports(), tags)) << "a frame was torn";
  EXPECT_TRUE(std::is_sorted(tags.begin(), tags.end()) &&
              std::adjacent_find(tags.begin(), tags.end()) == tags.end())
      << "frames out of order or twice";
  ASSERT_FALSE(tags.empty());
  EXPECT_GT(tags.back(), resumedAt) << "it got frames again once it read";
  EXPECT_EQ(Board("b.sock").ConnectionCount(), 1) << "the stream was never broken";
  for (const SimulatedBoard* board : {first_.get(), &Board("c.sock")}) {
    tags.clear();
    ASSERT_TRUE(WholeFrames(board->Reports(), tags));
    EXPECT_EQ(tags.size(), static_cast<size_t>(kFrames));
  }
}

// Frames flow while the watch thread unplugs and finds boards again (the sanitizer builds check
// the locks): every board that is back gets frames again, without a restart.
TEST_F(BoardSetTest, FramesFlowWhileBoardsComeAndGo) {
  Plug(3);
  auto set = MakeSet(BoardMode::Span);
  set->Refresh();
  set->StartWatching();
  std::atomic<bool> stop{false};
  std::thread player([&] {
    for (int tag = 0; !stop; ++tag) {
      set->WriteFrame({TaggedFrame(tag), TaggedFrame(tag), TaggedFrame(tag)});
      std::this_thread::sleep_for(1ms);
    }
  });
  for (int round = 0; round < 5; ++round) {
    Board("c.sock").Unplug();
    std::this_thread::sleep_for(30ms);
    Board("c.sock").Plug();
    std::this_thread::sleep_for(250ms);  // the watch finds it within its interval
  }
  const size_t before = Board("c.sock").ReportCount();
  EXPECT_TRUE(Board("c.sock").WaitForReports(before + 40, 5s)) << "the board that came back";
  stop = true;
  player.join();
  set->StopWatching();
  EXPECT_EQ(Keys(set->Boards()), (std::vector<std::string>{"b.sock", "board.sock", "c.sock"}));
}

// A board reporting a serial number is known by it, and keeps its place when it comes back on
// another port; the order names boards by serial or by port, so an order written before the
// boards' serials were used still places them.
TEST_F(BoardSetTest, ABoardWithASerialNumberIsKnownByItOnAnyPortAndTheOrderTakesEitherKey) {
  Plug(3);  // board.sock, b.sock, c.sock
  SetSerial("c.sock", "SN-0003");
  SimulatedHidBackend backend(first_->Folder());
  EXPECT_EQ(Keys(ListBoards(backend, {})),
            (std::vector<std::string>{"b.sock", "board.sock", "SN-0003"}));
  EXPECT_EQ(Keys(ListBoards(backend, {BoardMode::Span, {"SN-0003", "board.sock"}})),
            (std::vector<std::string>{"SN-0003", "board.sock", "b.sock"}));
  EXPECT_EQ(Keys(ListBoards(backend, {BoardMode::Span, {"c.sock"}})),
            (std::vector<std::string>{"SN-0003", "b.sock", "board.sock"}))
      << "an order by port places a board that reports a serial";

  auto set = MakeSet(BoardMode::Span, {"c.sock", "board.sock"});
  set->Refresh();
  EXPECT_EQ(Keys(set->Boards()), (std::vector<std::string>{"SN-0003", "board.sock", "b.sock"}));
  // The board with the serial moves to another port: it keeps its place, and the port it left
  // is no place of its own.
  Board("c.sock").Unplug();
  set->Refresh();
  SimulatedBoard moved(first_->Folder(), "e.sock");
  SetSerial("e.sock", "SN-0003");
  set->Refresh();
  EXPECT_EQ(Keys(set->Boards()), (std::vector<std::string>{"SN-0003", "board.sock", "b.sock"}));
  set->WriteFrame({Frame(1), Frame(2), Frame(3)});
  ASSERT_TRUE(set->WaitIdle(2s));
  ASSERT_TRUE(moved.WaitForReports(1));
  EXPECT_EQ(moved.Reports().back().bytes[3], 1) << "the moved board plays the first place";
}

// The serial number comes from the device: whatever it holds, its key is plain text that fits
// vellumor.conf's order line and the JSON; one too long to be a key, or one two boards share,
// leaves the board known by its port.
TEST_F(BoardSetTest, SerialNumbersOfAnyBytesBecomePlainKeysOrAreNotUsed) {
  const struct {
    std::string serial;
    std::string key;
  } cases[] = {
      {"A1-b.c_9", "A1-b.c_9"},
      {"two words, a comma", "two%20words%2C%20a%20comma"},
      {std::string("\x01\n\r\x7f\0z", 6), "%01%0A%0D%7F%00z"},
      {"\xff\xfe\xc3", "%FF%FE%C3"},           // not UTF-8
      {"\xc3\xa9t\xc3\xa9", "%C3%A9t%C3%A9"},  // "été"
      {"order=x;[boards]%", "order%3Dx%3B%5Bboards%5D%25"},
      {std::string(64, '7'), std::string(64, '7')},
      {std::string(65, '7'), ""},  // too long: by port
      {std::string(22, ' '), ""},  // 66 once escaped
      {std::string(100000, 'x'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(SerialKey(c.serial), c.key);
    for (const char k : c.key) {
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(k)) || k == '-' || k == '.' || k == '_' ||
                  k == '%')
          << k;
    }
  }
  // Through the backend: the file's bytes as they are, a long one read only in part.
  Plug(3);
  SetSerial("b.sock", std::string("\x01\xff", 2));
  SetSerial("c.sock", std::string(100000, 'x'));
  SimulatedHidBackend backend(first_->Folder());
  EXPECT_EQ(Keys(ListBoards(backend, {})),
            (std::vector<std::string>{"%01%FF", "board.sock", "c.sock"}));
  // Two boards that report the same serial are told apart by their ports.
  SetSerial("board.sock", "0001");
  SetSerial("c.sock", "0001");
  EXPECT_EQ(Keys(ListBoards(backend, {})),
            (std::vector<std::string>{"%01%FF", "board.sock", "c.sock"}));
  auto set = MakeSet(BoardMode::Mirror, {"%01%FF"});
  set->Refresh();
  EXPECT_EQ(Keys(set->Boards()), (std::vector<std::string>{"%01%FF", "board.sock", "c.sock"}));
  // Once the other is gone, the board still showing shares its serial with nobody: it keeps
  // its place and its key, and is not opened a second time for a place of its own.
  Board("c.sock").Unplug();
  set->Refresh();
  set->Refresh();
  EXPECT_EQ(Keys(set->Boards()),
            (std::vector<std::string>{"%01%FF", "board.sock", "c.sock (gone)"}));
  EXPECT_EQ(first_->ConnectionCount(), 1);
}

TEST(BoardKeyTest, WideSerialNumbersBecomeUtf8WithEveryNonCharacterReplaced) {
  const wchar_t text[] = {L'A', 0xE9, 0x20AC, 0x1F600, 0xD800, 0x110000, L'Z', 0, L'Q'};
  EXPECT_EQ(SerialFromWide(text, 100),
            "A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbd\xef\xbf\xbdZ");
  EXPECT_EQ(SerialFromWide(text, 2), "A\xc3\xa9");
  EXPECT_EQ(SerialFromWide(nullptr, 5), "");
}

}  // namespace
}  // namespace vellumor
