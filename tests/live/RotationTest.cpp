// The player's boundaries: what an InterludeSource is asked, and when an app plays.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "live/AppRegistry.h"
#include "live/DigitFont.h"
#include "live/LiveRotation.h"
#include "playback/Player.h"
#include "playback/RecordingBackend.h"
#include "preview/PreviewPanel.h"
#include "support/RecordSnapshot.h"
#include "support/RecordingUserPrompt.h"
#include "support/RecordingVoiceOutput.h"
#include "support/TempProgramFolder.h"

namespace vellumor::live {
namespace {

using namespace std::chrono_literals;

struct Rig {
  VirtualClock clock;
  testing::ReportLog log{&clock};
  std::unique_ptr<HidDevice> device = testing::MakeRecordingDevice(log);
  PreviewPanel preview;
  testing::RecordingVoiceOutput voice{&clock};
  testing::TempProgramFolder folder;
  testing::RecordingUserPrompt prompt;
  Player player{*device, preview, voice, clock, folder.Str(), ReportTo(&prompt)};
  MessageRecord records[kMaxMessages] = {};
  int32_t speeds[kMaxMessages] = {100, 80, 60, 50, 40, 30, 20, 10};
  std::mutex storeLock;
  testing::RecordVoices voices{records, storeLock};
  std::mutex seenLock;
  std::vector<std::string> seen;  // "m1", "a:name", in the order shown

  Rig() {
    player.SetShowingListener([this](const Player::Showing& s) {
      std::lock_guard<std::mutex> lock(seenLock);
      if (s.kind == Player::Showing::Message) seen.push_back("m" + std::to_string(s.row));
      if (s.kind == Player::Showing::App) seen.push_back("a:" + s.key);
    });
  }
  void Text(int row, const char* text) {
    MessageRecord& r = records[row];
    r = MessageRecord{};
    r.type = MessageType::TEXT;
    r.rollDirection = RollDirection::STABLE;
    r.rollSpeed = 100;
    std::strncpy(r.content, text, kMaxContentLength);
  }
  std::vector<std::string> PlayUntil(int count, Clock::TimePoint horizon) {
    clock.SetHorizon(horizon);
    EXPECT_TRUE(player.Start(testing::SnapshotOf(count, records, speeds, storeLock), &voices));
    EXPECT_TRUE(clock.WaitUntilParked());
    player.Stop();
    std::lock_guard<std::mutex> lock(seenLock);
    return seen;
  }
};

TEST(Rotation, AppsPlayAtTheirBoundaryAndAnExpiredOneLeavesAtTheNext) {
  Rig rig;
  DigitFont digits;
  FixedWallClock wall(1000);
  AppRegistry apps("", wall, nullptr);
  LiveRotation rotation(apps, wall, rig.player.Font(), digits, "");
  rig.player.SetInterludes(&rotation);
  App after1;
  after1.name = "one";
  after1.text = "x";
  after1.position = 1;
  after1.direction = RollDirection::STABLE;
  after1.lifetime = 1;  // expires once the wall clock moves on
  App last = after1;
  last.name = "last";
  last.position = 0;
  last.lifetime = 0;
  last.every = 2;
  ASSERT_EQ(apps.Set(after1), "");
  ASSERT_EQ(apps.Set(last), "");
  rig.Text(0, "A");
  rig.Text(1, "B");
  // Each stable message shows about a second; three passes fit in 8 s of virtual time.
  const auto seen = rig.PlayUntil(2, Clock::TimePoint{} + 8s);
  ASSERT_GE(seen.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 7),
            (std::vector<std::string>{"m1", "a:one", "m2", "a:last", "m1", "a:one", "m2"}));

  // The wall clock passes the expiry: "one" leaves at the next boundary, "last" plays on.
  wall.Advance(1);
  rig.seen.clear();
  const auto after = rig.PlayUntil(2, rig.clock.Now() + 5s);
  ASSERT_GE(after.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 3),
            (std::vector<std::string>{"m1", "m2", "a:last"}));
  EXPECT_EQ(apps.List().size(), 1u);
}

TEST(Rotation, NoMessagesStillPlaysApps) {
  Rig rig;
  DigitFont digits;
  FixedWallClock wall(1000);
  AppRegistry apps("", wall, nullptr);
  LiveRotation rotation(apps, wall, rig.player.Font(), digits, "");
  rig.player.SetInterludes(&rotation);
  App a;
  a.name = "only";
  a.text = "x";
  a.direction = RollDirection::STABLE;
  ASSERT_EQ(apps.Set(a), "");
  const auto seen = rig.PlayUntil(0, Clock::TimePoint{} + 3s);
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0], "a:only");
}

}  // namespace
}  // namespace vellumor::live
