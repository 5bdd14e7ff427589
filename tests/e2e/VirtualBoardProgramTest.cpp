// The virtual board program as a user runs it beside Vellumor: started with a socket folder,
// found and driven by the program's own device link, unplugged and plugged in again with the U
// key and with its button; and three boards in one window playing the real program's sign.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BoardGeometry.h"
#include "E2eSession.h"
#include "ExpectedFrames.h"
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

// The pixels of a PNG file, three bytes each; empty when it cannot be read.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  int Red(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return -1;
    return pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
                  3];
  }
};

RgbImage ReadRgbPng(const std::string& path) {
  RgbImage image;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return image;
  png.format = PNG_FORMAT_RGB;
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
    png_image_free(&png);
    return RgbImage{};
  }
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  return image;
}

// What a grab of the window shows on each of `boards` boards: per board 21 x 7 LEDs, display row
// 0 at the top, 1 lit, 0 dark, -1 neither (caught mid-paint).
std::vector<std::vector<int>> ShownLeds(const RgbImage& image, int boards) {
  const board::BoardGeometry geometry = board::GeometryFor(boards);
  std::vector<std::vector<int>> shown(static_cast<size_t>(boards));
  for (int b = 0; b < boards; ++b) {
    for (int y = 0; y < 7; ++y) {
      for (int x = 0; x < 21; ++x) {
        const int red = image.Red(board::BoardLeft(geometry, b) + geometry.LedCentreX(x),
                                  board::kWindowMargin + geometry.LedCentreY(y));
        shown[static_cast<size_t>(b)].push_back(red > 150 ? 1 : red >= 0 && red < 110 ? 0 : -1);
      }
    }
  }
  return shown;
}

// The step of a leftward scroll of `strip` over a sign of shown.size() boards that the boards
// show, each its own 21 columns of the step; -1 when they show no one step together, or when a
// board shows nothing lit (every dark board fits every step before the text comes).
int SignStep(const Strip& strip, const std::vector<std::vector<int>>& shown) {
  const int columns = static_cast<int>(strip.size() / 8);
  for (const auto& board : shown) {
    if (std::find(board.begin(), board.end(), 1) == board.end()) return -1;
  }
  for (int step = 0; step < columns; ++step) {
    bool all = true;
    for (size_t b = 0; b < shown.size() && all; ++b) {
      for (int y = 0; y < 7 && all; ++y) {
        for (int x = 0; x < 21 && all; ++x) {
          const int column = step + 21 * static_cast<int>(b) + x;
          const int expected =
              column < columns ? strip[static_cast<size_t>(column) * 8 + 6 - y] : 0;
          all = shown[b][static_cast<size_t>(y * 21 + x)] == expected;
        }
      }
    }
    if (all) return step;
  }
  return -1;
}

// vellumor.conf says span; the virtual board plays three boards in one window, and the real
// program, which finds them as three interfaces, spreads the scroll over them: at one moment of
// the scroll each board shows its third of the 63-column sign, computed here from the font file.
// With VELLUMOR_SCREENSHOT_DIR set, that grab is saved there as virtual-boards.png (the
// README's).
TEST_F(VirtualBoardProgramTest, ThreeBoardsInOneWindowShowTheProgramsSpanEachItsThird) {
  StartDisplay(false);
  if (IsSkipped() || HasFatalFailure()) return;
  Board().Unplug();  // the fixture's own board: only the three of the window are found
  const std::string folder = Board().Folder();
  ChildProcess boards;
  ASSERT_TRUE(boards.Start({VELLUMOR_VIRTUAL_BOARD, "--boards", "3", folder}, Environment(),
                           (Root() / "virtual-board.out").string(),
                           (Root() / "virtual-board.err").string()))
      << boards.Error();
  const std::string window = WaitForWindow("^Vellumor virtual board \\(3 boards\\)$", 15s);
  ASSERT_FALSE(window.empty()) << ReadFile(Root() / "virtual-board.err");
  for (const char* name : {"board1.sock", "board2.sock", "board3.sock"})
    EXPECT_TRUE(fs::exists(folder + "/" + name)) << name;

  fs::create_directories(Home() / ".config" / "vellumor");
  {
    std::ofstream conf(Home() / ".config" / "vellumor" / "vellumor.conf");
    conf << "[boards]\nmode=span\n";
  }
  // The first shipped message alone, at 100 ms a step, so that a grab finds one step shown.
  std::string ini = ReadProgramFile("LED.ini");
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"MessageTotalNumber=2", "MessageTotalNumber=1"},
           {"MessageRollSpeed1=200", "MessageRollSpeed1=100"}}) {
    const size_t at = ini.find(from);
    ASSERT_NE(at, std::string::npos) << from << " is no longer in the shipped LED.ini";
    ini.replace(at, from.size(), to);
  }
  WriteProgramFile("LED.ini", ini);
  StartProgram({"--headless"});

  const Strip strip =
      TextStrip((ProgramFolder() / "VellumorFont.txt").string(), "Welcome to Vellumor!", 63);
  const std::string png = (Root() / "boards.png").string();
  int step = -1;
  const auto deadline = Clock::now() + 60s;
  Grab grab;
  while (step < 0 && Clock::now() < deadline) {
    if (GrabWindow(window, grab, png)) step = SignStep(strip, ShownLeds(ReadRgbPng(png), 3));
    if (step < 0) std::this_thread::sleep_for(50ms);
  }
  EXPECT_GE(step, 0) << "no grab showed one step of the sign across the three boards\n"
                     << ProgramOutput(0);
  if (const char* dir = std::getenv("VELLUMOR_SCREENSHOT_DIR"); dir != nullptr && step >= 0)
    fs::copy_file(png, fs::path(dir) / "virtual-boards.png", fs::copy_options::overwrite_existing);
  boards.Stop();
  EXPECT_EQ(boards.ExitCode(), 0);
  for (const char* name : {"board1.sock", "board2.sock", "board3.sock"})
    EXPECT_FALSE(fs::exists(folder + "/" + name)) << name << " outlived the boards";
}

}  // namespace
}  // namespace vellumor::e2e
