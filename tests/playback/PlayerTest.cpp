#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "playback/Player.h"
#include "playback/RecordingBackend.h"
#include "preview/PreviewPanel.h"
#include "support/RecordSnapshot.h"
#include "support/RecordingUserPrompt.h"
#include "support/RecordingVoiceOutput.h"
#include "support/TempProgramFolder.h"

namespace vellumor {
namespace {

using namespace std::chrono_literals;
using testing::RecordingVoiceOutput;
using testing::ReportLog;

long long Ms(Clock::TimePoint t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

MessageRecord TextRecord(const char* text, int direction, int speed, int brightness = 1,
                         const char* voice = "") {
  MessageRecord record{};
  record.type = MessageType::TEXT;
  record.rollDirection = direction;
  record.rollSpeed = speed;
  record.brightness = brightness;
  std::strncpy(record.content, text, kMaxContentLength);
  std::strncpy(record.voiceFile, voice, kMaxPathLength);
  return record;
}

// A player in virtual time over a recording board.
template <typename ClockType>
struct PlayerRig {
  ClockType clock;
  ReportLog log{&clock};
  std::unique_ptr<HidDevice> device = testing::MakeRecordingDevice(log);
  PreviewPanel preview;
  RecordingVoiceOutput voice{&clock};
  testing::TempProgramFolder folder;
  testing::RecordingUserPrompt prompt;
  Player player{*device, preview, voice, clock, folder.Str(), ReportTo(&prompt)};
  MessageRecord records[kMaxMessages] = {};
  int32_t speeds[kMaxMessages] = {800, 700, 600, 500, 400, 300, 200, 100};
  std::mutex storeLock;

  testing::RecordVoices voices{records, storeLock};

  bool Start(int count) {
    return player.Start(testing::SnapshotOf(count, records, speeds, storeLock), &voices);
  }
};

using VirtualRig = PlayerRig<VirtualClock>;
using RealRig = PlayerRig<SteadyClock>;

// Nothing to play: one wait for the stop, no periodic wakeup, and Start and Stop still end it.
TEST(Player, NothingToPlaySleepsUntilStartedOrStopped) {
  for (const int count : {0, 2}) {
    SCOPED_TRACE(count == 0 ? "count 0" : "two rows that do not compile");
    VirtualRig rig;
    rig.records[0] = TextRecord("", RollDirection::LEFT, 100);
    rig.records[1].type = MessageType::BITMAP;
    ASSERT_TRUE(rig.Start(count));  // no horizon: a periodic wait would advance for ever
    ASSERT_TRUE(rig.clock.WaitUntilParked());
    EXPECT_EQ(rig.log.Count(), 0u);
    auto waits = rig.clock.Waits();
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].deadline, Clock::TimePoint::max());
    EXPECT_EQ(Ms(rig.clock.Now()), 0);

    // A Start with something to play ends the idle thread and plays from row 0.
    rig.records[0] = TextRecord("A", RollDirection::LEFT, 100);
    rig.clock.SetHorizon(rig.clock.Now() + 100ms + 250ms);
    ASSERT_TRUE(rig.Start(1));
    ASSERT_TRUE(rig.clock.WaitUntilParked());
    EXPECT_GT(rig.log.Count(), 0u);
    rig.player.Stop();

    // And Stop ends an idle thread at once.
    ASSERT_TRUE(rig.Start(0));
    ASSERT_TRUE(rig.clock.WaitUntilParked());
    const int silences = rig.voice.Silences();
    rig.player.Stop();
    EXPECT_EQ(rig.voice.Silences(), silences + 1);
  }
}

TEST(Player, RowsThatDoNotCompileAreSkipped) {
  VirtualRig rig;
  rig.records[0] = TextRecord("", RollDirection::LEFT, 100);  // empty text
  rig.records[1].type = MessageType::BITMAP;                  // no usable picture
  rig.records[2].type = MessageType::BITMAP;
  rig.records[2].pictureCount = 13;  // more than a message can hold
  rig.records[3].type = 9;           // no such type
  rig.clock.SetHorizon(Clock::TimePoint{} + 500ms);
  ASSERT_TRUE(rig.Start(4));
  ASSERT_TRUE(rig.clock.WaitUntilParked());
  EXPECT_EQ(rig.log.Count(), 0u);
  EXPECT_TRUE(rig.voice.Played().empty());
}

TEST(Player, PlaysEveryRowInOrderThenPausesAndBeginsAgain) {
  VirtualRig rig;
  rig.records[0] =
      TextRecord("A", RollDirection::LEFT, 100, 5, "Resource\\a.wav");  // 27 steps of 100 ms
  rig.records[1] =
      TextRecord("B", RollDirection::STABLE, 100, 9, "Resource\\b.wav");  // 21 steps of 5 ms
  // One pass: 2700 + 105 ms, then the 100 ms pause; park early in the second pass.
  rig.clock.SetHorizon(Clock::TimePoint{} + 2905ms + 150ms);
  ASSERT_TRUE(rig.Start(2));
  ASSERT_TRUE(rig.clock.WaitUntilParked());
  const auto reports = rig.log.Reports();
  ASSERT_EQ(reports.size(), 4u * (27 + 21 + 2));
  for (size_t i = 0; i < reports.size(); ++i) {
    const size_t frame = i / 4;
    EXPECT_EQ(reports[i].bytes[1], frame < 27 || frame >= 48 ? 5 : 9) << i;
  }
  EXPECT_EQ(Ms(reports[27 * 4].time), 2700);
  EXPECT_EQ(Ms(reports[48 * 4].time), 2905);  // after the pause
  const std::string folder = rig.folder.Str();
  EXPECT_EQ(rig.voice.Played(),
            (std::vector<std::string>{folder + "/Resource/a.wav", folder + "/Resource/b.wav",
                                      folder + "/Resource/a.wav"}));
}

TEST(Player, StartWhilePlayingStopsSilencesAndRestartsFromRowZero) {
  VirtualRig rig;
  rig.records[0] = TextRecord("A", RollDirection::LEFT, 100, 5, "Resource\\a.wav");
  rig.records[1] = TextRecord("B", RollDirection::STABLE, 100, 9, "Resource\\b.wav");
  rig.clock.SetHorizon(Clock::TimePoint{} + 2750ms);  // parks inside row 1
  ASSERT_TRUE(rig.Start(2));
  ASSERT_TRUE(rig.clock.WaitUntilParked());
  const size_t before = rig.log.Count();
  ASSERT_EQ(rig.log.Reports().back().bytes[1], 9);
  const Clock::TimePoint stopAt = rig.clock.Now();

  rig.clock.SetHorizon(stopAt + 100ms + 250ms);
  ASSERT_TRUE(rig.Start(2));
  ASSERT_TRUE(rig.clock.WaitUntilParked());
  const auto reports = rig.log.Reports();
  ASSERT_GT(reports.size(), before);
  EXPECT_EQ(reports[before].bytes[1], 5);                 // row 0, from its first step
  EXPECT_EQ(Ms(reports[before].time), Ms(stopAt) + 100);  // after the pause that follows a stop

  const auto events = rig.voice.Events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_FALSE(events[1].silence);  // b.wav playing when the new start came
  EXPECT_TRUE(events[2].silence);
  EXPECT_EQ(Ms(events[2].time), Ms(stopAt));
  EXPECT_EQ(events[3].path, rig.folder.Str() + "/Resource/a.wav");
}

TEST(Player, StopWhenIdleDoesNothing) {
  VirtualRig rig;
  rig.player.Stop();
  EXPECT_EQ(rig.voice.Silences(), 0);
  EXPECT_EQ(rig.clock.WaitCount(), 0u);

  rig.clock.SetHorizon(Clock::TimePoint{});
  ASSERT_TRUE(rig.Start(0));
  ASSERT_TRUE(rig.clock.WaitUntilParked());
  rig.player.Stop();
  EXPECT_EQ(rig.voice.Silences(), 1);
  EXPECT_TRUE(rig.clock.Waits().back().sleep);
  const size_t waits = rig.clock.WaitCount();
  rig.player.Stop();  // stopped already
  EXPECT_EQ(rig.voice.Silences(), 1);
  EXPECT_EQ(rig.clock.WaitCount(), waits);
}

TEST(Player, NoReportFollowsWhenStopReturnsAndALongWaitIsCutShort) {
  RealRig rig;
  rig.records[0] = TextRecord("AB", RollDirection::LEFT, 800);
  ASSERT_TRUE(rig.Start(1));
  while (rig.log.Count() < 4) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(20ms);  // well inside the 800 ms wait of the first step
  const auto before = std::chrono::steady_clock::now();
  rig.player.Stop();
  const auto took = std::chrono::steady_clock::now() - before;
  const size_t count = rig.log.Count();
  EXPECT_EQ(count, 4u);
  EXPECT_LT(took, 700ms);  // only a hang, or waiting out the step, takes this long
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(rig.log.Count(), count);
}

// Holds every question until released, as a user who has not answered yet.
class HeldPrompt : public UserPrompt {
 public:
  PromptAnswer Ask(const PromptRequest&) override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++asked_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
    return PromptAnswer::Ok;
  }
  bool WaitAsked() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return asked_ > 0; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int asked_ = 0;
  bool released_ = false;
};

// The problems of a compilation are handed over once every message is compiled: by the Start
// itself when it compiled them all (a single message), else by the compilation behind the
// first message, which already plays. Either way a Stop never waits for the user's answer and
// nothing plays after it; a Start still compiling when the Stop came plays nothing at all.
TEST(Player, StopWhileAStartWaitsForTheUserReturnsAndThatStartPlaysNothing) {
  struct Case {
    const char* name;
    int count;    // the bad picture is the last message
    int started;  // what Start returned
  } cases[] = {{"the one message is the bad picture", 1, 0},
               {"the bad picture is compiled behind a text that plays", 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SteadyClock clock;
    ReportLog log{&clock};
    std::unique_ptr<HidDevice> device = testing::MakeRecordingDevice(log);
    PreviewPanel preview;
    RecordingVoiceOutput voice{&clock};
    testing::TempProgramFolder folder;
    folder.Write("Resource/bad.bmp", "not a picture at all, but long enough to be read");
    HeldPrompt prompt;
    Player player{*device, preview, voice, clock, folder.Str(), ReportTo(&prompt)};

    MessageRecord records[kMaxMessages] = {};
    MessageRecord& bitmap = records[c.count - 1];
    if (c.count == 2) records[0] = TextRecord("AB", RollDirection::LEFT, 100);
    bitmap.type = MessageType::BITMAP;
    bitmap.rollDirection = RollDirection::STABLE;
    bitmap.rollSpeed = 100;
    bitmap.pictureCount = 1;
    bitmap.pictures[0].pictureIndex = 1;
    std::strcpy(bitmap.pictures[0].pictureFile, "Resource\\bad.bmp");
    const int32_t speeds[kMaxMessages] = {800, 700, 600, 500, 400, 300, 200, 100};
    std::mutex storeLock;
    std::atomic<int> started{-1};
    const testing::RecordVoices voices(records, storeLock);
    std::thread apply([&] {
      started =
          player.Start(testing::SnapshotOf(c.count, records, speeds, storeLock), &voices) ? 1 : 0;
    });
    ASSERT_TRUE(prompt.WaitAsked());

    // The board goes away while the question is up: the stop must not wait for the user.
    std::atomic<bool> stopped{false};
    std::thread monitor([&] {
      player.Stop();
      stopped = true;
    });
    for (int i = 0; i < 500 && !stopped; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(stopped) << "Stop waited for the user's answer";

    prompt.Release();
    monitor.join();
    apply.join();
    EXPECT_EQ(started, c.started);
    const size_t reports = log.Count();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(log.Count(), reports);  // nothing plays after the stop
  }
}

class PlayVoicePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.records[0] =
        TextRecord("", RollDirection::LEFT, 100);  // not compiled: the thread only waits
    rig_.records[0].type = MessageType::TEXT;
    rig_.clock.SetHorizon(Clock::TimePoint{});
    ASSERT_TRUE(rig_.Start(1));
    ASSERT_TRUE(rig_.clock.WaitUntilParked());
  }

  std::vector<std::string> PlayWith(const std::string& stored, int voiceNumber = 0) {
    {
      std::lock_guard<std::mutex> lock(rig_.storeLock);
      char* field = voiceNumber >= 1 && voiceNumber <= 12
                        ? rig_.records[0].pictures[voiceNumber - 1].voiceFile
                        : rig_.records[0].voiceFile;
      std::memset(field, 0, kPathSize);
      std::memcpy(field, stored.data(), std::min<size_t>(stored.size(), kMaxPathLength));
    }
    rig_.voice.Clear();
    rig_.player.PlayVoice(0, voiceNumber);
    return rig_.voice.Played();
  }

  VirtualRig rig_;
};

TEST_F(PlayVoicePaths, ExtensionAndMediaPathRules) {
  const std::string folder = rig_.folder.Str();
  const std::string longName(kMaxPathLength - 4 - 9, 'n');  // "Resource\" + name + ".wav" = 259
  struct Case {
    const char* name;
    std::string stored;
    std::vector<std::string> played;
  } cases[] = {
      {"WAV in capitals, relative under Resource",
       "Resource\\Voice.WAV",
       {folder + "/Resource/Voice.WAV"}},
      {"absolute with a drive letter", "C:\\sounds\\x.wav", {"C:/sounds/x.wav"}},
      {"POSIX absolute", "/usr/share/sounds/x.wav", {"/usr/share/sounds/x.wav"}},
      {".mp3 never", "Resource\\tune.mp3", {}},
      {"no dot passes as WAV", "Resource\\voice", {folder + "/Resource/voice"}},
      {"a dot in a folder name only", "Resource\\v1.0\\voice", {folder + "/Resource/v1.0/voice"}},
      {".wave is not .wav", "Resource\\x.wave", {}},
      {"empty", "", {}},
      {"absolute 259 characters",
       "/" + std::string(kMaxPathLength - 5, 'a') + ".wav",
       {"/" + std::string(kMaxPathLength - 5, 'a') + ".wav"}},
      {"relative, too long once the folder is in front", "Resource\\" + longName + ".wav", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlayWith(c.stored), c.played);
  }
}

TEST_F(PlayVoicePaths, VoiceNumbersAndMute) {
  const std::string folder = rig_.folder.Str();
  EXPECT_EQ(PlayWith("Resource\\p1.wav", 1), std::vector<std::string>{folder + "/Resource/p1.wav"});
  EXPECT_EQ(PlayWith("Resource\\p12.wav", 12),
            std::vector<std::string>{folder + "/Resource/p12.wav"});
  rig_.voice.Clear();
  rig_.player.PlayVoice(0, 13);
  rig_.player.PlayVoice(0, -1);
  rig_.player.PlayVoice(1, 0);  // beyond the rows started
  EXPECT_TRUE(rig_.voice.Played().empty());

  rig_.player.SetMuteSound(true);
  EXPECT_TRUE(PlayWith("Resource\\a.wav").empty());
  rig_.player.SetMuteSound(false);
  EXPECT_EQ(PlayWith("Resource\\a.wav").size(), 1u);
}

TEST(Player, MutedPlaybackRunsTheEffectsUnchanged) {
  VirtualRig rig;
  rig.records[0] = TextRecord("A", RollDirection::LEFT, 100, 1, "Resource\\a.wav");
  rig.clock.SetHorizon(Clock::TimePoint{} + 2600ms);
  rig.player.SetMuteSound(true);
  ASSERT_TRUE(rig.Start(1));
  ASSERT_TRUE(rig.clock.WaitUntilParked());
  rig.player.SetMuteSound(false);
  EXPECT_TRUE(rig.voice.Played().empty());
  EXPECT_EQ(rig.log.Count(), 4u * 27);
}

TEST(Player, VoicePathIsReadFromTheLiveRecordAtEachCue) {
  VirtualRig rig;
  rig.records[0] = TextRecord("A", RollDirection::LEFT, 100, 1, "Resource\\old.wav");
  rig.clock.SetHorizon(Clock::TimePoint{} + 2900ms);  // one pass and its pause
  ASSERT_TRUE(rig.Start(1));
  ASSERT_TRUE(rig.clock.WaitUntilParked());
  {
    std::lock_guard<std::mutex> lock(rig.storeLock);
    std::strcpy(rig.records[0].voiceFile, "Resource\\new.wav");
  }
  // The next cue of the running playback (asked for directly: the thread is parked) plays it.
  rig.player.PlayVoice(0, 0);
  EXPECT_EQ(rig.voice.Played().back(), rig.folder.Str() + "/Resource/new.wav");
}

TEST(Player, CompilesWithThePlayersFontAndTheRecordsBrightness) {
  VirtualRig rig;
  const unsigned int all[5] = {0xFE, 0xFE, 0xFE, 0xFE, 0xFE};
  rig.player.Font().SetGlyph('A', all);
  rig.records[0] =
      TextRecord("A", RollDirection::STABLE, 800, 0x102);  // the low byte goes on the wire
  rig.clock.SetHorizon(Clock::TimePoint{} + 21 * 47ms);
  ASSERT_TRUE(rig.Start(1));
  ASSERT_TRUE(rig.clock.WaitUntilParked());
  const auto reports = rig.log.Reports();
  ASSERT_EQ(reports.size(), 4u * 21);
  EXPECT_EQ(Ms(reports[4].time), 47);  // STABLE at the first speed: 1000 / 1 / 21 ms a step
  const auto frames = testing::DecodeFrames(reports);
  EXPECT_EQ(frames[0].LitCount(), 35);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(frames[0].lit[x][6], 1);
  for (const auto& r : reports) EXPECT_EQ(r.bytes[1], 2);
}

}  // namespace
}  // namespace vellumor
