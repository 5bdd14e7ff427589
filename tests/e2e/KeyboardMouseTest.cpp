// The keyboard and the mouse as a user meets them in the main window: where the keyboard focus
// is (the accelerators act unless a field was clicked or reached with Tab), quick repeated
// clicks (every press counts), and what a closed popup leaves on screen.
#include <gtest/gtest.h>

#include "E2eFixtures.h"

namespace vellumor::e2e {
namespace {

struct Point {
  int x, y;
};
constexpr Point kAdd{39, 58};
constexpr Point kBrightness{126, 58};
constexpr Point kSend{380, 58};
constexpr Point kBackground{200, 330};  // the empty fifth slot: nothing but the background
constexpr int RowY(int row) { return 110 + 52 * (row - 1) + 7; }
constexpr Point TextField(int row) { return {60, RowY(row)}; }
constexpr Point TextFlash(int row) { return {369, RowY(row)}; }
constexpr Point RowStrip(int row) { return {405, 83 + 52 * (row - 1) + 8}; }

constexpr const char* kFirst = "Welcome to Vellumor!";
constexpr const char* kPreviewName = "^Test LED Instrument$";

class KeyboardMouseTest : public BoardPresentTest {
 protected:
  // `count` clicks 60 ms apart: well inside any double-click interval.
  void ClickAt(Point at, int count = 1) {
    ASSERT_EQ(RunCommand({"xdotool", "mousemove", "--window", window_, std::to_string(at.x),
                          std::to_string(at.y), "sleep", "0.05", "click", "--repeat",
                          std::to_string(count), "--delay", "60", "1"},
                         Environment(), 10s)
                  .exitCode,
              0)
        << "click at " << at.x << ", " << at.y;
    std::this_thread::sleep_for(200ms);
  }
  void PressKeys(const std::string& keys) {
    ASSERT_TRUE(Key(window_, keys)) << keys;
    std::this_thread::sleep_for(200ms);
  }
  void TypeText(const std::string& text) {
    ASSERT_TRUE(Type(window_, text)) << text;
    std::this_thread::sleep_for(200ms);
  }

  // Send saves: LED.ini as the window's messages are now.
  std::string SendAndRead() {
    const ino_t before = Inode(ProgramFolder() / "LED.ini");
    const size_t from = watch_ ? watch_->Mark() : 0;
    ClickAt(kSend);
    if (watch_) {
      EXPECT_EQ(WaitForSaveOutcome(*watch_, from).value("event", ""), "saved")
          << "Send did not save";
    }
    EXPECT_TRUE(WaitForLedIniChange(before, 10s)) << "Send did not save";
    return ReadProgramFile("LED.ini");
  }

  bool PreviewShown() { return !VisibleWindows(kPreviewName).empty(); }
  bool WaitForPreview(bool shown) {
    const auto deadline = Clock::now() + 5s;
    while (PreviewShown() != shown) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

  // Differing pixels of the window area at (x, y) from the named skin file; -1 when the grab
  // failed. The grab is saved to `png` when given.
  long SkinDifference(const std::string& file, Point at, const std::string& png = {}) {
    return PixelsDiffering(window_, at.x, at.y, ProgramFolder() / "UI" / file, png);
  }
};

TEST_F(KeyboardMouseTest, AcceleratorsActUntilAFieldIsClickedAndAgainAfterABackgroundClick) {
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForTheFirstApply());

  // Nothing clicked yet: the accelerators are the window's.
  PressKeys("ctrl+z");
  EXPECT_TRUE(WaitForPreview(true)) << "Ctrl+Z did not show the preview";
  PressKeys("ctrl+z");
  EXPECT_TRUE(WaitForPreview(false)) << "Ctrl+Z again did not hide the preview";
  for (const char* keys : {"alt+slash", "alt+question"}) {
    SCOPED_TRACE(keys);
    PressKeys(keys);
    const std::string about = WaitForWindow("^About Vellumor$", 5s);
    EXPECT_FALSE(about.empty()) << keys << " did not open the About card";
    if (!about.empty()) {
      EXPECT_TRUE(Key(about, "Escape"));
      WaitForNoWindow("^About Vellumor$", 5s);
    }
  }
  // A key typed now edits no message.
  TypeText("x");
  std::string ini = SendAndRead();
  EXPECT_EQ(IniValue(ini, "TextMessageContent1"), kFirst)
      << "a key typed before any click edited message 1";
  if (HasFailure()) return;

  // A clicked field takes the keys; Ctrl+Z there is its own undo, not the preview.
  ClickAt(TextField(1));
  TypeText("x");
  PressKeys("ctrl+z");
  EXPECT_FALSE(PreviewShown()) << "Ctrl+Z in a field showed the preview";
  TypeText("y");
  ini = SendAndRead();
  const std::string edited = IniValue(ini, "TextMessageContent1");
  EXPECT_EQ(edited.size(), std::string(kFirst).size() + 1) << edited;
  EXPECT_NE(edited.find('y'), std::string::npos) << edited;
  EXPECT_EQ(edited.find('x'), std::string::npos)
      << "the field's undo did not take back the x: " << edited;

  // A click on the background gives the keys back to the window.
  ClickAt(kBackground);
  PressKeys("ctrl+z");
  EXPECT_TRUE(WaitForPreview(true)) << "Ctrl+Z after a background click did not show the preview";
  TypeText("q");
  ini = SendAndRead();
  EXPECT_EQ(IniValue(ini, "TextMessageContent1"), edited)
      << "a key typed after the background click edited message 1";

  // Tab reaches the first field again (selecting its text, as Tab does).
  PressKeys("Tab");
  PressKeys("End");
  TypeText("z");
  ini = SendAndRead();
  EXPECT_EQ(IniValue(ini, "TextMessageContent1").size(), edited.size() + 1)
      << IniValue(ini, "TextMessageContent1");
}

TEST_F(KeyboardMouseTest, EveryPressOfQuickRepeatedClicksCounts) {
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForTheFirstApply());
  // Middle brightness, two quick clicks: high, then low. Flash off, three quick clicks: on.
  ClickAt(kBrightness, 2);
  ClickAt(TextFlash(1), 3);
  const std::string ini = SendAndRead();
  EXPECT_EQ(IniValue(ini, "MessageBrightness"), "0")
      << "a double click on the bulb did not cycle it twice";
  EXPECT_EQ(IniValue(ini, "MessageRay1"), "1")
      << "a triple click on the flash box did not toggle it three times";
  EXPECT_EQ(IniValue(ini, "MessageRay2"), "0");
}

TEST_F(KeyboardMouseTest, ClosingTheAddMenuDrawsTheSpeedIndicatorsAgain) {
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForTheFirstApply());
  // Shipped speeds: 200 ms (step 7) and 300 ms (step 6), at the text rows' speed indicators.
  const Point first{236, 110}, second{236, 162};
  ASSERT_EQ(SkinDifference("Speed Step 7.bmp", first), 0);
  ASSERT_EQ(SkinDifference("Speed Step 6.bmp", second), 0);

  // The keyboard elsewhere (the root window), then Add, then the keyboard back: the window
  // repaints whole on its activation, as under a window manager that activates it on a click,
  // while the menu is open, and the indicators hide while a popup is open.
  const auto root = RunCommand({"xwininfo", "-root"}, Environment(), 10s).output;
  const size_t id = root.find("Window id: ");
  ASSERT_NE(id, std::string::npos) << root;
  const std::string rootId = root.substr(id + 11, root.find(' ', id + 11) - (id + 11));
  ASSERT_EQ(RunCommand({"xdotool", "windowfocus", rootId}, Environment(), 10s).exitCode, 0)
      << rootId;
  std::this_thread::sleep_for(200ms);
  ClickAt(kAdd);
  ASSERT_EQ(RunCommand({"xdotool", "windowfocus", window_}, Environment(), 10s).exitCode, 0);
  std::this_thread::sleep_for(300ms);
  // VELLUMOR_E2E_SHOTS=FOLDER keeps the window as it looked with the menu open and closed.
  const char* shots = std::getenv("VELLUMOR_E2E_SHOTS");
  const auto shot = [&](const char* name) {
    return shots ? std::string(shots) + "/" + name : std::string();
  };
  SkinDifference("Main - RBMenu.bmp", {39, 57}, shot("add-menu-open.png"));
  // A release outside the menu closes it without adding a message.
  ClickAt(kBackground);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(SkinDifference("Speed Step 7.bmp", first, shot("add-menu-closed.png")), 0)
      << "row 1's speed indicator is not drawn after the menu closed";
  EXPECT_EQ(SkinDifference("Speed Step 6.bmp", second), 0)
      << "row 2's speed indicator is not drawn after the menu closed";
  EXPECT_EQ(IniValue(ReadProgramFile("LED.ini"), "MessageTotalNumber"), "2");
}

// The title bar drags the window by the pointer's movement: with a window manager that moves it
// on request (openbox), and with none, where the program moves it itself.
class TitleBarDragTest : public KeyboardMouseTest, public ::testing::WithParamInterface<bool> {
 protected:
  std::pair<int, int> Position() {
    const auto geometry =
        RunCommand({"xdotool", "getwindowgeometry", "--shell", window_}, Environment(), 10s).output;
    const size_t x = geometry.find("X="), y = geometry.find("Y=");
    if (x == std::string::npos || y == std::string::npos) return {-1, -1};
    return {std::atoi(geometry.c_str() + x + 2), std::atoi(geometry.c_str() + y + 2)};
  }
};

TEST_P(TitleBarDragTest, MovesTheWindowByThePointersMovement) {
  const bool withWindowManager = GetParam();
  ChildProcess manager;
  if (withWindowManager) {
    if (!HaveProgram("openbox"))
      GTEST_SKIP() << "openbox is not installed (scripts/install-deps.sh)";
    ASSERT_TRUE(manager.Start({"openbox"}, Environment())) << manager.Error();
    // The window manager is up once it announces the move request on the root window.
    const auto deadline = Clock::now() + 10s;
    while (RunCommand({"xprop", "-root", "_NET_SUPPORTED"}, Environment(), 10s)
               .output.find("_NET_WM_MOVERESIZE") == std::string::npos) {
      ASSERT_LT(Clock::now(), deadline) << "openbox did not come up";
      std::this_thread::sleep_for(100ms);
    }
  }
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForTheFirstApply());
  const auto before = Position();
  ASSERT_NE(before.first, -1);
  ASSERT_EQ(RunCommand({"xdotool",
                        "mousemove",
                        "--window",
                        window_,
                        "250",
                        "10",
                        "sleep",
                        "0.2",
                        "mousedown",
                        "1",
                        "sleep",
                        "0.2",
                        "mousemove_relative",
                        "20",
                        "20",
                        "sleep",
                        "0.1",
                        "mousemove_relative",
                        "40",
                        "30",
                        "sleep",
                        "0.1",
                        "mousemove_relative",
                        "40",
                        "30",
                        "sleep",
                        "0.3",
                        "mouseup",
                        "1"},
                       Environment(), 10s)
                .exitCode,
            0);
  std::this_thread::sleep_for(300ms);
  const auto after = Position();
  EXPECT_EQ(after.first - before.first, 100);
  EXPECT_EQ(after.second - before.second, 80);
  // The press and release on the title bar changed no message.
  EXPECT_EQ(IniValue(SendAndRead(), "TextMessageContent1"), kFirst);
  manager.Stop();
}

INSTANTIATE_TEST_SUITE_P(WindowManager, TitleBarDragTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "Openbox" : "None");
                         });

}  // namespace
}  // namespace vellumor::e2e
