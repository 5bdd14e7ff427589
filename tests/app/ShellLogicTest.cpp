// The connection monitor's ticks against the simulated board, and the start-up checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/ConnectionMonitor.h"
#include "app/StartupChecks.h"
#include "device/HidDevice.h"
#include "device/SimulatedHidBackend.h"
#include "model/BoardModel.h"
#include "platform/SingleInstance.h"
#include "support/RecordingUserPrompt.h"
#include "support/SimulatedBoard.h"
#include "support/TempProgramFolder.h"

namespace vellumor {
namespace {

// A monitor over a real HidDevice on the simulated board, recording what each tick did.
class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = std::make_unique<HidDevice>(std::make_unique<SimulatedHidBackend>(board_.Folder()));
    monitor_ = std::make_unique<ConnectionMonitor>(
        *device_,
        ConnectionMonitor::Actions{[this](bool present) { shown_.push_back(present); },
                                   [this] { applies_.push_back(tick_); },
                                   [this] { stops_.push_back(tick_); },
                                   [this](bool denied) { denied_.push_back(denied); }},
        probeWait_);
  }

  // The window's creation opens the board once before the first tick.
  void Create() {
    openedAtCreation_ = device_->Open(kStandardBoard.vendorId, kStandardBoard.productId, 0);
  }

  void Tick() {
    ++tick_;
    monitor_->Tick();
  }
  void TickUntil(int tick) {
    while (tick_ < tick) Tick();
  }

  testing::SimulatedBoard board_;
  std::unique_ptr<HidDevice> device_;
  std::unique_ptr<ConnectionMonitor> monitor_;
  bool openedAtCreation_ = false;
  int tick_ = 0;
  std::vector<bool> shown_;
  std::vector<int> applies_;
  std::vector<int> stops_;
  std::vector<bool> denied_;
  // Each tick here waits for its answer however loaded the machine is; the tests of boards that
  // misbehave use the program's own wait.
  std::chrono::milliseconds probeWait_ = std::chrono::seconds(10);
};

TEST_F(MonitorTest, PresentAtStartAppliesOnTheSixthTickOnly) {
  Create();
  EXPECT_TRUE(openedAtCreation_);
  TickUntil(20);
  EXPECT_EQ(applies_, std::vector<int>({6}));
  EXPECT_TRUE(stops_.empty());
  EXPECT_EQ(shown_, std::vector<bool>(20, true));  // the tray is refreshed on every tick
  EXPECT_EQ(monitor_->PlaybackStarted(), 1);
  EXPECT_EQ(monitor_->StartDelay(), -1);
  // Every tick wrote one probe report.
  ASSERT_TRUE(board_.WaitForReports(20));
  for (const auto& report : board_.Reports()) {
    EXPECT_EQ(report.bytes, std::vector<uint8_t>({0x00, 0xFF, 0, 0, 0, 0, 0, 0, 0}));
  }
}

TEST_F(MonitorTest, PluggedInLaterAppliesAtTheNextTickFromTheEighthOn) {
  // Plugged in just before tick k: the countdown's own tick (6) may apply, tick 7 only ends
  // it, from tick 8 on any tick applies.
  const struct {
    int plugBefore;
    int applyAt;
  } cases[] = {{1, 6}, {3, 6}, {6, 6}, {7, 8}, {8, 8}, {9, 9}, {15, 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE("plugged before tick " + std::to_string(c.plugBefore));
    TearDown();
    board_.Unplug();
    SetUp();
    tick_ = 0;
    shown_.clear();
    applies_.clear();
    stops_.clear();
    Create();
    EXPECT_FALSE(openedAtCreation_);
    TickUntil(c.plugBefore - 1);
    board_.Plug();
    TickUntil(20);
    EXPECT_EQ(applies_, std::vector<int>({c.applyAt}));
    EXPECT_TRUE(stops_.empty());
    ASSERT_EQ(shown_.size(), 20u);
    for (int t = 1; t <= 20; ++t) EXPECT_EQ(shown_[t - 1], t >= c.plugBefore) << "tick " << t;
  }
}

TEST_F(MonitorTest, UnpluggedWhilePlayingStopsAtTheNextTickAndReplugRestarts) {
  Create();
  TickUntil(10);
  ASSERT_EQ(applies_, std::vector<int>({6}));
  board_.Unplug();
  Tick();
  EXPECT_EQ(stops_, std::vector<int>({11}));
  EXPECT_FALSE(shown_.back());
  EXPECT_EQ(monitor_->PlaybackStarted(), 0);
  TickUntil(15);
  EXPECT_EQ(stops_, std::vector<int>({11}));  // once
  board_.Plug();
  Tick();
  EXPECT_EQ(applies_, std::vector<int>({6, 16}));
  EXPECT_TRUE(shown_.back());
}

// After each probe that found the board the worker runs afterProbe, where a held
// notification's frame goes out again; with the board gone it does not, so nothing is added to
// the failed probe's search for it, and the board plugged in again gets it at once.
TEST_F(MonitorTest, AfterProbeFollowsEachProbeThatFoundTheBoardOnTheWorker) {
  const auto caller = std::this_thread::get_id();
  std::atomic<int> calls{0};
  std::atomic<bool> onCaller{false};
  const uint8_t frame[9] = {0, 2, 0, 1, 2, 3, 4, 5, 6};
  monitor_ = std::make_unique<ConnectionMonitor>(
      *device_,
      ConnectionMonitor::Actions{[this](bool present) { shown_.push_back(present); },
                                 {},
                                 {},
                                 {},
                                 {},
                                 [&] {
                                   ++calls;
                                   onCaller = onCaller || std::this_thread::get_id() == caller;
                                   device_->Write(frame, sizeof frame);
                                 }},
      probeWait_);
  Create();
  TickUntil(3);
  EXPECT_EQ(calls, 3);
  // The board reads on its own thread; what it has not read when it is unplugged is lost, as on
  // a real board, so the unplug waits for the three ticks' reports.
  ASSERT_TRUE(board_.WaitForReports(6));
  board_.Unplug();
  TickUntil(6);
  EXPECT_EQ(calls, 3) << "not while the board is away";
  board_.Plug();
  Tick();
  EXPECT_EQ(calls, 4);
  EXPECT_FALSE(onCaller) << "on the monitor's worker, never the caller's thread";
  ASSERT_TRUE(board_.WaitForReports(8));
  std::vector<int> kinds;  // 1 the probe, 2 the frame, per connection
  for (const auto& report : board_.Reports()) kinds.push_back(report.bytes[1] == 0xFF ? 1 : 2);
  EXPECT_EQ(kinds, std::vector<int>({1, 2, 1, 2, 1, 2, 1, 2}));
}

TEST_F(MonitorTest, UnpluggedAndRepluggedBetweenTwoTicksDoesNotRestart) {
  Create();
  TickUntil(10);
  ASSERT_EQ(applies_, std::vector<int>({6}));
  const int connections = board_.ConnectionCount();
  board_.Unplug();
  board_.Plug();
  Tick();
  // The probe failed on the old connection, the device reopened the board and wrote again.
  EXPECT_GT(board_.ConnectionCount(), connections);
  EXPECT_TRUE(shown_.back());
  TickUntil(20);
  EXPECT_EQ(applies_, std::vector<int>({6}));
  EXPECT_TRUE(stops_.empty());
  EXPECT_EQ(monitor_->PlaybackStarted(), 1);
}

TEST_F(MonitorTest, UnpluggedDuringTheCountdownNeverStartsOrStops) {
  Create();
  TickUntil(3);
  board_.Unplug();
  TickUntil(12);
  EXPECT_TRUE(applies_.empty());
  EXPECT_TRUE(stops_.empty());
  board_.Plug();
  Tick();
  EXPECT_EQ(applies_, std::vector<int>({13}));
}

// --- the worker's own ticks --------------------------------------------------------------

// With StartTicking the worker probes on its own and hands over only the ticks that carry work:
// the countdown, the apply, a board that went or came back, or one the caller asks for. An idle
// connection costs the caller no tick at all, while the board still hears every probe.
TEST_F(MonitorTest, TheWorkersOwnTicksReachTheCallerOnlyWhenTheyCarryWork) {
  using Clock = std::chrono::steady_clock;
  std::mutex postedLock;
  std::vector<std::function<void()>> posted;
  std::atomic<bool> wanted{false};
  monitor_ = std::make_unique<ConnectionMonitor>(
      *device_,
      ConnectionMonitor::Actions{[this](bool present) { shown_.push_back(present); },
                                 [this] { applies_.push_back(static_cast<int>(shown_.size())); },
                                 [this] { stops_.push_back(static_cast<int>(shown_.size())); },
                                 [this](bool denied) { denied_.push_back(denied); },
                                 [&wanted](bool) { return wanted.load(); }},
      probeWait_);
  Create();
  monitor_->StartTicking(std::chrono::milliseconds(5), [&](std::function<void()> tick) {
    std::lock_guard<std::mutex> guard(postedLock);
    posted.push_back(std::move(tick));
  });
  // Runs what was posted, as the caller's event loop would, until `done` or a generous bound.
  const auto runUntil = [&](const std::function<bool()>& done) {
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (!done() && Clock::now() < end) {
      std::vector<std::function<void()>> ticks;
      {
        std::lock_guard<std::mutex> guard(postedLock);
        ticks.swap(posted);
      }
      for (auto& tick : ticks) tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  };
  const auto postedNow = [&] {
    std::lock_guard<std::mutex> guard(postedLock);
    return posted.size();
  };

  // The countdown: every tick is the caller's, the sixth applies.
  ASSERT_TRUE(runUntil([&] { return monitor_->StartDelay() < 0; }));
  EXPECT_EQ(applies_, std::vector<int>({ConnectionMonitor::kStartDelay}));
  EXPECT_EQ(monitor_->PlaybackStarted(), 1);

  // Idle: the probes go on, nothing is posted.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  runUntil([&] { return postedNow() == 0; });
  const size_t shownIdle = shown_.size();
  const uint64_t probed = monitor_->TicksProbed();
  const size_t reports = board_.Reports().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_GT(monitor_->TicksProbed(), probed + 5);
  EXPECT_GT(board_.Reports().size(), reports);
  EXPECT_EQ(postedNow(), 0U);
  EXPECT_EQ(shown_.size(), shownIdle);

  // Asked for: posted although nothing changed.
  wanted = true;
  EXPECT_TRUE(runUntil([&] { return shown_.size() > shownIdle + 2; }));
  wanted = false;

  // Unplugged: a tick stops playback; plugged in again: the next applies.
  board_.Unplug();
  ASSERT_TRUE(runUntil([&] { return !stops_.empty(); }));
  EXPECT_FALSE(shown_.back());
  board_.Plug();
  ASSERT_TRUE(runUntil([&] { return applies_.size() == 2; }));
  EXPECT_TRUE(shown_.back());

  // Stopped: nothing more is posted, and what was posted before does nothing.
  monitor_->StopTicking();
  const size_t shownStopped = shown_.size();
  const size_t left = postedNow();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(postedNow(), left);
  board_.Unplug();
  runUntil([&] { return postedNow() == 0; });
  EXPECT_EQ(shown_.size(), shownStopped);
  EXPECT_EQ(stops_.size(), 1U);
}

// --- boards that misbehave ---------------------------------------------------------------

using Clock = std::chrono::steady_clock;

// Only a hang comes near it: a tick waits kProbeWait at most.
constexpr auto kTickBound = std::chrono::milliseconds(100);

// A board that accepts but never answers its hello, sorted before a working one: the tick never
// waits for it, and the working board is found and used.
TEST_F(MonitorTest, ABoardThatNeverAnswersIsPassedOverWithoutHoldingTheTick) {
  probeWait_ = ConnectionMonitor::kProbeWait;
  SetUp();
  board_.Unplug();
  testing::SimulatedBoard silent(board_.Folder(), "a-silent.sock");
  silent.SetHello("");
  testing::SimulatedBoard working(board_.Folder(), "b-working.sock");
  auto longest = Clock::duration::zero();
  for (int t = 0; t < 40 && (shown_.empty() || !shown_.back()); ++t) {
    const auto before = Clock::now();
    Tick();
    longest = std::max(longest, Clock::now() - before);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(shown_.empty());
  EXPECT_TRUE(shown_.back());
  EXPECT_LT(longest, kTickBound);
  EXPECT_TRUE(working.WaitForReports(1));
  EXPECT_TRUE(silent.Reports().empty());
}

// A board that stops reading holds the device lock for a second in a player write: the ticks
// go on without waiting, and once the write fails the board beside it takes over.
TEST_F(MonitorTest, ABoardThatStopsReadingNeverHoldsTheTickAndLosesToTheNextBoard) {
  probeWait_ = ConnectionMonitor::kProbeWait;
  SetUp();
  board_.Unplug();
  testing::SimulatedBoard stuck(board_.Folder(), "a-stuck.sock");
  testing::SimulatedBoard working(board_.Folder(), "b-working.sock");
  ASSERT_TRUE(device_->Open(kStandardBoard.vendorId, kStandardBoard.productId, 0));
  stuck.SetReading(false);
  std::atomic<bool> writing{true};
  std::thread player([&] {
    const uint8_t report[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    while (writing) device_->Write(report, sizeof report);
  });
  auto longest = Clock::duration::zero();
  for (int t = 0; t < 40; ++t) {
    const auto before = Clock::now();
    Tick();
    longest = std::max(longest, Clock::now() - before);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  writing = false;
  player.join();
  EXPECT_LT(longest, kTickBound);
  EXPECT_TRUE(working.WaitForReports(1));
  EXPECT_TRUE(shown_.back());
}

// A board with the right IDs that may not be opened is reported on the ticks while it lasts.
TEST_F(MonitorTest, ABoardThatMayNotBeOpenedIsReportedAsDenied) {
  board_.SetHello("DNY 1d34 0013 0100\n");
  board_.Unplug();
  board_.Plug();
  Create();
  EXPECT_FALSE(openedAtCreation_);
  EXPECT_TRUE(device_->AccessDenied());
  TickUntil(3);
  EXPECT_EQ(shown_, std::vector<bool>(3, false));
  EXPECT_EQ(denied_, std::vector<bool>(3, true));
  board_.SetHello("HID 1d34 0013 0100\n");
  TickUntil(5);
  EXPECT_TRUE(shown_.back());
  EXPECT_FALSE(denied_.back());
  // Another device that may not be opened is none of our business.
  board_.SetHello("DNY 046d c52b 0100\n");
  board_.Unplug();
  board_.Plug();
  TickUntil(7);
  EXPECT_FALSE(shown_.back());
  EXPECT_FALSE(denied_.back());
}

// --- start-up checks ---------------------------------------------------------------------

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", runtime_.Str().c_str(), 1);
    folder_.Write("LED.ini", "[LocalInformation]\n");
    folder_.Write("VellumorFont.txt", "");
    std::filesystem::create_directory(folder_ / "UI");
  }

  bool Check(SingleInstance& instance) {
    return CheckStartup(instance, folder_.Str(), &prompt_, [this] { recovered_ = true; });
  }

  testing::TempProgramFolder runtime_;
  testing::TempProgramFolder folder_;
  testing::RecordingUserPrompt prompt_;
  bool recovered_ = false;
};

TEST_F(StartupTest, EverythingPresentStartsWithoutAWord) {
  SingleInstance instance;
  EXPECT_TRUE(Check(instance));
  EXPECT_TRUE(recovered_);
  EXPECT_TRUE(prompt_.Requests().empty());
}

TEST_F(StartupTest, ASecondCopyIsRefusedBeforeAnythingElse) {
  SingleInstance first;
  ASSERT_TRUE(first.Acquire());
  std::filesystem::remove(folder_ / "LED.ini");  // not even looked at
  SingleInstance second;
  EXPECT_FALSE(Check(second));
  EXPECT_FALSE(recovered_);  // no recovery beside a running copy
  const auto requests = prompt_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].text, "Vellumor is running!");
  EXPECT_EQ(requests[0].caption, "Error");
  EXPECT_EQ(requests[0].buttons, PromptButtons::Ok);
  EXPECT_EQ(requests[0].owner, PromptOwner::None);
}

TEST_F(StartupTest, TheFirstMissingItemIsReportedWithItsFullPath) {
  const struct {
    std::vector<std::string> missing;
    std::string reported;
  } cases[] = {
      {{"LED.ini"}, "LED.ini"},
      {{"VellumorFont.txt"}, "VellumorFont.txt"},
      {{"UI"}, "UI"},
      {{"Resource"}, "Resource"},
      {{"LED.ini", "VellumorFont.txt"}, "LED.ini"},
      {{"VellumorFont.txt", "UI", "Resource"}, "VellumorFont.txt"},
      {{"UI", "Resource"}, "UI"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reported);
    testing::TempProgramFolder folder;
    folder.Write("LED.ini", "");
    folder.Write("VellumorFont.txt", "");
    std::filesystem::create_directory(folder / "UI");
    for (const auto& name : c.missing) std::filesystem::remove_all(folder / name);
    testing::RecordingUserPrompt prompt;
    SingleInstance instance;
    EXPECT_FALSE(CheckStartup(instance, folder.Str(), &prompt, {}));
    const auto requests = prompt.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].text, "Can't find " + folder.Str() + "/" + c.reported + " !");
    EXPECT_EQ(requests[0].caption, "Warning");
    EXPECT_EQ(requests[0].icon, PromptIcon::Warning);
    EXPECT_EQ(requests[0].owner, PromptOwner::None);
  }
}

TEST_F(StartupTest, OnlyExistenceCountsSoAFolderNamedLedIniPasses) {
  std::filesystem::remove(folder_ / "LED.ini");
  std::filesystem::create_directory(folder_ / "LED.ini");
  std::filesystem::remove(folder_ / "UI");
  folder_.Write("UI", "a file");
  SingleInstance instance;
  EXPECT_TRUE(Check(instance));
  EXPECT_TRUE(prompt_.Requests().empty());
}

TEST(MinimizeArgumentTest, OnlyTheExactSingleWordStartsMinimized) {
  const struct {
    std::vector<const char*> args;
    bool minimized;
  } cases[] = {
      {{"Vellumor", "minimize"}, true},         {{"Vellumor"}, false},
      {{"Vellumor", "Minimize"}, false},        {{"Vellumor", "MINIMIZE"}, false},
      {{"Vellumor", "minimize", "now"}, false}, {{"Vellumor", "minimize "}, false},
      {{"Vellumor", " minimize"}, false},       {{"Vellumor", "minimized"}, false},
      {{"Vellumor", "-minimize"}, false},       {{"Vellumor", ""}, false},
      {{"Vellumor", "now", "minimize"}, false},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = c.args;
    argv.push_back(nullptr);
    EXPECT_EQ(IsMinimizeCommandLine(static_cast<int>(c.args.size()), argv.data()), c.minimized)
        << (c.args.size() > 1 ? c.args[1] : "(none)");
  }
}

}  // namespace
}  // namespace vellumor
