// Live apps through the real headless program: the clock on the board, an app's lifetime, and
// the apps kept across a restart in the state folder.
#include <ctime>

#include "HeadlessFixture.h"
#include "support/MqttTestSupport.h"

namespace vellumor::headless {
namespace {

// The compact digits drawn by hand, top row first.
const char* const kDigits[10][7] = {
    {"###", "#.#", "#.#", "#.#", "#.#", "#.#", "###"},
    {".#.", "##.", ".#.", ".#.", ".#.", ".#.", "###"},
    {"###", "..#", "..#", "###", "#..", "#..", "###"},
    {"###", "..#", "..#", ".##", "..#", "..#", "###"},
    {"#.#", "#.#", "#.#", "###", "..#", "..#", "..#"},
    {"###", "#..", "#..", "###", "..#", "..#", "###"},
    {"###", "#..", "#..", "###", "#.#", "#.#", "###"},
    {"###", "..#", "..#", ".#.", ".#.", ".#.", ".#."},
    {"###", "#.#", "#.#", "###", "#.#", "#.#", "###"},
    {"###", "#.#", "#.#", "###", "..#", "..#", "###"},
};

// The board's frame of a clock showing hh:mm: 17 columns centred, colon in column 10.
board::Frame ClockFrame(int hour, int minute) {
  board::Frame frame{};
  const int digits[4] = {hour / 10, hour % 10, minute / 10, minute % 10};
  const int left[4] = {2, 6, 12, 16};
  auto lit = [&frame](int x, int topRow) {
    frame[(board::kFirstDisplayColumn + x) * board::kFrameRows + (6 - topRow)] = 1;
  };
  for (int d = 0; d < 4; ++d)
    for (int r = 0; r < 7; ++r)
      for (int x = 0; x < 3; ++x)
        if (kDigits[digits[d]][r][x] == '#') lit(left[d] + x, r);
  lit(10, 2);
  lit(10, 4);
  return frame;
}

class AppsTest : public HeadlessTest {
 protected:
  fs::path AppsFile() const { return home_ / ".local" / "state" / "vellumor" / "apps.json"; }
};

TEST_F(AppsTest, TheClockStandsOnTheBoardInTheCompactDigits) {
  WriteFile(program_ / "LED.ini", FastSettings());
  WriteFile(home_ / ".config" / "vellumor" / "vellumor.conf", "[apps]\nclock=yes\n");
  Start({"TZ=UTC"});
  ASSERT_TRUE(notify_->WaitFor("READY=1", 1, 30s)) << Log();
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  const std::time_t later = now + 60;
  std::tm next{};
  gmtime_r(&later, &next);
  const auto sawClock = [&](const auto& reports) {
    const auto frames = DecodeFrames(reports);
    for (const board::Frame& f : frames)
      if (f == ClockFrame(utc.tm_hour, utc.tm_min) || f == ClockFrame(next.tm_hour, next.tm_min))
        return true;
    return false;
  };
  EXPECT_TRUE(board_->WaitFor(sawClock, 60s)) << Log();
  const auto apps = Ctl({"app", "list"}, kJson);
  EXPECT_NE(apps.output.find("\"name\":\"clock\""), std::string::npos) << apps.output;
  EXPECT_EQ(Ctl({"app", "clock", "off"}, kJson).exitCode, 0);
  EXPECT_EQ(Ctl({"app", "list"}, kJson).output.find("clock"), std::string::npos);
}

TEST_F(AppsTest, AnAppLeavesWhenItsLifetimeEndsAlsoAcrossARestart) {
  WriteFile(program_ / "LED.ini", FastSettings());
  Start();
  ASSERT_TRUE(notify_->WaitFor("READY=1", 1, 30s)) << Log();
  const auto set = Clock::now();
  auto reply =
      Ctl({"app", "set", "short", "--text", "Hi {weather}", "--position", "1", "--lifetime", "8"},
          kJson);
  ASSERT_EQ(reply.exitCode, 0) << reply.output << Log();
  ASSERT_EQ(Ctl({"app", "set", "stays", "--text", "{time}"}, kJson).exitCode, 0);
  // After the first message; an unknown field is shown as written.
  EXPECT_TRUE(WaitForRun(Scroll("Hi {weather}", 30), 8s)) << Log();
  // Gone once its 8 s are up (counted from when the program took the request, which a busy
  // machine may answer late).
  std::this_thread::sleep_until(set + 8s);
  auto list = Ctl({"app", "list"}, kJson);
  for (const auto deadline = set + 30s;
       list.output.find("\"short\"") != std::string::npos && Clock::now() < deadline;
       list = Ctl({"app", "list"}, kJson))
    std::this_thread::sleep_for(100ms);
  EXPECT_EQ(list.output.find("\"short\""), std::string::npos) << list.output;
  // The expired app is no longer played: its scroll does not come again.
  const size_t framesBefore = FramesSoFar();
  EXPECT_TRUE(WaitForRun(Scroll("Welcome to Vellumor!", 30), 30s, framesBefore)) << Log();
  EXPECT_TRUE(WaitForRun(Scroll("Send me your messages", 30), 30s, framesBefore)) << Log();
  EXPECT_FALSE(
      ContainsRun(DecodeFrames(board_->Reports()), Scroll("Hi {weather}", 30), framesBefore));
  // Refused in words.
  auto bad = Ctl({"app", "set", "Bad Name", "--text", "x"}, kJson);
  EXPECT_EQ(bad.exitCode, 2) << bad.output;
  EXPECT_NE(bad.output.find("name must be"), std::string::npos) << bad.output;

  const auto restartSet = Clock::now();
  ASSERT_EQ(Ctl({"app", "set", "restart", "--progress", "40", "--lifetime", "3"}, kJson).exitCode,
            0);
  programs_.back()->Stop();
  EXPECT_NE(ReadFile(AppsFile()).find("\"restart\""), std::string::npos);
  EXPECT_EQ(ReadFile(program_ / "LED.ini").find("restart"), std::string::npos)
      << "apps are never kept in LED.ini";
  std::this_thread::sleep_until(restartSet +
                                4s);  // "restart" expires while the program is not running
  Start();
  ASSERT_TRUE(notify_->WaitFor("READY=1", 2, 30s)) << Log(1);
  list = Ctl({"app", "list"}, kJson);
  EXPECT_EQ(list.output.find("\"restart\""), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("\"stays\""), std::string::npos) << list.output;
}

TEST_F(AppsTest, ADamagedAppsFileIsLoggedAndTheProgramStartsWithNone) {
  WriteFile(program_ / "LED.ini", FastSettings());
  WriteFile(AppsFile(), "{\"version\":1,\"apps\":[{\"name\":");
  Start();
  ASSERT_TRUE(notify_->WaitFor("READY=1", 1, 30s)) << Log();
  EXPECT_TRUE(WaitForLog("is damaged", 10s)) << Log();
  EXPECT_NE(Ctl({"app", "list"}, kJson).output.find("\"apps\":[]"), std::string::npos);
  EXPECT_TRUE(WaitForRun(Scroll("Welcome to Vellumor!", 10), 60s)) << Log();
}

TEST_F(AppsTest, AnAppSetOverMqttIsRetainedAndTheClockIsASwitch) {
  testing::MosquittoBroker broker;
  ASSERT_TRUE(broker.Start()) << broker.StartError();
  WriteFile(home_ / ".config" / "vellumor" / "vellumor.conf",
            "[mqtt]\nhost=127.0.0.1\nport=" + std::to_string(broker.Port()) +
                "\ntopic_prefix=hl/board\n");
  testing::TestClient client(broker.Port());
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(client.Subscribe("#"));
  WriteFile(program_ / "LED.ini", FastSettings());
  Start();
  ASSERT_EQ(client.WaitFor("hl/board/availability", "online").payload, "online") << Log();
  EXPECT_EQ(client.WaitFor("hl/board/state/switch/clock", "OFF").payload, "OFF") << Log();
  client.Publish("hl/board/cmd/app_set",
                 R"({"name":"outside","text":"Out: 4.5 C","lifetime":900,"position":1})");
  const auto state = client.WaitFor("hl/board/state/app/outside");
  EXPECT_NE(state.payload.find("\"lifetime\":900"), std::string::npos) << state.payload << Log();
  {
    // Kept by the broker: a client that comes later still gets it.
    testing::TestClient later(broker.Port());
    ASSERT_TRUE(later.Connect());
    ASSERT_TRUE(later.Subscribe("hl/board/state/app/#"));
    const auto kept = later.WaitFor("hl/board/state/app/outside");
    EXPECT_TRUE(kept.retained);
    EXPECT_EQ(kept.payload, state.payload);
  }
  EXPECT_TRUE(WaitForRun(Scroll("Out: 4.5 C", 20), 30s)) << Log();
  // The switch Home Assistant offers: its payload as discovery announces it.
  client.Publish("hl/board/cmd", R"({"command":"app_set","name":"clock"})");
  EXPECT_EQ(client.WaitFor("hl/board/state/switch/clock", "ON").payload, "ON") << Log();
  client.Publish("hl/board/cmd/app_remove", R"({"name":"outside"})");
  EXPECT_EQ(client.WaitFor("hl/board/state/app/outside", "").payload, "") << Log();
}

}  // namespace
}  // namespace vellumor::headless
