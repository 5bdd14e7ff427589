// The virtual board program as a user runs it beside Vellumor: started with a socket folder,
// found and driven by the program's own device link, unplugged and plugged in again with the U
// key and with its button.
#include <gtest/gtest.h>

#include <thread>

#include "E2eSession.h"
#include "device/HidDevice.h"
#include "device/SimulatedHidBackend.h"
#include "model/BoardModel.h"

#ifndef VELLUMOR_VIRTUAL_BOARD
#error "VELLUMOR_VIRTUAL_BOARD must name the virtual board executable"
#endif

namespace vellumor::e2e {
namespace {

using namespace std::chrono_literals;

class VirtualBoardProgramTest : public E2eTest {
 protected:
  // Asks the device link a few times a second until the board's presence is `present`.
  bool WaitForPresence(HidDevice& device, bool present, Milliseconds timeout) {
    const uint8_t probe[] = {0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    const auto deadline = Clock::now() + timeout;
    do {
      device.Write(probe, sizeof probe);  // a failed write reopens, as the monitor's does
      if (device.IsPresent() == present) return true;
      std::this_thread::sleep_for(100ms);
    } while (Clock::now() < deadline);
    return false;
  }
};

TEST_F(VirtualBoardProgramTest, UnplugsAndPlugsInWithTheKeyAndTheButton) {
  StartDisplay(false);
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string folder = (ProgramFolder().parent_path() / "virtual-board").string();
  ChildProcess board;
  ASSERT_TRUE(board.Start({VELLUMOR_VIRTUAL_BOARD, folder}, Environment(),
                          (ProgramFolder().parent_path() / "virtual-board.out").string(),
                          (ProgramFolder().parent_path() / "virtual-board.err").string()))
      << board.Error();
  const std::string window = WaitForWindow("^Vellumor virtual board$", 15s);
  ASSERT_FALSE(window.empty()) << ReadFile(ProgramFolder().parent_path() / "virtual-board.err");

  HidDevice device(std::make_unique<SimulatedHidBackend>(folder));
  ASSERT_TRUE(device.Open(kStandardBoard.vendorId, kStandardBoard.productId, 0));
  EXPECT_TRUE(WaitForPresence(device, true, 5s));

  // A frame lighting the whole display turns the window red: lit, the LED field outweighs
  // the grey case; dark, red and green stay close.
  const auto redness = [](const Grab& grab) { return grab.red - grab.green; };
  board::Frame lit{};
  lit.fill(1);
  for (const auto& report : board::EncodeDeviceReports(lit, 1))
    device.Write(report.data(), report.size());
  Grab grab;
  EXPECT_TRUE(WaitForGrab(
      window, grab, [&] { return redness(grab) >= 25; }, 5s))
      << "the lit frame did not show: " << redness(grab);

  ASSERT_TRUE(Key(window, "u"));
  EXPECT_TRUE(WaitForPresence(device, false, 5s)) << "the U key did not unplug the board";
  EXPECT_TRUE(WaitForGrab(
      window, grab, [&] { return redness(grab) < 20; }, 5s))
      << "an unplugged board shows nothing: " << redness(grab);
  ASSERT_TRUE(Key(window, "u"));
  EXPECT_TRUE(WaitForPresence(device, true, 5s)) << "the U key did not plug the board in again";

  // The button sits at the bottom left of the window, below the LED panel.
  const auto geometry =
      RunCommand({"xdotool", "getwindowgeometry", "--shell", window}, Environment(), 5s);
  int height = 0;
  const auto at = geometry.output.find("HEIGHT=");
  ASSERT_NE(at, std::string::npos) << geometry.output;
  height = std::stoi(geometry.output.substr(at + 7));
  ASSERT_TRUE(Click(window, 50, height - 22));
  EXPECT_TRUE(WaitForPresence(device, false, 5s)) << "the button did not unplug the board";

  board.Stop();
  EXPECT_EQ(board.ExitCode(), 0) << "SIGTERM ends the board cleanly";
  EXPECT_FALSE(fs::exists(folder + "/board.sock")) << "the socket file outlived the board";
}

}  // namespace
}  // namespace vellumor::e2e
