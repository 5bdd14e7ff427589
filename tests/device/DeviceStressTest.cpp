// Unplugging and replugging the simulated board hundreds of times while another thread writes:
// no file descriptor may leak, nothing may hang, and the board is found again at the end.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "device/HidDevice.h"
#include "device/SimulatedHidBackend.h"
#include "model/BoardModel.h"
#include "support/SimulatedBoard.h"

namespace vellumor {
namespace {

using namespace std::chrono_literals;

int OpenFileDescriptors() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count;
}

TEST(DeviceStressTest, UnplugAndReplugWhileWritingLeaksNoDescriptor) {
  const int descriptorsBefore = OpenFileDescriptors();
  ASSERT_GT(descriptorsBefore, 0);
  {
    testing::SimulatedBoard board;
    HidDevice device(std::make_unique<SimulatedHidBackend>(board.Folder()));
    device.Open(kStandardBoard.vendorId, kStandardBoard.productId, 0);

    std::atomic<bool> stop{false};
    std::atomic<int> writes{0};
    // Plays the player: four reports a frame, as fast as a 0 ms roll would send them.
    std::thread player([&] {
      const uint8_t report[9] = {0, 2, 0, 1, 2, 3, 4, 5, 6};
      while (!stop) {
        for (int row = 0; row < 4; ++row) device.Write(report, sizeof report);
        writes += 4;
        std::this_thread::sleep_for(200us);
      }
    });
    // Plays the connection monitor: a probe and a presence check every so often.
    std::thread monitor([&] {
      const uint8_t probe[9] = {};
      while (!stop) {
        device.Write(probe, sizeof probe);
        device.IsPresent();
        std::this_thread::sleep_for(500us);
      }
    });

    for (int cycle = 0; cycle < 300; ++cycle) {
      board.Unplug(cycle % 2 == 0);  // alternately gone and refusing
      std::this_thread::sleep_for(300us);
      board.Plug();
      std::this_thread::sleep_for(cycle % 3 == 0 ? 2ms : 300us);
    }

    // The board stays in now: the link must come back.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    bool present = false;
    while (!present && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
      present = device.IsPresent();
    }
    stop = true;
    player.join();
    monitor.join();
    EXPECT_TRUE(present);
    EXPECT_GT(writes.load(), 0);
    EXPECT_GT(board.ConnectionCount(), 10);
    board.ClearReports();
    const uint8_t last[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(device.Write(last, sizeof last));
    // Reports the stopped threads wrote may still be on their way: the board's last report
    // must become this one.
    const std::vector<uint8_t> expected(last, last + 9);
    bool arrived = false;
    size_t seen = 0;
    while (!arrived && board.WaitForReports(seen + 1)) {
      const auto reports = board.Reports();
      seen = reports.size();
      arrived = reports.back().bytes == expected;
    }
    EXPECT_TRUE(arrived);
  }
  EXPECT_EQ(OpenFileDescriptors(), descriptorsBefore);
}

}  // namespace
}  // namespace vellumor
