// Fixtures shared by the end-to-end tests of the real program: the refused-start check, and a
// board plugged in from the start (also at 20 and 30 ms a step, so that whole rounds of the
// shipped messages take seconds).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "E2eSession.h"
#include "ExpectedFrames.h"

namespace vellumor::e2e {

using namespace std::chrono_literals;

// Starts the test display inside a test body: the test ends there when a tool it needs is
// missing (skipped) or the display did not come up (failed).
#define START_DISPLAY(...)                            \
  ASSERT_NO_FATAL_FAILURE(StartDisplay(__VA_ARGS__)); \
  if (IsSkipped()) return

inline ino_t Inode(const fs::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The built program folder holds everything the start-up checks look for.
inline bool ProgramFolderComplete(const fs::path& folder) {
  for (const char* name : {"LED.ini", "VellumorFont.txt", "UI", "Resource"})
    if (!fs::exists(folder / name)) return false;
  return true;
}

// Probes on the board show that the monitor runs, that is, the main window exists, whether
// or not it is shown.
inline bool WaitForProbes(E2eBoard& board, size_t count, Milliseconds timeout) {
  return board.WaitFor(
      [&](const std::vector<ReceivedReport>& reports) {
        size_t probes = 0;
        for (const auto& report : reports) probes += IsProbe(report.bytes) ? 1 : 0;
        return probes >= count;
      },
      timeout);
}

// Unplugs the board and waits until the program has seen it go and stopped the player: its
// `disconnected` and `playing: false` events on `watch`. False when they did not come in time.
inline bool UnplugAndWaitUntilStopped(E2eBoard& board, testing::ControlClient& watch,
                                      Milliseconds timeout = 20s) {
  const size_t from = watch.Mark();
  board.Unplug();
  return !watch.WaitForEvent("disconnected", timeout, from).is_null() &&
         !watch.WaitForEvent("playing", timeout, from, "playing", false).is_null();
}

// Waits until the apply has been carried through: `status` tells its save's outcome and, when
// there are messages to play, that the player plays them. Woken by each event (saved, playing).
inline bool WaitUntilApplied(testing::ControlClient& watch, Milliseconds timeout = 20s) {
  const auto deadline = Clock::now() + timeout;
  const bool anyMessage = watch.Ask({{"command", "messages"}}).value("count", 0) > 0;
  for (;;) {
    const size_t from = watch.EventCount();
    const auto status = watch.Ask({{"command", "status"}});
    if (status.contains("save") && !status["save"].is_null() &&
        (!anyMessage || status.value("playing", false)))
      return true;
    const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    watch.WaitForEvents([&](const auto& events) { return events.size() > from; },
                        std::min<Milliseconds>(left, 500ms));
  }
}

// The outcome of a save begun after `from` (a Mark() taken before the click or key that starts
// it): its `saved` or `save_failed` event, or null when none came in time. A save copies the
// media and syncs LED.ini, which a busy disk can hold up for many seconds.
inline testing::ControlClient::json WaitForSaveOutcome(testing::ControlClient& watch, size_t from,
                                                       Milliseconds timeout = 60s) {
  testing::ControlClient::json outcome = testing::ControlClient::json::object();
  watch.WaitForEvents(
      [&](const auto& events) {
        for (size_t i = from; i < events.size(); ++i) {
          const std::string name = events[i].is_object() ? events[i].value("event", "") : "";
          if (name == "saved" || name == "save_failed") {
            outcome = events[i];
            return true;
          }
        }
        return false;
      },
      timeout);
  return outcome;
}

// Where `sequence` appears whole in `frames` from `from` on; -1 when it does not.
inline long FindRun(const std::vector<DecodedFrame>& frames,
                    const std::vector<board::Frame>& sequence, size_t from) {
  for (size_t i = from; i + sequence.size() <= frames.size(); ++i) {
    size_t k = 0;
    while (k < sequence.size() && frames[i + k].leds == sequence[k]) ++k;
    if (k == sequence.size()) return static_cast<long>(i);
  }
  return -1;
}

// The value of `key` in the [MessageInformation] text of `ini`; "<missing>" when absent.
inline std::string IniValue(const std::string& ini, const std::string& key) {
  const std::string line = "\n" + key + "=";
  const size_t at = ini.find(line);
  if (at == std::string::npos) return "<missing>";
  const size_t start = at + line.size();
  std::string value = ini.substr(start, ini.find('\n', start) - start);
  if (!value.empty() && value.back() == '\r') value.pop_back();
  return value;
}

// A run of the built program folder, which must hold all the program looks for at its start.
class CompleteProgramTest : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(ProgramFolderComplete(ProgramFolder()))
        << "the built program folder lacks its font file or skin";
  }
};

class StartupTest : public CompleteProgramTest {
 protected:
  // Waits for the message box `caption` with `text`, dismisses it with Return and expects the
  // refused program to end with exit code 0.
  void ExpectRefusal(ChildProcess& program, const std::string& caption, const std::string& text) {
    const std::string box = WaitForWindow("^" + caption + "$", 15s);
    ASSERT_FALSE(box.empty()) << "no \"" << caption << "\" box for " << text;
    ASSERT_TRUE(WaitForPrompts(1, 5s));
    EXPECT_EQ(PromptLines(), std::vector<std::string>{caption + "\t" + text});
    EXPECT_TRUE(Key(box, "Return"));
    ASSERT_TRUE(program.WaitExit(10s)) << "the refused program must end once the box is closed";
    EXPECT_EQ(program.ExitCode(), 1) << "a refused start is a failed start";
  }
};

class BoardPresentTest : public CompleteProgramTest {
 protected:
  void SetUp() override {
    CompleteProgramTest::SetUp();
    if (HasFatalFailure()) return;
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

  // Starts the program and waits for its main window: program_ and window_.
  void StartShown() {
    program_ = &StartProgram();
    window_ = WaitForMainWindow(20s);
    ASSERT_FALSE(window_.empty()) << "the main window did not appear";
  }

  // Starts it shown and waits for the automatic apply that follows the board's discovery, so
  // that later changes of LED.ini come from the test's actions; watch_ has the events since.
  void StartAndWaitForTheFirstApply() {
    const ino_t before = Inode(ProgramFolder() / "LED.ini");
    ASSERT_NO_FATAL_FAILURE(StartShown());
    ASSERT_TRUE(WaitForLedIniChange(before, 20s)) << "the first apply did not save";
    // The apply saves, then compiles and plays; it reaches the player before the test acts.
    watch_ = WatchProgram();
    ASSERT_TRUE(WaitUntilApplied(*watch_)) << "the first apply did not play";
  }

  // True once LED.ini is another file than the one of inode `from` (a save replaces it).
  bool WaitForLedIniChange(ino_t from, Milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Inode(ProgramFolder() / "LED.ini") == from) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  ChildProcess* program_ = nullptr;
  std::string window_;  // the main window
  std::unique_ptr<testing::ControlClient> watch_;
};

// The shipped messages at 20 and 30 ms a step, so that a whole round takes seconds.
class FastBoardTest : public BoardPresentTest {
 protected:
  void SetUp() override {
    BoardPresentTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::vector<std::string> missing;
    const std::string ini = testing::WithFastSpeeds(ReadProgramFile("LED.ini"), missing);
    ASSERT_EQ(missing, std::vector<std::string>{}) << "no longer in the shipped LED.ini";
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

}  // namespace vellumor::e2e
