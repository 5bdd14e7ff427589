#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <thread>

#include "playback/EffectTestSupport.h"
#include "playback/Notification.h"
#include "playback/NotificationBuild.h"
#include "playback/Player.h"
#include "playback/RecordingBackend.h"
#include "preview/PreviewPanel.h"
#include "support/RecordingVoiceOutput.h"
#include "support/TempProgramFolder.h"

namespace vellumor {
namespace {

using namespace std::chrono_literals;

struct Spec {
  const char* name;
  QueuePolicy policy = QueuePolicy::Stack;
  const char* key = "";
  int priority = 0;
};

std::unique_ptr<Notification> Make(const Spec& spec, CompiledMessage compiled = {}) {
  auto n = std::make_unique<Notification>();
  n->summary = spec.name;
  n->policy = spec.policy;
  n->key = spec.key;
  n->priority = spec.priority;
  n->compiled = std::move(compiled);
  return n;
}

// The names in the order the player would take them.
// Waits (really, at most 20 s) until `done` holds: a parked player wakes on its own schedule.
template <typename Done>
bool WaitFor(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

std::vector<std::string> Drain(NotificationQueue& queue) {
  std::vector<std::string> order;
  while (auto n = queue.BeginNext({})) {
    order.push_back(n->summary);
    queue.Finish(n, false);
  }
  return order;
}

TEST(NotificationQueue, EachPolicyKeepsTheOrderItPromises) {
  const QueuePolicy S = QueuePolicy::Stack, R = QueuePolicy::Replace, K = QueuePolicy::Key;
  struct Case {
    const char* what;
    std::vector<Spec> pushes;
    std::vector<std::string> order;
    std::vector<std::string> dropped;
  };
  const Case cases[] = {
      {"stack: first come, first shown", {{"a"}, {"b"}, {"c"}}, {"a", "b", "c"}, {}},
      {"priority goes ahead of lower ones, equals keep their order",
       {{"a", S, "", 0}, {"b", S, "", 5}, {"c", S, "", 0}, {"d", S, "", 5}, {"e", S, "", 9}},
       {"e", "b", "d", "a", "c"},
       {}},
      {"replace drops every one waiting", {{"a"}, {"b"}, {"r", R}, {"c"}}, {"r", "c"}, {"a", "b"}},
      {"a key replaces the one waiting with it, in its place",
       {{"a", K, "k"}, {"b"}, {"c", K, "k"}, {"d", K, "other"}},
       {"c", "b", "d"},
       {"a"}},
      {"a key with nothing to replace stacks", {{"a"}, {"b", K, "k"}}, {"a", "b"}, {}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    NotificationQueue queue;
    std::map<uint64_t, std::string> names;
    std::vector<std::string> dropped;
    queue.SetListener([&](const QueueChange& change) {
      if (change.kind == QueueChange::Dropped) dropped.push_back(names[change.id]);
    });
    for (const auto& spec : tc.pushes) {
      auto n = Make(spec);
      const uint64_t id = queue.Push(std::move(n));
      ASSERT_NE(id, 0u);
      names[id] = spec.name;
    }
    EXPECT_EQ(Drain(queue), tc.order);
    EXPECT_EQ(dropped, tc.dropped);
  }
}

TEST(NotificationQueue, AKeyReplacesTheOneShowingAndDismissEndsWhatItNames) {
  NotificationQueue queue;
  int interruptions = 0;
  queue.SetInterrupt([&] { ++interruptions; });
  queue.Push(Make({"build 1", QueuePolicy::Key, "build"}));
  auto showing = queue.BeginNext({});
  queue.Push(Make({"other"}));
  EXPECT_EQ(interruptions, 0) << "a stacked notification waits for the one showing";
  EXPECT_FALSE(queue.Cancelled(showing->id));
  queue.Push(Make({"build 2", QueuePolicy::Key, "build"}));
  EXPECT_EQ(interruptions, 1);
  EXPECT_TRUE(queue.Cancelled(showing->id));
  queue.Finish(showing, false);
  EXPECT_EQ(Drain(queue), (std::vector<std::string>{"build 2", "other"}));

  queue.Push(Make({"a", QueuePolicy::Key, "x"}));
  queue.Push(Make({"b", QueuePolicy::Key, "y"}));
  queue.Push(Make({"c", QueuePolicy::Key, "x", 1}));  // replaces "a" where it waits
  showing = queue.BeginNext({});
  EXPECT_EQ(showing->summary, "c");
  EXPECT_EQ(queue.Dismiss(false, "y"), 1);  // only those with the key: "b" waiting
  EXPECT_FALSE(queue.Cancelled(showing->id));
  EXPECT_EQ(queue.Dismiss(false, ""), 1);  // the one showing
  EXPECT_TRUE(queue.Cancelled(showing->id));
  queue.Finish(showing, false);
  queue.Push(Make({"d"}));
  queue.Push(Make({"e"}));
  EXPECT_EQ(queue.Dismiss(true, ""), 2);
  EXPECT_EQ(queue.Waiting(), 0u);
}

TEST(NotificationQueue, AFullQueueRefusesAStackedNotificationAndChangesNothing) {
  NotificationQueue queue;
  for (size_t i = 0; i < NotificationQueue::kMaxWaiting; ++i)
    ASSERT_NE(queue.Push(Make({"n"})), 0u);
  EXPECT_EQ(queue.Push(Make({"one too many"})), 0u);
  EXPECT_EQ(queue.Waiting(), NotificationQueue::kMaxWaiting);
  EXPECT_NE(queue.Push(Make({"r", QueuePolicy::Replace})), 0u) << "a replace makes room";
  EXPECT_EQ(queue.Waiting(), 1u);
}

// A player over a recording board in virtual time, with a queue and a font whose "A" is lit.
struct OverlayRig {
  VirtualClock clock;
  testing::ReportLog log{&clock};
  std::unique_ptr<HidDevice> device = testing::MakeRecordingDevice(log);
  PreviewPanel preview;
  testing::RecordingVoiceOutput voice{&clock};
  testing::TempProgramFolder folder;
  Player player{*device, preview, voice, clock, folder.Str(), nullptr};
  NotificationQueue queue;
  MessageRecord records[kMaxMessages] = {};
  int32_t speeds[kMaxMessages] = {800, 700, 600, 500, 400, 300, 200, 100};
  std::vector<Player::Showing> showings;
  std::mutex showingsLock;

  OverlayRig() {
    const unsigned int lit[5] = {0xFE, 0xFE, 0xFE, 0xFE, 0xFE};
    player.Font().SetGlyph('A', lit);
    player.SetNotifications(&queue);
    player.SetShowingListener([this](const Player::Showing& s) {
      std::lock_guard<std::mutex> lock(showingsLock);
      showings.push_back(s);
    });
    records[0].type = MessageType::TEXT;
    records[0].rollDirection = RollDirection::LEFT;
    records[0].rollSpeed = 100;
    records[0].brightness = 5;
    std::strcpy(records[0].content, "A");
  }
  ~OverlayRig() { player.Stop(); }

  // Frames as the four reports that carry them, with the brightness byte of each.
  struct Frame {
    std::vector<uint8_t> bytes;
    int brightness;
    long long ms;
  };
  std::vector<Frame> Frames() const {
    const auto reports = log.Reports();
    std::vector<Frame> frames;
    for (size_t i = 0; i + 3 < reports.size(); i += 4) {
      Frame f{
          {},
          reports[i].bytes[1],
          std::chrono::duration_cast<std::chrono::milliseconds>(reports[i].time.time_since_epoch())
              .count()};
      for (size_t k = i; k < i + 4; ++k)
        f.bytes.insert(f.bytes.end(), reports[k].bytes.begin(), reports[k].bytes.end());
      frames.push_back(std::move(f));
    }
    return frames;
  }
  // A still notification's frame goes out at its first step and then every 100 ms, not at each
  // step: a pass of 21 steps of 10 ms sends it at 0, 100 and 200 ms.
  static constexpr size_t kHeldPass = 3;
  std::unique_ptr<Notification> Stable(int repeat = 1, int durationMs = 0) {
    auto n = Make({"n"}, testing::MakeBitmap(1, RollDirection::STABLE,
                                             10));  // 21 steps of 10 ms, brightness 2
    n->repeat = repeat;
    n->durationMs = durationMs;
    return n;
  }
};

TEST(NotificationOverlay, InterruptsTheMessageAtItsNextStepAndTheMessageResumesAtItsStart) {
  OverlayRig rig;
  rig.clock.SetHorizon(Clock::TimePoint{} + 350ms);  // inside step 3 of the message's 27
  PlaybackSnapshot snapshot;
  snapshot.count = 1;
  snapshot.records[0] = rig.records[0];
  std::copy(std::begin(rig.speeds), std::end(rig.speeds), snapshot.rollSpeeds.begin());
  ASSERT_TRUE(rig.player.Start(snapshot, nullptr));
  ASSERT_TRUE(rig.clock.WaitUntilParked());
  ASSERT_EQ(rig.Frames().size(), 4u);

  rig.clock.SetHorizon(Clock::TimePoint{} + 300ms + 210ms + 750ms);
  rig.queue.Push(rig.Stable());
  ASSERT_TRUE(WaitFor([&] { return rig.log.Count() > 16; }));  // woken
  ASSERT_TRUE(rig.clock.WaitUntilParked());
  const auto frames = rig.Frames();
  constexpr size_t kResumed = 4 + OverlayRig::kHeldPass;
  ASSERT_GE(frames.size(), kResumed + 4);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(frames[i].brightness, 5) << i;
  for (size_t i = 4; i < kResumed; ++i) {
    EXPECT_EQ(frames[i].brightness, 2) << "notification frame " << i - 4;
    EXPECT_EQ(frames[i].ms, 300 + 100 * static_cast<long long>(i - 4)) << i;
  }
  EXPECT_EQ(frames[4].ms, 300) << "the notification takes the step that was to come";
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(frames[kResumed + i].bytes, frames[i].bytes)
        << "the message starts again: its step " << i;
  }
  for (size_t i = kResumed; i < frames.size(); ++i) EXPECT_EQ(frames[i].brightness, 5) << i;
  EXPECT_NE(frames[3].bytes, frames[0].bytes) << "the message had moved on before the interruption";
  EXPECT_EQ(frames[kResumed].ms, 510) << "after the notification's 21 steps of 10 ms";
  EXPECT_EQ(frames[kResumed + 1].ms, 610);
  std::lock_guard<std::mutex> lock(rig.showingsLock);
  ASSERT_GE(rig.showings.size(), 3u);
  EXPECT_EQ(rig.showings[0].kind, Player::Showing::Message);
  EXPECT_EQ(rig.showings[1].kind, Player::Showing::Notification);
  EXPECT_EQ(rig.showings[2].kind, Player::Showing::Message);
  EXPECT_EQ(rig.showings[2].row, 1);
}

// With the monitor's tick sending the held frame again, the player sends it once and sleeps
// until the notification's end, which keeps its time; what the tick sends is the board's
// reports of that frame, and nothing once the notification is over.
TEST(NotificationOverlay, AHeldFrameRefreshedByTheTickIsWaitedForInOneAndEndsOnTime) {
  // Parked inside the notification (at 450 ms of its 300..510), or let run to 620 ms.
  for (const auto horizon : {450ms, 620ms}) {
    SCOPED_TRACE("until " + std::to_string(horizon.count()) + " ms");
    OverlayRig rig;
    rig.player.RefreshHeldOnTicks(true);
    EXPECT_FALSE(rig.player.RefreshHeld()) << "nothing held before anything plays";
    rig.clock.SetHorizon(Clock::TimePoint{} + 350ms);
    PlaybackSnapshot snapshot;
    snapshot.count = 1;
    snapshot.records[0] = rig.records[0];
    std::copy(std::begin(rig.speeds), std::end(rig.speeds), snapshot.rollSpeeds.begin());
    ASSERT_TRUE(rig.player.Start(snapshot, nullptr));
    ASSERT_TRUE(rig.clock.WaitUntilParked());
    ASSERT_EQ(rig.Frames().size(), 4u);
    const size_t waitsBefore = rig.clock.WaitCount();
    rig.clock.SetHorizon(Clock::TimePoint{} + horizon);
    rig.queue.Push(rig.Stable());
    const size_t expected = horizon == 450ms ? 5 : 7;
    ASSERT_TRUE(WaitFor([&] { return rig.Frames().size() == expected; }));
    ASSERT_TRUE(rig.clock.WaitUntilParked());
    auto frames = rig.Frames();
    ASSERT_EQ(frames.size(), expected);
    EXPECT_EQ(frames[4].ms, 300);
    EXPECT_EQ(frames[4].brightness, 2);
    const auto waits = rig.clock.Waits();
    ASSERT_GT(waits.size(), waitsBefore);
    EXPECT_EQ(waits[waitsBefore].deadline.time_since_epoch(), 510ms)
        << "one wait for the notification's 21 steps of 10 ms";
    if (horizon == 450ms) {
      ASSERT_TRUE(rig.player.RefreshHeld());
      frames = rig.Frames();
      ASSERT_EQ(frames.size(), 6u);
      EXPECT_EQ(frames[5].bytes, frames[4].bytes) << "the held frame again";
      continue;
    }
    EXPECT_EQ(frames[5].ms, 510) << "the message comes back when the notification's steps end";
    EXPECT_EQ(frames[5].bytes, frames[0].bytes);
    EXPECT_EQ(frames[6].ms, 610);
    EXPECT_FALSE(rig.player.RefreshHeld()) << "nothing is held once the notification is over";
    EXPECT_EQ(rig.Frames().size(), frames.size());
  }
}

TEST(NotificationOverlay, RepeatAndDurationDecideHowLongItStays) {
  struct Case {
    int repeat, durationMs;
    size_t frames;  // sent every 100 ms of its passes of 210 ms, and at the first step
  };
  for (const Case tc : {Case{1, 0, 3}, Case{3, 0, 7}, Case{1, 500, 7}, Case{1, 100, 3}}) {
    SCOPED_TRACE("repeat " + std::to_string(tc.repeat) + ", duration " +
                 std::to_string(tc.durationMs));
    OverlayRig rig;
    rig.clock.SetHorizon(Clock::TimePoint{} + 5s);
    rig.queue.Push(rig.Stable(tc.repeat, tc.durationMs));
    rig.player.WakeForNotifications();  // no messages: a thread for the notification alone
    ASSERT_TRUE(rig.clock.WaitUntilParked());
    EXPECT_EQ(rig.Frames().size(), tc.frames);
    EXPECT_EQ(rig.queue.Waiting(), 0u);
    EXPECT_FALSE(rig.queue.Current().has_value());
    EXPECT_FALSE(rig.player.Playing()) << "a notification alone is not playback";
  }
}

TEST(NotificationOverlay, DismissEndsItAtTheNextStepAndAStopPutsItBackAtTheHead) {
  OverlayRig rig;
  rig.clock.SetHorizon(Clock::TimePoint{} + 55ms);  // inside step 5 of the first pass
  rig.queue.Push(rig.Stable(10));
  rig.player.WakeForNotifications();
  ASSERT_TRUE(rig.clock.WaitUntilParked());
  EXPECT_EQ(rig.Frames().size(), 1u) << "a still picture is sent once in its first 100 ms";
  rig.clock.SetHorizon(Clock::TimePoint{} + 2s);
  EXPECT_EQ(rig.queue.Dismiss(false, ""), 1);
  ASSERT_TRUE(WaitFor([&] { return !rig.queue.Current().has_value(); }));
  EXPECT_EQ(rig.Frames().size(), 1u) << "nothing more of it is sent";

  ASSERT_TRUE(rig.clock.WaitUntilParked());
  rig.clock.SetHorizon(rig.clock.Now() + 35ms);
  rig.queue.Push(rig.Stable());
  ASSERT_TRUE(WaitFor([&] { return rig.log.Count() >= 4 * 2; }));
  ASSERT_TRUE(rig.clock.WaitUntilParked());
  const size_t before = rig.Frames().size();
  rig.player.Stop();
  EXPECT_EQ(rig.queue.Waiting(), 1u) << "cut short by a stop, it waits again";
  rig.clock.ClearHorizon();
  rig.clock.SetHorizon(rig.clock.Now() + 1s);
  rig.player.WakeForNotifications();
  ASSERT_TRUE(WaitFor([&] { return rig.log.Count() >= 4 * (before + OverlayRig::kHeldPass); }));
  ASSERT_TRUE(rig.clock.WaitUntilParked());
  EXPECT_EQ(rig.Frames().size(), before + OverlayRig::kHeldPass) << "and plays whole the next time";
}

// With no messages the thread that shows the notifications then sleeps without a timer, and the
// next notification wakes it.
TEST(NotificationOverlay, WithoutMessagesTheThreadSleepsUntilTheNextNotification) {
  OverlayRig rig;  // no horizon: a periodic wait would run through virtual time for ever
  rig.queue.Push(rig.Stable());
  rig.player.WakeForNotifications();
  ASSERT_TRUE(rig.clock.WaitUntilParked());
  EXPECT_EQ(rig.Frames().size(), OverlayRig::kHeldPass);
  const auto waits = rig.clock.Waits();
  ASSERT_FALSE(waits.empty());
  EXPECT_EQ(waits.back().deadline, Clock::TimePoint::max());
  const auto parkedAt = rig.clock.Now();

  rig.queue.Push(rig.Stable());
  ASSERT_TRUE(WaitFor([&] { return rig.Frames().size() == 2 * OverlayRig::kHeldPass; }));
  ASSERT_TRUE(
      WaitFor([&] { return rig.clock.Waits().back().deadline == Clock::TimePoint::max(); }));
  EXPECT_EQ(
      rig.Frames()[OverlayRig::kHeldPass].ms,
      std::chrono::duration_cast<std::chrono::milliseconds>(parkedAt.time_since_epoch()).count());
}

}  // namespace
}  // namespace vellumor

namespace vellumor {
namespace {

// What a way in hands on is built as the player shows it: a text with the LED font, pictures
// read from their files; a picture that cannot be read refuses the notification with why.
TEST(BuildNotification, TextAndPicturesCompileAndAnUnreadablePictureSaysWhy) {
  testing::TempProgramFolder folder;
  LedFont font;
  font.Load(std::string(VELLUMOR_SOURCE_DATA) + "/VellumorFont.txt");
  const std::array<int32_t, kRollSpeedSteps> speeds{800, 700, 600, 500, 400, 300, 200, 100};

  NotificationContent text;
  text.text = "Hi";
  text.speed = 8;
  text.brightness = 40;
  Notification shown;
  EXPECT_EQ(BuildNotification(shown, text, font, speeds, folder.Str()), "");
  EXPECT_EQ(shown.compiled.type, MessageType::TEXT);
  EXPECT_EQ(shown.summary, "Hi");
  EXPECT_EQ(shown.record, nullptr);

  NotificationContent pictures;
  pictures.pictures = {(folder / "missing.bmp").string()};
  Notification refused;
  const std::string why = BuildNotification(refused, pictures, font, speeds, folder.Str());
  EXPECT_NE(why.find("missing.bmp"), std::string::npos) << why;
}

}  // namespace
}  // namespace vellumor
