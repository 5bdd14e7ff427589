#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ApplyWorker.h"
#include "platform/Clock.h"
#include "platform/IniFile.h"
#include "platform/VoiceOutput.h"
#include "playback/Player.h"
#include "playback/RecordingBackend.h"
#include "preview/PreviewPanel.h"
#include "store/StoreTestSupport.h"

namespace vellumor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Far beyond anything a working run needs; only a hang exceeds it.
constexpr auto kGenerous = 10s;

// The bytes of a record array, to compare what the player was given with what the store holds.
std::string BytesOf(const MessageRecord* records, size_t n) {
  return std::string(reinterpret_cast<const char*>(records), n * sizeof(MessageRecord));
}

// Records every player start with what its snapshot held.
class RecordingStarter {
 public:
  struct Call {
    int count;
    std::string records;  // BytesOf the snapshot's eight records
    std::vector<int32_t> rollSpeeds;
    std::vector<int32_t> brightness;
    std::vector<int32_t> pictureCounts;
  };

  ApplyWorker::PlayerStarter Starter() {
    return [this](const PlaybackSnapshot& snapshot, const VoiceSource&) {
      Call call{snapshot.count,
                BytesOf(snapshot.records.data(), kMaxMessages),
                {snapshot.rollSpeeds.begin(), snapshot.rollSpeeds.end()},
                {},
                {}};
      for (int i = 0; i < snapshot.count; ++i) {
        call.brightness.push_back(snapshot.records[i].brightness);
        call.pictureCounts.push_back(snapshot.records[i].pictureCount);
      }
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.push_back(call);
      changed_.notify_all();
    };
  }

  bool WaitForCalls(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kGenerous, [&] { return calls_.size() >= n; });
  }

  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
};

// Holds the first message it is asked to show until Release, as a user who does not answer.
class HoldingPrompt : public UserPrompt {
 public:
  PromptAnswer Ask(const PromptRequest& request) override {
    std::unique_lock<std::mutex> lock(mutex_);
    texts_.push_back(request.text);
    changed_.notify_all();
    if (texts_.size() == 1) changed_.wait(lock, [&] { return released_; });
    return PromptAnswer::Ok;
  }
  bool WaitForRequests(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kGenerous, [&] { return texts_.size() >= n; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> texts_;
  bool released_ = false;
};

// Waits until the worker reports no run; false when that takes longer than a hang would.
bool WaitForIdle(const ApplyWorker& worker) {
  const auto deadline = std::chrono::steady_clock::now() + kGenerous;
  while (worker.IsApplying()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

IniFile Settings(const testing::TempProgramFolder& folder) {
  IniFile ini;
  ini.Parse(folder.Read("LED.ini"));
  return ini;
}

const char* const kTuning =
    "[VellumorInformation]\nLowBrightness=-3\nMiddleBrightness=40\nHighBrightness=90\n";

TEST(ApplyWorker, WritesBrightnessCodesResetsPictureCountsSavesAndStartsThePlayer) {
  testing::StoreFixture f(kTuning);
  MessageStore& s = *f.store;
  ApplyWorker w(s, nullptr);
  RecordingStarter starter;
  w.SetPlayerStarter(starter.Starter());
  f.folder.Write("outside/p.bmp", "p");
  s.AddMessage(MessageType::TEXT);
  s.AddMessage(MessageType::BITMAP);
  s.WriteText(2, RecordText::PictureFile, 1, (f.folder / "outside/p.bmp").string());
  MessageRecord left = s.Records()[1];
  left.pictureCount = 7;  // as left by an earlier save
  s.SetRecord(2, left);
  s.CycleBrightness();  // middle: code 40

  w.Apply();
  ASSERT_TRUE(starter.WaitForCalls(1));
  ASSERT_TRUE(WaitForIdle(w));
  const auto calls = starter.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].count, 2);
  EXPECT_EQ(calls[0].records, BytesOf(s.Records(), kMaxMessages));
  EXPECT_EQ(calls[0].rollSpeeds,
            std::vector<int32_t>(std::begin(s.RollSpeeds()), std::end(s.RollSpeeds())));
  EXPECT_EQ(calls[0].brightness, (std::vector<int32_t>{40, 40}));
  EXPECT_EQ(calls[0].pictureCounts, (std::vector<int32_t>{0, 1}));  // numbered afresh by the save
  EXPECT_EQ(Settings(f.folder).Get("MessageInformation", "MessageBrightness"), "40");

  s.CycleBrightness();  // high
  s.CycleBrightness();  // low: a negative code keeps its sign
  w.Apply();
  ASSERT_TRUE(starter.WaitForCalls(2));
  EXPECT_EQ(starter.Calls()[1].brightness, (std::vector<int32_t>{-3, -3}));
  ASSERT_TRUE(WaitForIdle(w));
  EXPECT_EQ(Settings(f.folder).Get("MessageInformation", "MessageBrightness"), "-3");
}

TEST(ApplyWorker, NoMessagesSavesAllRowsAsNoneAndStartsWithCountZero) {
  testing::StoreFixture f;
  ApplyWorker w(*f.store, nullptr);
  RecordingStarter starter;
  w.SetPlayerStarter(starter.Starter());
  w.Apply();
  ASSERT_TRUE(starter.WaitForCalls(1));
  EXPECT_EQ(starter.Calls()[0].count, 0);
  ASSERT_TRUE(WaitForIdle(w));
  const IniFile ini = Settings(f.folder);
  EXPECT_EQ(ini.Get("MessageInformation", "MessageTotalNumber"), "0");
  for (int n = 1; n <= 8; ++n)
    EXPECT_EQ(ini.Get("MessageInformation", "MessageType" + std::to_string(n)), "NONE");
}

// A failed save never leaves a board dark that has messages. When nothing plays, a refused save
// (the staging folder in the way) plays the messages as they are, the BITMAP ones without
// usable pictures; a failed write plays what LED.ini and Resource still hold. When something
// plays, it goes on.
TEST(ApplyWorker, AFailedSaveStartsThePlayerOnlyWhenNothingPlays) {
  struct Case {
    const char* name;
    bool refused;  // TempResource in the way, or LED.ini that cannot be written
    bool playing;
  };
  for (const Case& c :
       {Case{"refused", true, false}, Case{"not written", false, false},
        Case{"refused, playing", true, true}, Case{"not written, playing", false, true}}) {
    SCOPED_TRACE(c.name);
    testing::StoreFixture f;
    ApplyWorker w(*f.store, nullptr);
    RecordingStarter starter;
    w.SetPlayerStarter(starter.Starter());
    w.SetPlayingProbe([&c] { return c.playing; });
    f.folder.Write("outside/p.bmp", "p");
    f.store->AddMessage(MessageType::TEXT);
    f.store->WriteText(1, RecordText::Content, 0, "saved");
    f.store->AddMessage(MessageType::BITMAP);
    f.store->WriteText(2, RecordText::PictureFile, 1, (f.folder / "outside/p.bmp").string());
    ASSERT_TRUE(f.store->Save());
    const std::string savedIni = f.folder.Read("LED.ini");
    f.store->WriteText(1, RecordText::Content, 0, "edited");
    fs::create_directory(f.folder / (c.refused ? "TempResource" : "LED.ini.new"));

    w.Apply();
    ASSERT_TRUE(WaitForIdle(w));
    EXPECT_EQ(f.folder.Read("LED.ini"), savedIni) << "nothing may be written";
    if (c.playing) {
      EXPECT_TRUE(starter.Calls().empty());
      continue;
    }
    const auto calls = starter.Calls();
    ASSERT_EQ(calls.size(), 1u);
    const auto& call = calls[0];
    ASSERT_EQ(call.count, 2);
    const auto* records = reinterpret_cast<const MessageRecord*>(call.records.data());
    EXPECT_STREQ(records[0].content, c.refused ? "edited" : "saved");
    EXPECT_EQ(call.pictureCounts[1], c.refused ? 0 : 1);
    if (!c.refused) {
      EXPECT_STREQ(records[1].pictures[0].pictureFile, "Resource\\BitmapMessage2_PictureFile1.bmp");
      EXPECT_EQ(records[1].pictures[0].pictureIndex, 1);
    }
  }
}

// The first run waits in a message box; a second Send stops it without waiting for the user, and
// only the second run starts the player. The first run still finishes its save once answered,
// and the second one saves after it (one save at a time).
TEST(ApplyWorker, SecondApplyWhileTheFirstWaitsForTheUser) {
  testing::TempProgramFolder folder;
  HoldingPrompt prompt;
  RecordingStarter starter;
  auto store = std::make_unique<MessageStore>(folder.Str(), ReportTo(&prompt));
  auto worker = std::make_unique<ApplyWorker>(*store, nullptr);
  worker->SetPlayerStarter(starter.Starter());
  store->AddMessage(MessageType::TEXT);
  store->WriteText(1, RecordText::VoiceFile, 0, "missing.wav");

  worker->Apply();
  ASSERT_TRUE(
      prompt.WaitForRequests(1));  // the first run now waits in "Can not open", its save done
  EXPECT_TRUE(worker->IsApplying());

  const auto before = std::chrono::steady_clock::now();
  worker->Apply();
  EXPECT_LT(std::chrono::steady_clock::now() - before, kGenerous);
  EXPECT_TRUE(worker->IsApplying());
  prompt.Release();
  ASSERT_TRUE(starter.WaitForCalls(1));
  ASSERT_TRUE(WaitForIdle(*worker));
  // The second save's warning is the same for the same messages: not shown again.
  EXPECT_EQ(prompt.Texts(), (std::vector<std::string>{"Can not open missing.wav!"}));

  worker.reset();
  EXPECT_EQ(starter.Calls().size(), 1u);
  EXPECT_FALSE(fs::exists(folder / "TempResource"));
  EXPECT_EQ(Settings(folder).Get("MessageInformation", "MessageType1"), "TEXT");
  EXPECT_EQ(Settings(folder).Get("MessageInformation", "MessageType8"), "NONE");
}

TEST(ApplyWorker, StopApplyWithoutARunReturnsAtOnceAndStoppedRunNeverStartsThePlayer) {
  testing::TempProgramFolder folder;
  HoldingPrompt prompt;
  RecordingStarter starter;
  {
    MessageStore store(folder.Str(), ReportTo(&prompt));
    ApplyWorker worker(store, nullptr);
    worker.SetPlayerStarter(starter.Starter());
    worker.StopApply();
    EXPECT_FALSE(worker.IsApplying());
    store.AddMessage(MessageType::TEXT);
    store.WriteText(1, RecordText::VoiceFile, 0, "missing.wav");
    worker.Apply();
    ASSERT_TRUE(prompt.WaitForRequests(1));
    worker.StopApply();
    EXPECT_FALSE(worker.IsApplying());
    prompt.Release();
  }
  EXPECT_TRUE(starter.Calls().empty());
  EXPECT_FALSE(fs::exists(folder / "TempResource"));
  EXPECT_EQ(Settings(folder).Get("MessageInformation", "MessageTotalNumber"), "1");
}

// At exit the worker waits for a run that is still saving, so the run never touches a destroyed
// store; the GUI answers the prompt at shutdown, which here the test does.
TEST(ApplyWorker, DestructorWaitsForARunInsideItsSave) {
  testing::TempProgramFolder folder;
  HoldingPrompt prompt;
  RecordingStarter starter;
  auto store = std::make_unique<MessageStore>(folder.Str(), ReportTo(&prompt));
  auto worker = std::make_unique<ApplyWorker>(*store, nullptr);
  worker->SetPlayerStarter(starter.Starter());
  store->AddMessage(MessageType::TEXT);
  store->WriteText(1, RecordText::VoiceFile, 0, "missing.wav");
  worker->Apply();
  ASSERT_TRUE(prompt.WaitForRequests(1));

  std::atomic<bool> destroyed{false};
  std::thread exiting([&] {
    worker.reset();
    destroyed = true;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(destroyed);
  EXPECT_TRUE(fs::exists(folder / "LED.ini"));  // the save's box comes when the save is done
  prompt.Release();
  exiting.join();
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(starter.Calls().empty());
  EXPECT_EQ(Settings(folder).Get("MessageInformation", "MessageType1"), "TEXT");
  EXPECT_FALSE(fs::exists(folder / "TempResource"));
}

// While the board plays, a run whose save failed leaves it playing what it plays.
TEST(ApplyWorker, DoesNotRestartAPlayingPlayerOnAnUnsavedState) {
  testing::StoreFixture f;
  ApplyWorker w(*f.store, nullptr);
  std::atomic<int> starts{0};
  w.SetPlayerStarter([&](const PlaybackSnapshot&, const VoiceSource&) { ++starts; });
  w.SetPlayingProbe([] { return true; });
  f.store->AddMessage(MessageType::TEXT);
  fs::create_directory(f.folder / "LED.ini.new");
  w.Apply();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (w.IsApplying() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(w.IsApplying());
  EXPECT_EQ(starts.load(), 0);
  EXPECT_EQ(f.prompt.Texts().size(), 1u);

  fs::remove(f.folder / "LED.ini.new");
  w.Apply();
  while (starts.load() == 0 &&
         std::chrono::steady_clock::now() < deadline + std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(starts.load(), 1);
}

// The editor writes and reads record texts while runs save and rewrite the paths; the player
// starter reads under the store lock. Run under ThreadSanitizer this must stay silent.
TEST(ApplyWorker, EditorTextsAgainstRunningSaves) {
  testing::StoreFixture f;
  MessageStore& s = *f.store;
  ApplyWorker w(s, nullptr);
  RecordingStarter starter;
  w.SetPlayerStarter(starter.Starter());
  f.folder.Write("outside/a.wav", "a");
  f.folder.Write("outside/p.bmp", "p");
  s.AddMessage(MessageType::TEXT);
  s.AddMessage(MessageType::BITMAP);
  const std::string sound = (f.folder / "outside/a.wav").string();
  const std::string picture = (f.folder / "outside/p.bmp").string();

  std::atomic<bool> done{false};
  std::thread editor([&] {
    int i = 0;
    while (!done) {
      s.WriteText(1, RecordText::Content, 0, "text " + std::to_string(i++));
      s.WriteText(1, RecordText::VoiceFile, 0, sound);
      s.WriteText(2, RecordText::PictureFile, 1 + i % 12, picture);
      (void)s.ReadText(2, RecordText::PictureFile, 1 + (i + 5) % 12);
      (void)s.ReadText(1, RecordText::VoiceFile);
      std::this_thread::yield();
    }
  });
  for (int run = 0; run < 20; ++run) {
    w.Apply();
    ASSERT_TRUE(WaitForIdle(w));
  }
  done = true;
  editor.join();
  EXPECT_GE(starter.Calls().size(), 1u);
  EXPECT_FALSE(fs::exists(f.folder / "TempResource"));
}

}  // namespace
}  // namespace vellumor

namespace vellumor {
namespace {

// A player start that asks the user something (a picture import message) holds only its own
// run: StopApply and a new Send go on, and the new run's start follows the old one.
TEST(ApplyWorker, StopApplyDoesNotWaitForAPlayerStartThatWaitsForTheUser) {
  testing::StoreFixture f;
  ApplyWorker w(*f.store, nullptr);
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  std::vector<int> starts;
  w.SetPlayerStarter([&](const PlaybackSnapshot& snapshot, const VoiceSource&) {
    std::unique_lock<std::mutex> lock(mutex);
    starts.push_back(snapshot.count);
    changed.notify_all();
    if (starts.size() == 1) changed.wait(lock, [&] { return released; });
  });
  w.Apply();
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, kGenerous, [&] { return !starts.empty(); }));
  }
  const auto before = std::chrono::steady_clock::now();
  f.store->AddMessage(MessageType::TEXT);
  w.Apply();
  EXPECT_LT(std::chrono::steady_clock::now() - before, kGenerous);
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(starts.size(), 1u);  // the second start waits for the first
    released = true;
    changed.notify_all();
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, kGenerous, [&] { return starts.size() == 2; }));
  }
  ASSERT_TRUE(WaitForIdle(w));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(starts, (std::vector<int>{0, 1}));
}

}  // namespace
}  // namespace vellumor

namespace vellumor {
namespace {

// Send with the real Player: the run starts it through SetPlayer, and the board receives
// reports carrying the brightness code of the current level.
TEST(ApplyWorkerWithPlayer, SendMakesTheBoardPlayWithTheCurrentBrightnessCode) {
  SteadyClock clock;
  testing::ReportLog log(&clock);
  auto device = testing::MakeRecordingDevice(log);
  PreviewPanel preview;
  NullVoiceOutput voice;
  testing::TempProgramFolder folder;
  folder.Write("LED.ini", kTuning);
  Player player(*device, preview, voice, clock, folder.Str(), nullptr);
  {
    MessageStore store(folder.Str(), nullptr);
    ApplyWorker worker(store, &player);
    store.AddMessage(MessageType::TEXT);
    store.WriteText(1, RecordText::Content, 0, "Hi");
    store.SetRollDirection(1, 5);  // STABLE
    store.SetRollSpeedStep(1, 8);
    store.CycleBrightness();
    store.CycleBrightness();  // high: code 90
    worker.Apply();
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    while (log.Count() < 8 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
    player.Stop();
  }
  const auto reports = log.Reports();
  ASSERT_GE(reports.size(), 8u);
  for (const auto& report : reports) EXPECT_EQ(report.bytes[1], 90);
}

}  // namespace
}  // namespace vellumor
