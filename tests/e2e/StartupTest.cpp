// The program started as a user starts it: refused when a copy already runs or a file it needs
// is missing, and, with the board plugged in, playing the stored messages by itself.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "E2eSession.h"
#include "ExpectedFrames.h"

namespace vellumor::e2e {
namespace {

using namespace std::chrono_literals;

// Parts of the program that land one after another; a test needing one that is not in the
// source tree yet is skipped with the reason, never failed.
// VELLUMOR_E2E_ALL=1 runs them all anyway, against a program folder named by
// VELLUMOR_E2E_PROGRAM_DIR.
#define REQUIRE(feature, what)                                  \
  if (!(feature) && std::getenv("VELLUMOR_E2E_ALL") == nullptr) \
  GTEST_SKIP() << what << " is not in this source tree yet"

constexpr bool kHaveShell = VELLUMOR_E2E_HAVE_SHELL;
constexpr bool kHaveEditorInWindow = VELLUMOR_E2E_HAVE_EDITOR_IN_WINDOW;
constexpr bool kHaveSimulatedBoard = VELLUMOR_E2E_HAVE_SIMULATED_BOARD;
constexpr bool kHavePlayback = VELLUMOR_E2E_HAVE_PLAYBACK;
const bool kHavePromptLog =
    VELLUMOR_E2E_HAVE_PROMPT_LOG || std::getenv("VELLUMOR_E2E_ALL") != nullptr;

ino_t Inode(const fs::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The built program folder holds everything the start-up checks look for.
bool ProgramFolderComplete(const fs::path& folder) {
  for (const char* name : {"LED.ini", "VellumorFont.txt", "UI", "Resource"})
    if (!fs::exists(folder / name)) return false;
  return true;
}

class StartupTest : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    if (HasFatalFailure()) return;
    REQUIRE(ProgramFolderComplete(ProgramFolder()), "a complete program folder (font file, skin)");
  }

  // Waits for the message box `caption` with `text`, dismisses it with Return and expects the
  // refused program to end with exit code 0.
  void ExpectRefusal(ChildProcess& program, const std::string& caption, const std::string& text) {
    const std::string box = WaitForWindow("^" + caption + "$", 15s);
    ASSERT_FALSE(box.empty()) << "no \"" << caption << "\" box for " << text;
    if (kHavePromptLog) {
      ASSERT_TRUE(WaitForPrompts(1, 5s));
      EXPECT_EQ(PromptLines(), std::vector<std::string>{caption + "\t" + text});
    }
    EXPECT_TRUE(Key(box, "Return"));
    ASSERT_TRUE(program.WaitExit(10s)) << "the refused program must end once the box is closed";
    EXPECT_EQ(program.ExitCode(), 0);
  }
};

TEST_F(StartupTest, SecondStartIsRefusedAndTheFirstKeepsRunning) {
  REQUIRE(kHaveShell, "the program's start-up and main window");
  StartDisplay();
  auto& first = StartProgram();
  ASSERT_FALSE(WaitForMainWindow(20s).empty()) << "the main window did not appear";

  auto& second = StartProgram();
  ExpectRefusal(second, "Error", "Vellumor is running!");
  EXPECT_TRUE(first.Running());
}

// Probes on the board show that the monitor runs, that is, the main window exists, whether
// or not it is shown.
bool WaitForProbes(E2eBoard& board, size_t count, Milliseconds timeout) {
  return board.WaitFor(
      [&](const std::vector<ReceivedReport>& reports) {
        size_t probes = 0;
        for (const auto& report : reports) probes += IsProbe(report.bytes) ? 1 : 0;
        return probes >= count;
      },
      timeout);
}

TEST_F(StartupTest, SecondStartWhileTheFirstIsHiddenInTheTrayIsRefusedAndShowsNothing) {
  REQUIRE(kHaveShell, "the program's start-up and main window");
  REQUIRE(kHaveSimulatedBoard, "the simulated-board backend");
  StartDisplay();
  auto& first = StartProgram({"minimize"});
  ASSERT_TRUE(WaitForProbes(Board(), 3, 20s)) << "the first copy did not come up";
  EXPECT_TRUE(WaitForMainWindow(1000ms).empty()) << "\"minimize\" must start hidden";

  auto& second = StartProgram();
  ExpectRefusal(second, "Error", "Vellumor is running!");
  EXPECT_TRUE(first.Running());
  EXPECT_TRUE(WaitForMainWindow(1000ms).empty()) << "the first copy must stay hidden";
}

TEST_F(StartupTest, OnlyTheExactWordMinimizeStartsHidden) {
  REQUIRE(kHaveShell, "the program's start-up and main window");
  REQUIRE(kHaveSimulatedBoard, "the simulated-board backend");
  StartDisplay();
  struct Case {
    std::vector<std::string> arguments;
    bool shown;
  };
  const Case cases[] = {
      {{"Minimize"}, true},
      {{"minimize", "now"}, true},
      {{"minimized"}, true},
      {{}, true},
      {{"minimize"}, false},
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
  REQUIRE(kHaveShell, "the program's start-up checks");
  StartDisplay(false);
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
    ExpectRefusal(program, "Warning", "Can't find " + (ProgramFolder() / tc.reported).string() + " !");
    for (const auto& name : tc.remove) {
      if (fs::exists(saved / name)) fs::rename(saved / name, ProgramFolder() / name);
    }
    if (HasFatalFailure()) return;
  }
}

class BoardPresentTest : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    if (HasFatalFailure()) return;
    REQUIRE(kHaveShell, "the program's main window and connection monitor");
    REQUIRE(kHaveSimulatedBoard, "the simulated-board backend");
    REQUIRE(kHavePlayback, "playback (the apply run and the player)");
    REQUIRE(ProgramFolderComplete(ProgramFolder()), "a complete program folder (font file, skin)");
    ASSERT_TRUE(Board().IsPlugged());
    StartDisplay();
  }

  std::vector<DecodedFrame> WaitForFrames(size_t count, Milliseconds timeout) {
    Board().WaitFor([&](const auto& reports) { return DecodeFrames(reports).size() >= count; },
                    timeout);
    return DecodeFrames(Board().Reports());
  }

  void ExpectFrames(const std::vector<DecodedFrame>& frames, size_t first,
                    const std::vector<board::Frame>& expected, const std::string& what) {
    ASSERT_GE(frames.size(), first + expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(frames[first + i].leds, expected[i])
          << what << ", step " << i << ": got\n"
          << Picture(frames[first + i].leds) << "expected\n"
          << Picture(expected[i]);
    }
  }

  std::string FontPath() const { return (ProgramFolder() / "VellumorFont.txt").string(); }
};

TEST_F(BoardPresentTest, PlaybackStartsByItselfOnTheSixthTickAndTheSettingsAreSaved) {
  const ino_t before = Inode(ProgramFolder() / "LED.ini");
  StartProgram();
  const size_t kSteps = 12;  // 2.4 s of the first message at its stored 200 ms a step
  const auto frames = WaitForFrames(kSteps, 30s);
  ASSERT_GE(frames.size(), kSteps) << "the board received no frames";

  // The monitor probes once per tick and applies on the sixth: at least six probes come first.
  EXPECT_GE(frames[0].probesBefore, 6u);
  EXPECT_LE(frames[0].probesBefore, 50u) << "playback started far too late";
  EXPECT_EQ(frames[0].brightness, 1) << "MessageBrightness=1 is the middle level, code 1";

  ExpectFrames(frames, 0, [&] {
    auto all = LeftScroll(TextStrip(FontPath(), "Welcome to Vellumor!", 21));
    all.resize(kSteps);
    return all;
  }(), "Welcome to Vellumor!");

  // Probes go on while playing, one per tick (bounds only a stalled or runaway monitor breaks).
  const auto reports = Board().Reports();
  size_t probes = 0;
  for (const auto& report : reports) {
    if (report.arrival > frames[0].at && report.arrival <= frames[kSteps - 1].at && IsProbe(report.bytes)) ++probes;
  }
  const auto span = std::chrono::duration_cast<Milliseconds>(frames[kSteps - 1].at - frames[0].at);
  EXPECT_GE(probes, static_cast<size_t>(span.count() / 100 / 3)) << "over " << span.count() << " ms";
  EXPECT_LE(probes, static_cast<size_t>(span.count() / 100 * 2 + 5)) << "over " << span.count() << " ms";
  for (const auto& report : reports) EXPECT_EQ(report.connection, 1) << "the board was never lost";

  // The apply saved before it played: LED.ini was replaced, and still holds both messages.
  EXPECT_NE(Inode(ProgramFolder() / "LED.ini"), before) << "LED.ini was not rewritten";
  const std::string saved = ReadProgramFile("LED.ini");
  EXPECT_NE(saved.find("TextMessageContent1=Welcome to Vellumor!"), std::string::npos) << saved;
  EXPECT_NE(saved.find("TextMessageContent2=Send me your messages"), std::string::npos) << saved;
  EXPECT_NE(saved.find("MessageTotalNumber=2"), std::string::npos) << saved;
}

TEST_F(BoardPresentTest, TrayIconShowsWhetherTheBoardIsConnected) {
  StartProgram();
  const std::string icon = WaitForTrayIcon(20s);
  ASSERT_FALSE(icon.empty()) << "no icon in the notification area";
  ASSERT_TRUE(WaitForProbes(Board(), 3, 20s));
  // The connected icon is the red one, the disconnected one its grey shade.
  const auto redness = [](const Grab& grab) { return grab.red - grab.green; };
  Grab connected, grab;
  ASSERT_TRUE(WaitForGrab(icon, connected, [&] { return redness(connected) >= 10; }, 10s))
      << "the icon never showed the connected state: " << redness(connected);

  Board().Unplug();
  EXPECT_TRUE(WaitForGrab(icon, grab, [&] { return redness(grab) < redness(connected) - 10; }, 5s))
      << "the icon did not turn dark: " << redness(grab) << " against " << redness(connected);
  const Grab disconnected = grab;

  Board().Plug();
  EXPECT_TRUE(WaitForGrab(icon, grab, [&] { return redness(grab) > redness(disconnected) + 10; }, 5s))
      << "the icon did not come back: " << redness(grab) << " against " << redness(disconnected);
}

TEST_F(StartupTest, ExitFromTheTrayMenuAsksToSaveThenEnds) {
  REQUIRE(kHaveShell, "the program's main window and tray menu");
  REQUIRE(kHaveEditorInWindow, "the editor in the main window (its save question)");
  // No board: nothing is applied, so only the answer decides whether LED.ini is written.
  Board().Unplug();
  StartDisplay();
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

    // The menu: a window of the program that is neither the main window nor the icon. The
    // icon may take a moment to answer clicks after it appears, so click again until it opens.
    const auto menuShown = [&] {
      for (const auto& window : VisibleWindows("^Vellumor$", "--class"))
        if (!(window.width == 420 && window.height == 512) && window.width > 22) return true;
      return false;
    };
    bool menu = false;
    for (int attempt = 0; attempt < 10 && !menu; ++attempt) {
      ASSERT_TRUE(Click(icon, 10, 10, 3));
      for (int look = 0; look < 5 && !menu; ++look) {
        menu = menuShown();
        if (!menu) std::this_thread::sleep_for(100ms);
      }
    }
    ASSERT_TRUE(menu) << "the tray menu did not open";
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

// The shipped messages at 20 and 30 ms a step, so that a whole round takes seconds.
class FastBoardTest : public BoardPresentTest {
 protected:
  void SetUp() override {
    BoardPresentTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Speeds are looked up in the table, so the table changes with them.
    std::string ini = ReadProgramFile("LED.ini");
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"RollSpeed6=300", "RollSpeed6=30"},
             {"RollSpeed7=200", "RollSpeed7=20"},
             {"MessageRollSpeed1=200", "MessageRollSpeed1=20"},
             {"MessageRollSpeed2=300", "MessageRollSpeed2=30"}}) {
      const size_t at = ini.find(from);
      ASSERT_NE(at, std::string::npos) << from << " is no longer in the shipped LED.ini";
      ini.replace(at, from.size(), to);
    }
    WriteProgramFile("LED.ini", ini);
    first_ = LeftScroll(TextStrip(FontPath(), "Welcome to Vellumor!", 21));
    second_ = LeftScroll(TextStrip(FontPath(), "Send me your messages", 21));
  }

  // Frames received on connection `connection` only.
  std::vector<DecodedFrame> FramesOn(int connection) {
    std::vector<ReceivedReport> reports;
    for (auto& report : Board().Reports())
      if (report.connection == connection) reports.push_back(report);
    return DecodeFrames(reports);
  }

  bool WaitForFramesOn(int connection, size_t count, Milliseconds timeout) {
    return Board().WaitFor(
        [&](const std::vector<ReceivedReport>& all) {
          std::vector<ReceivedReport> reports;
          for (auto& report : all)
            if (report.connection == connection) reports.push_back(report);
          return DecodeFrames(reports).size() >= count;
        },
        timeout);
  }

  // Waits for the next probe report, so that a test can act right after a tick.
  bool WaitForNextProbe(Milliseconds timeout) {
    size_t seen = 0;
    for (auto& report : Board().Reports()) seen += IsProbe(report.bytes) ? 1 : 0;
    return Board().WaitFor(
        [&](const std::vector<ReceivedReport>& all) {
          size_t probes = 0;
          for (auto& report : all) probes += IsProbe(report.bytes) ? 1 : 0;
          return probes > seen;
        },
        timeout);
  }

  std::vector<board::Frame> first_;
  std::vector<board::Frame> second_;
};

TEST_F(FastBoardTest, PlaysTheStoredMessagesInOrderAndStartsOver) {
  StartProgram();
  const size_t wanted = first_.size() + second_.size() + 2;
  const auto frames = WaitForFrames(wanted, 60s);
  ASSERT_GE(frames.size(), wanted) << "the board received only " << frames.size() << " frames";
  ExpectFrames(frames, 0, first_, "first message");
  ExpectFrames(frames, first_.size(), second_, "second message");
  ExpectFrames(frames, first_.size() + second_.size(), {first_[0], first_[1]}, "the next round");

  const std::string saved = ReadProgramFile("LED.ini");
  EXPECT_NE(saved.find("MessageRollSpeed1=20"), std::string::npos) << saved;
  EXPECT_NE(saved.find("MessageRollSpeed2=30"), std::string::npos) << saved;
}

TEST_F(FastBoardTest, UnpluggedBoardStopsPlaybackAndPluggedInAgainStartsItAfresh) {
  StartProgram();
  ASSERT_TRUE(WaitForFramesOn(1, 40, 30s)) << "playback did not start";
  Board().Unplug();
  // Long enough for the monitor to notice (one tick) and stop the player.
  std::this_thread::sleep_for(500ms);
  const ino_t beforeReplug = Inode(ProgramFolder() / "LED.ini");
  Board().Plug();

  // The program finds the board again through its probes, saves, and plays from the start.
  ASSERT_TRUE(WaitForFramesOn(2, 5, 30s)) << "playback did not come back";
  const auto frames = FramesOn(2);
  EXPECT_GE(frames[0].probesBefore, 1u) << "the probe finds the board before anything plays";
  ExpectFrames(frames, 0, {first_.begin(), first_.begin() + 5}, "after the plug-in");
  EXPECT_NE(Inode(ProgramFolder() / "LED.ini"), beforeReplug) << "the messages are saved first";
}

TEST_F(FastBoardTest, BoardUnpluggedAndPluggedInBetweenTwoTicksKeepsPlaying) {
  StartProgram();
  ASSERT_TRUE(WaitForFramesOn(1, 40, 30s)) << "playback did not start";
  const ino_t saved = Inode(ProgramFolder() / "LED.ini");
  ASSERT_TRUE(WaitForNextProbe(5s));
  Board().Unplug();
  Board().Plug();  // well before the next tick

  ASSERT_TRUE(WaitForFramesOn(2, 20, 30s)) << "the board was not found again";
  const auto before = FramesOn(1);
  const auto after = FramesOn(2);
  ASSERT_GE(before.size(), 3u);
  // The player went on where it was. Find the last whole frames before the gap and the first
  // whole ones after it (the frame cut by the gap is skipped) in the round of both messages:
  // a restart would begin again at the first step, far behind.
  std::vector<board::Frame> round = first_;
  round.insert(round.end(), second_.begin(), second_.end());
  const auto position = [&](const std::vector<DecodedFrame>& frames, size_t from) -> long {
    for (size_t p = 0; p < round.size(); ++p) {
      bool match = true;
      for (size_t k = 0; k < 3 && match; ++k) match = frames[from + k].leds == round[(p + k) % round.size()];
      if (match) return static_cast<long>(p);
    }
    return -1;
  };
  const long last = position(before, before.size() - 3);
  const long next = position(after, 1);
  ASSERT_GE(last, 0) << "frames before the gap are not a piece of the round";
  ASSERT_GE(next, 0) << "frames after the gap are not a piece of the round:\n" << Picture(after[1].leds);
  const long ahead = (next - last + static_cast<long>(round.size())) % static_cast<long>(round.size());
  EXPECT_GE(ahead, 1);
  EXPECT_LE(ahead, 15) << "playback did not go on where it was (last " << last << ", next " << next << ")";
  EXPECT_EQ(Inode(ProgramFolder() / "LED.ini"), saved) << "nothing was applied again";
}

}  // namespace
}  // namespace vellumor::e2e
