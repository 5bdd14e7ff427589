// The program started as a user starts it: refused when a copy already runs or a file it needs
// is missing, started hidden in the tray, showing the connection in its tray icon, and ended
// from the tray menu.
#include <gtest/gtest.h>

#include "E2eFixtures.h"
#include "E2eMedia.h"

namespace vellumor::e2e {
namespace {

TEST_F(StartupTest, SecondStartIsRefusedAndTheFirstKeepsRunning) {
  START_DISPLAY();
  auto& first = StartProgram();
  ASSERT_FALSE(WaitForMainWindow(20s).empty()) << "the main window did not appear";

  auto& second = StartProgram();
  ExpectRefusal(second, "Error", "Vellumor is running!");
  EXPECT_TRUE(first.Running());
}

// The autostart entry names the Vellumor the user starts, not the window program it hands over
// to: opening Setting moves an entry left by an older copy to this one.
TEST_F(StartupTest, TheAutostartEntryNamesTheProgramTheUserStarts) {
  START_DISPLAY();
  const fs::path entry = Home() / ".config" / "autostart" / "vellumor.desktop";
  fs::create_directories(entry.parent_path());
  WriteFile(entry,
            "[Desktop Entry]\nType=Application\nName=LED Message Board\n"
            "Exec=/an/older/copy/Vellumor minimize\nX-GNOME-Autostart-enabled=true\n");
  StartProgram();
  const std::string window = WaitForMainWindow(20s);
  ASSERT_FALSE(window.empty()) << "the main window did not appear";
  // Setting, the first item of the menu the menu key opens.
  ASSERT_TRUE(Key(window, "Menu"));
  ASSERT_TRUE(WaitForMenu(2s)) << "the menu key did not open the menu";
  ASSERT_TRUE(KeyAnywhere("Down"));
  ASSERT_TRUE(KeyAnywhere("Return"));
  const std::string setting = WaitForWindow("^Setting$", 10s);
  ASSERT_FALSE(setting.empty()) << "the Setting dialog did not open";
  const std::string text = ReadFile(entry);
  EXPECT_NE(text.find("Exec=" + (ProgramFolder() / "Vellumor").string() + " minimize\n"),
            std::string::npos)
      << text;
  ASSERT_TRUE(Key(setting, "Escape"));
}

TEST_F(StartupTest, SecondStartWhileTheFirstIsHiddenInTheTrayIsRefusedAndTheFirstShowsItsWindow) {
  START_DISPLAY();
  auto& first = StartProgram({"minimize"});
  ASSERT_TRUE(WaitForProbes(Board(), 3, 20s)) << "the first copy did not come up";
  EXPECT_TRUE(WaitForMainWindow(1000ms).empty()) << "\"minimize\" must start hidden";

  auto& second = StartProgram();
  ExpectRefusal(second, "Error", "Vellumor is running!");
  EXPECT_TRUE(first.Running());
  // The refused copy asks the running one, through its control socket, to show itself.
  EXPECT_FALSE(WaitForMainWindow(10s).empty()) << "the first copy shows its window";
}

TEST_F(StartupTest, OnlyTheExactWordMinimizeStartsHidden) {
  START_DISPLAY();
  struct Case {
    std::vector<std::string> arguments;
    bool shown;
  };
  const Case cases[] = {
      {{"Minimize"}, true}, {{"minimize", "now"}, true}, {{"minimized"}, true},
      {{}, true},           {{"minimize"}, false},
  };
  for (const auto& tc : cases) {
    std::string line;
    for (const auto& argument : tc.arguments) line += " " + argument;
    SCOPED_TRACE("command line:" + line);
    const size_t probesSoFar = [&] {
      size_t n = 0;
      for (const auto& report : Board().Reports()) n += IsProbe(report.bytes) ? 1 : 0;
      return n;
    }();
    auto& program = StartProgram(tc.arguments);
    if (tc.shown) {
      EXPECT_FALSE(WaitForMainWindow(20s).empty()) << "the window must be shown";
    } else {
      ASSERT_TRUE(WaitForProbes(Board(), probesSoFar + 3, 20s)) << "the program did not come up";
      EXPECT_TRUE(WaitForMainWindow(1000ms).empty()) << "the window must stay hidden";
    }
    program.Stop();
    // The next start must not find this one still holding the single-instance lock.
    ASSERT_TRUE(program.WaitExit(10s));
  }
}

TEST_F(StartupTest, MissingFileOrFolderIsRefusedWithItsPath) {
  START_DISPLAY(false);
  struct Case {
    std::vector<std::string> remove;
    std::string reported;  // the first missing item, which alone is reported
  };
  const Case cases[] = {
      {{"LED.ini"}, "LED.ini"},
      {{"VellumorFont.txt"}, "VellumorFont.txt"},
      {{"UI"}, "UI"},
      {{"Resource"}, "Resource"},
      {{"VellumorFont.txt", "LED.ini"}, "LED.ini"},
      {{"Resource", "UI"}, "UI"},
  };
  const fs::path saved = ProgramFolder().parent_path() / "saved";
  fs::create_directories(saved);
  for (const auto& tc : cases) {
    SCOPED_TRACE("missing " + tc.reported);
    for (const auto& name : tc.remove) {
      if (fs::exists(ProgramFolder() / name)) fs::rename(ProgramFolder() / name, saved / name);
    }
    fs::remove(PromptLog());
    auto& program = StartProgram();
    ExpectRefusal(program, "Warning",
                  "Can't find " + (ProgramFolder() / tc.reported).string() + " !");
    for (const auto& name : tc.remove) {
      if (fs::exists(saved / name)) fs::rename(saved / name, ProgramFolder() / name);
    }
    if (HasFatalFailure()) return;
  }
}

TEST_F(BoardPresentTest, TrayIconShowsWhetherTheBoardIsConnected) {
  StartProgram();
  const std::string icon = WaitForTrayIcon(20s);
  ASSERT_FALSE(icon.empty()) << "no icon in the notification area";
  ASSERT_TRUE(WaitForProbes(Board(), 3, 20s));
  // The connected icon is the red one, the disconnected one its grey shade.
  const auto redness = [](const Grab& grab) { return grab.red - grab.green; };
  Grab connected, grab;
  ASSERT_TRUE(WaitForGrab(
      icon, connected, [&] { return redness(connected) >= 10; }, 10s))
      << "the icon never showed the connected state: " << redness(connected);

  Board().Unplug();
  EXPECT_TRUE(WaitForGrab(
      icon, grab, [&] { return redness(grab) < redness(connected) - 10; }, 5s))
      << "the icon did not turn dark: " << redness(grab) << " against " << redness(connected);
  const Grab disconnected = grab;

  Board().Plug();
  EXPECT_TRUE(WaitForGrab(
      icon, grab, [&] { return redness(grab) > redness(disconnected) + 10; }, 5s))
      << "the icon did not come back: " << redness(grab) << " against " << redness(disconnected);
}

TEST_F(StartupTest, ExitFromTheTrayMenuAsksToSaveThenEnds) {
  // No board: nothing is applied, so only the answer decides whether LED.ini is written.
  Board().Unplug();
  START_DISPLAY();
  struct Case {
    const char* answer;  // the key that presses the button
    bool saved;
  };
  for (const Case& tc : {Case{"alt+n", false}, Case{"alt+y", true}}) {
    SCOPED_TRACE(tc.answer);
    fs::remove(PromptLog());
    const ino_t before = Inode(ProgramFolder() / "LED.ini");
    auto& program = StartProgram();
    ASSERT_FALSE(WaitForMainWindow(20s).empty());
    const std::string icon = WaitForTrayIcon(10s);
    ASSERT_FALSE(icon.empty());

    ASSERT_TRUE(OpenTrayMenu(icon)) << "the tray menu did not open";
    ASSERT_TRUE(KeyAnywhere("Up"));  // from no item up to the last one, "Exit"
    ASSERT_TRUE(KeyAnywhere("Return"));

    ASSERT_TRUE(WaitForPrompts(1, 10s)) << "Exit did not ask to save";
    EXPECT_EQ(PromptLines(), std::vector<std::string>{"Save\tDo you want to save these messages?"});
    const std::string box = WaitForWindow("^Save$", 10s);
    ASSERT_FALSE(box.empty());
    ASSERT_TRUE(Key(box, tc.answer));
    ASSERT_TRUE(program.WaitExit(10s)) << "the program did not end";
    EXPECT_EQ(program.ExitCode(), 0);
    EXPECT_EQ(Inode(ProgramFolder() / "LED.ini") != before, tc.saved);
    EXPECT_TRUE(WaitForTrayIcon(500ms).empty()) << "the tray icon outlived the program";
  }
}

// A right click on the main window opens the tray menu only where there is no tray to open it
// from.
class RightClickTest : public StartupTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RightClickTest, WindowOffersTheTrayMenuOnlyWithoutANotificationArea) {
  const bool withTray = GetParam();
  START_DISPLAY(withTray);
  auto& program = StartProgram();
  const std::string window = WaitForMainWindow(20s);
  ASSERT_FALSE(window.empty());
  const auto menuShown = [&] {
    for (const auto& found : VisibleWindows("^Vellumor$", "--class"))
      if (found.id != window && found.width > 22) return true;
    return false;
  };
  ASSERT_FALSE(menuShown());
  bool menu = false;
  // With a tray host nothing may open; two clicks a second apart make sure of it.
  for (int attempt = 0; attempt < (withTray ? 2 : 10) && !menu; ++attempt) {
    ASSERT_TRUE(Click(window, 200, 300, 3));
    for (int look = 0; look < 5 && !menu; ++look) {
      menu = menuShown();
      if (!menu) std::this_thread::sleep_for(100ms);
    }
  }
  EXPECT_EQ(menu, !withTray);
  ASSERT_TRUE(KeyAnywhere("Escape"));
  EXPECT_TRUE(program.Running());
}

INSTANTIATE_TEST_SUITE_P(Tray, RightClickTest, ::testing::Values(false, true),
                         [](const auto& tray) { return tray.param ? "WithTray" : "WithoutTray"; });

}  // namespace
}  // namespace vellumor::e2e
