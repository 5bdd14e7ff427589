// The player against the simulated board, through the real socket backend: a compiled message
// decoded back from the wire, unplugging and replugging during playback, and Start, Stop,
// probes and presence checks running against each other (run it with --preset tsan too).
#include <dirent.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/HidDevice.h"
#include "device/SimulatedHidBackend.h"
#include "model/BoardModel.h"
#include "platform/Clock.h"
#include "playback/LedFrame.h"
#include "playback/Player.h"
#include "playback/RecordingBackend.h"
#include "preview/PreviewPanel.h"
#include "support/RecordSnapshot.h"
#include "support/RecordingVoiceOutput.h"
#include "support/SimulatedBoard.h"
#include "support/TempProgramFolder.h"

namespace vellumor {
namespace {

using namespace std::chrono_literals;

int CountEntries(const char* folder) {
  int count = 0;
  DIR* dir = ::opendir(folder);
  if (dir == nullptr) return -1;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count;
}

int OpenFileDescriptors() { return CountEntries("/proc/self/fd"); }
int Threads() { return CountEntries("/proc/self/task"); }

MessageRecord TextRecord(const char* text, int direction, int speed) {
  MessageRecord record{};
  record.type = MessageType::TEXT;
  record.rollDirection = direction;
  record.rollSpeed = speed;
  record.brightness = 2;
  std::strncpy(record.content, text, kMaxContentLength);
  return record;
}

struct BoardRig {
  testing::SimulatedBoard board;
  HidDevice device{std::make_unique<SimulatedHidBackend>(board.Folder())};
  PreviewPanel preview;
  SteadyClock clock;
  testing::RecordingVoiceOutput voice;
  testing::TempProgramFolder folder;
  Player player{device, preview, voice, clock, folder.Str(), nullptr};
  MessageRecord records[kMaxMessages] = {};
  int32_t speeds[kMaxMessages] = {800, 700, 600, 500, 400, 300, 200, 100};
  std::mutex storeLock;

  BoardRig() { device.Open(kStandardBoard.vendorId, kStandardBoard.productId, 0); }
  testing::RecordVoices voices{records, storeLock};

  bool Start(int count) {
    return player.Start(testing::SnapshotOf(count, records, speeds, storeLock), &voices);
  }
};

std::vector<testing::RecordedReport> AsRecorded(
    const std::vector<testing::SimulatedBoard::Report>& in) {
  std::vector<testing::RecordedReport> out;
  for (const auto& r : in) {
    testing::RecordedReport copy{};
    copy.bytes = MakeReport(r.bytes.data(), r.bytes.size());
    out.push_back(copy);
  }
  return out;
}

TEST(SimulatedBoardPlayback, ACompiledTextArrivesFrameByFrame) {
  BoardRig rig;
  // Two glyphs that differ: a diagonal and a frame.
  const unsigned int slash[5] = {0x02, 0x04, 0x08, 0x10, 0x20};
  const unsigned int box[5] = {0xFE, 0x82, 0x82, 0x82, 0xFE};
  rig.player.Font().SetGlyph('/', slash);
  rig.player.Font().SetGlyph('#', box);
  rig.records[0] = TextRecord("/#", RollDirection::LEFT, 10);  // 33 steps of 10 ms
  ASSERT_TRUE(rig.Start(1));
  ASSERT_TRUE(rig.board.WaitForReports(4 * 33, 10s));
  rig.player.Stop();

  const auto reports = rig.board.Reports();
  for (const auto& r : reports) {
    ASSERT_EQ(r.bytes.size(), 9u);
    EXPECT_EQ(r.bytes[1], 2);
  }
  const auto frames = testing::DecodeFrames(AsRecorded(reports));
  ASSERT_GE(frames.size(), 33u);
  // The strip: 21 dark columns, then each glyph's five columns and its gap.
  auto stripLit = [&](int column, int row) -> int {
    const int c = column - 21;
    if (c < 0 || c >= 12 || c % 6 == 5) return 0;
    const unsigned int* glyph = c < 6 ? slash : box;
    return static_cast<int>((glyph[c % 6] >> (row + 1)) & 1);
  };
  for (int j = 0; j < 33; ++j) {
    for (int x = 0; x < 21; ++x) {
      for (int r = 0; r < 7; ++r) {
        ASSERT_EQ(frames[static_cast<size_t>(j)].lit[x][r], stripLit(j + x, r))
            << "step " << j << " column " << x << " row " << r;
      }
    }
  }
  // The preview saw the same pictures, unturned: the last frame sent before the stop.
  const auto last = rig.preview.PaintPreview();
  const auto& lastFrame = frames.back();
  for (const PreviewCircle& c : last) EXPECT_EQ(c.lit ? 1 : 0, lastFrame.lit[c.column][c.row]);
}

TEST(SimulatedBoardPlayback, UnpluggingAndReplugDuringPlaybackLeaksNothing) {
  // A sanitizer runtime starts a helper thread of its own with the first thread created.
  std::thread([] {}).join();
  const int descriptorsBefore = OpenFileDescriptors();
  const int threadsBefore = Threads();
  {
    BoardRig rig;
    rig.records[0] = TextRecord(std::string(200, 'x').c_str(), RollDirection::LEFT, 1);
    ASSERT_TRUE(rig.Start(1));
    for (int cycle = 0; cycle < 300; ++cycle) {
      rig.board.Unplug(cycle % 2 == 0);  // alternately gone and refusing
      std::this_thread::sleep_for(200us);
      rig.board.Plug();
      // The player's next failing write finds the board again.
      ASSERT_TRUE(rig.board.WaitForConnections(cycle + 2, 10s)) << cycle;
    }
    const size_t before = rig.board.ReportCount();
    ASSERT_TRUE(rig.board.WaitForReports(before + 8, 10s));
    rig.player.Stop();
  }
  EXPECT_EQ(OpenFileDescriptors(), descriptorsBefore);
  EXPECT_EQ(Threads(), threadsBefore);
}

TEST(SimulatedBoardPlayback, StartStopProbesAndPresenceChecksRunAgainstEachOther) {
  BoardRig rig;
  rig.records[0] = TextRecord("AB", RollDirection::LEFT, 1);
  rig.records[1] = TextRecord("C", RollDirection::STABLE, 100);
  rig.records[2] = TextRecord("D", RollDirection::DOWN, 2);
  std::atomic<bool> done{false};
  std::thread monitor([&] {
    while (!done) {
      SendProbe(rig.device);
      rig.device.IsPresent();
      std::this_thread::sleep_for(1ms);
    }
  });
  std::thread stopper([&] {
    while (!done) {
      rig.player.Stop();
      std::this_thread::sleep_for(3ms);
    }
  });
  std::thread painter([&] {
    while (!done) {
      rig.preview.PaintPreview();
      std::this_thread::sleep_for(1ms);
    }
  });
  for (int i = 0; i < 40; ++i) {
    rig.Start(1 + i % 3);
    std::this_thread::sleep_for(2ms);
    if (i % 10 == 9) {
      rig.board.Unplug();
      rig.board.Plug();
    }
  }
  done = true;
  monitor.join();
  stopper.join();
  painter.join();
  rig.player.Stop();
  EXPECT_TRUE(rig.board.WaitForReports(1, 1s));
}

// Another board: 32 x 8 LEDs in a 40 x 8 frame (display column 0 at frame column 4), one row a
// report (8 bytes), mounted upright, with an identity of its own. The program's layers take all
// of it from the model: compile, effects, reports, the simulated link, the preview and the rows.
constexpr BoardModel kWideBoard{
    32, 8, 40, 8, 4, 1, false, LedReport{{0x00, 0xFF, 0, 0, 0, 0, 0, 0}, 8}, 0x1D34, 0x0A00};

TEST(SimulatedBoardPlayback, AnotherBoardModelPlaysAMessageEndToEnd) {
  ASSERT_TRUE(IsValidBoard(kWideBoard));
  testing::SimulatedBoard board(kWideBoard.vendorId, kWideBoard.productId);
  HidDevice device(std::make_unique<SimulatedHidBackend>(board.Folder(), 8));
  ASSERT_TRUE(device.Open(kWideBoard.vendorId, kWideBoard.productId, 0));
  EXPECT_EQ(device.OutputReportLength(), 8);
  PreviewPanel preview(kWideBoard);
  SteadyClock clock;
  testing::RecordingVoiceOutput voice;
  testing::TempProgramFolder folder;
  Player player(device, preview, voice, clock, folder.Str(), nullptr, kWideBoard);
  const unsigned int slash[5] = {0x02, 0x04, 0x08, 0x10, 0x20};
  const unsigned int box[5] = {0xFE, 0x82, 0x82, 0x82, 0xFE};
  player.Font().SetGlyph('/', slash);
  player.Font().SetGlyph('#', box);
  MessageRecord records[kMaxMessages] = {TextRecord("/#", RollDirection::LEFT, 10)};
  int32_t speeds[kMaxMessages] = {800, 700, 600, 500, 400, 300, 200, 100};
  std::mutex storeLock;
  testing::RecordVoices voices{records, storeLock};
  // The strip: one dark screen of 32 columns, then each glyph's five columns and its gap.
  constexpr int kSteps = 32 + 12;
  ASSERT_TRUE(player.Start(testing::SnapshotOf(1, records, speeds, storeLock), &voices));
  ASSERT_TRUE(board.WaitForReports(8 * kSteps, 10s));
  player.Stop();

  // Decoded here from the bytes alone: report ID 0, brightness, row, then five active-low bytes
  // of that row (bit 7 the lowest column); row 7 ends a frame.
  std::vector<std::array<std::array<int, 8>, 40>> frames;
  std::array<std::array<int, 8>, 40> frame{};
  for (const auto& r : board.Reports()) {
    ASSERT_EQ(r.bytes.size(), 8u);
    ASSERT_EQ(r.bytes[0], 0);
    EXPECT_EQ(r.bytes[1], 2);
    const int row = r.bytes[2];
    ASSERT_LT(row, 8);
    for (int c = 0; c < 40; ++c) frame[c][row] = ((r.bytes[3 + c / 8] >> (7 - c % 8)) & 1) == 0;
    if (row == 7) frames.push_back(frame);
  }
  ASSERT_GE(frames.size(), static_cast<size_t>(kSteps));
  auto stripLit = [&](int column, int row) -> int {
    const int c = column - 32;
    if (c < 0 || c >= 12 || c % 6 == 5 || row == 7) return 0;
    const unsigned int* glyph = c < 6 ? slash : box;
    return static_cast<int>((glyph[c % 6] >> (row + 1)) & 1);
  };
  for (int j = 0; j < kSteps; ++j) {
    for (int c = 0; c < 40; ++c) {
      for (int r = 0; r < 8; ++r) {
        const int expected = c < 4 || c >= 36 ? 0 : stripLit(j + c - 4, r);
        ASSERT_EQ(frames[static_cast<size_t>(j)][c][r], expected)
            << "step " << j << " frame column " << c << " row " << r;
      }
    }
  }
  // The preview and the frame rows of the ways in show the last frame sent, 32 x 8.
  const auto& last = frames.back();
  const auto circles = preview.PaintPreview();
  ASSERT_EQ(circles.size(), 32u * 8u);
  for (const PreviewCircle& c : circles) EXPECT_EQ(c.lit ? 1 : 0, last[4 + c.column][c.row]);
  const std::vector<std::string> rows = kWideBoard.TextRows(preview.LedBitsNow());
  ASSERT_EQ(rows.size(), 8u);
  for (int y = 0; y < 8; ++y) {
    ASSERT_EQ(rows[static_cast<size_t>(7 - y)].size(), 32u);
    for (int x = 0; x < 32; ++x)
      EXPECT_EQ(rows[static_cast<size_t>(7 - y)][static_cast<size_t>(x)] == '#',
                last[4 + x][y] != 0);
  }
}

}  // namespace
}  // namespace vellumor
