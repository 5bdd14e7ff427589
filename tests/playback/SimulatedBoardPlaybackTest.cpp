// The player against the simulated board, through the real socket backend: a compiled message
// decoded back from the wire, unplugging and replugging during playback, and Start, Stop,
// probes and presence checks running against each other (run it with --preset tsan too).
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "device/HidDevice.h"
#include "device/SimulatedHidBackend.h"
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

  BoardRig() { device.Open(kBoardVendorId, kBoardProductId, 0); }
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
    for (size_t i = 0; i < copy.bytes.size() && i < r.bytes.size(); ++i) copy.bytes[i] = r.bytes[i];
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

}  // namespace
}  // namespace vellumor
