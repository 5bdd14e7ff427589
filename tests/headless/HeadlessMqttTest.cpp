// Home Assistant and other MQTT clients against the headless program: a broker of the test's own,
// the program configured through its vellumor.conf, the simulated board. What the entities of
// the discovery payloads send, what Node-RED and automations send, and what the log says.
#include <gmock/gmock.h>

#include <nlohmann/json.hpp>
#include <set>

#include "HeadlessFixture.h"
#include "support/MqttTestSupport.h"

namespace vellumor::headless {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using vellumor::testing::MosquittoBroker;
using vellumor::testing::TestClient;

const std::string kPrefix = "ha/board";

// How many times `part` occurs in `text`.
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class HeadlessMqttTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(broker_.Start()) << broker_.StartError();
    WriteConfig("");
    client_ = std::make_unique<TestClient>(broker_.Port());
    ASSERT_TRUE(client_->Connect());
    ASSERT_TRUE(client_->Subscribe("#"));
    // The shipped two messages at 20 and 30 ms a step; speed 8 of a notification at 2 ms.
    std::string ini = FastSettings();
    const size_t at = ini.find("RollSpeed8=100");
    ASSERT_NE(at, std::string::npos);
    ini.replace(at, 14, "RollSpeed8=2");
    WriteFile(program_ / "LED.ini", ini);
  }

  void WriteConfig(const std::string& extra) {
    WriteFile(home_ / ".config" / "vellumor" / "vellumor.conf",
              "[mqtt]\nhost=127.0.0.1\nport=" + std::to_string(broker_.Port()) +
                  "\ntopic_prefix=" + kPrefix + "\n" + extra);
  }

  // Starts the program and waits until its bridge is online; returns the device id.
  std::string StartOnline() {
    Start();
    EXPECT_EQ(client_->WaitFor(kPrefix + "/availability", "online").payload, "online")
        << Log() << broker_.Log();
    return ReadFile(home_ / ".config" / "vellumor" / "device-id").substr(0, 16);
  }

  std::string Config(const std::string& component, const std::string& object) const {
    return "homeassistant/" + component + "/vellumor_" + id_ + "/" + object + "/config";
  }

  // Publishes `payload` on cmd/<command> and returns the reply that came for it.
  json Command(const std::string& command, const std::string& payload) {
    const size_t from = client_->Count();
    client_->Publish(kPrefix + "/cmd/" + command, payload);
    const auto reply = client_->WaitFor(kPrefix + "/reply/" + command, nullptr, from);
    return reply.topic.empty() ? json() : json::parse(reply.payload, nullptr, false);
  }

  // The rows whose text entity a client that subscribes now is told of (retained, non-empty).
  std::set<int> AnnouncedRows() {
    TestClient late(broker_.Port());
    EXPECT_TRUE(late.Connect());
    EXPECT_TRUE(late.Subscribe("homeassistant/text/#"));
    EXPECT_TRUE(late.Subscribe("probe/end"));
    late.Publish("probe/end", "x");
    EXPECT_FALSE(late.WaitFor("probe/end").topic.empty());
    std::set<int> rows;
    for (const auto& m : late.Messages()) {
      const size_t at = m.topic.find("/message_");
      if (at != std::string::npos && !m.payload.empty()) {
        rows.insert(std::stoi(m.topic.substr(at + 9)));
      }
    }
    return rows;
  }

  // Waits until the board has shown `expected` as consecutive frames after frame `from`, looking
  // every 100 ms (a long scroll has too many reports to look again at each).
  bool PollForRun(const std::vector<board::Frame>& expected, Milliseconds timeout, size_t from) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      if (ContainsRun(DecodeFrames(board_->Reports()), expected, from)) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  MosquittoBroker broker_;
  std::unique_ptr<TestClient> client_;
  std::string id_;
};

// What Home Assistant sends for an entity: its command template with the value filled in.
std::string Render(const json& config, const std::string& value) {
  std::string payload = config.at("command_template").get<std::string>();
  const std::string slot = "{{ value | tojson }}";
  payload.replace(payload.find(slot), slot.size(), json(value).dump());
  return payload;
}

TEST_F(HeadlessMqttTest, TheSendButtonPlaysWhatTheTextEntitiesChanged) {
  id_ = StartOnline();
  const auto button = client_->WaitFor(Config("button", "send"));
  ASSERT_FALSE(button.payload.empty()) << "no Send button is announced";
  const json send = json::parse(button.payload);
  const json text = json::parse(client_->WaitFor(Config("text", "message_1")).payload);
  EXPECT_THAT(text["name"].get<std::string>(), HasSubstr("after Send"));

  ASSERT_EQ(client_->WaitFor(kPrefix + "/state/playing", "ON").payload, "ON") << Log();
  client_->Publish(text["command_topic"], Render(text, "Edited in Home Assistant"));
  ASSERT_TRUE(client_->WaitFor(kPrefix + "/reply/message_set").topic.size());
  EXPECT_NE(client_->Last(kPrefix + "/reply/message_set").find("\"ok\":true"), std::string::npos);

  const size_t before = FramesSoFar();
  client_->Publish(send["command_topic"], send.value("payload_press", "PRESS"));
  EXPECT_NE(client_->WaitFor(kPrefix + "/reply/send").payload.find("\"ok\":true"),
            std::string::npos)
      << client_->Last(kPrefix + "/reply/send");
  EXPECT_TRUE(WaitForRun(Scroll("Edited in Home Assistant", 20), 60s, before))
      << "the board never showed the edit\n"
      << Log();
}

TEST_F(HeadlessMqttTest, TextEntitiesAreThoseOfTheRowsTheListHas) {
  id_ = StartOnline();
  ASSERT_FALSE(client_->WaitFor(Config("text", "message_2")).payload.empty()) << Log();
  EXPECT_EQ(AnnouncedRows(), (std::set<int>{1, 2})) << "the shipped list has two messages";

  size_t from = client_->Count();
  EXPECT_EQ(Command("add", R"({"text":"Third"})")["ok"], true);
  const auto added = client_->WaitUntil([&](const std::vector<TestClient::Message>& all) {
    for (size_t i = from; i < all.size(); ++i) {
      if (all[i].topic == Config("text", "message_3") && !all[i].payload.empty()) return true;
    }
    return false;
  });
  EXPECT_TRUE(added) << "no text entity for the added row";
  EXPECT_EQ(AnnouncedRows(), (std::set<int>{1, 2, 3}));

  from = client_->Count();
  EXPECT_EQ(Command("remove", R"({"row":1})")["ok"], true);
  // An empty retained config is how Home Assistant is told to drop the entity.
  EXPECT_EQ(client_->WaitFor(Config("text", "message_3"), "", from).topic,
            Config("text", "message_3"));
  EXPECT_EQ(AnnouncedRows(), (std::set<int>{1, 2}));
}

TEST_F(HeadlessMqttTest, TheFrameImageChangesAtMostOnceASecondAndOnlyWithTheFrame) {
  id_ = StartOnline();
  ASSERT_EQ(client_->WaitFor(kPrefix + "/state/playing", "ON").payload, "ON") << Log();
  ASSERT_FALSE(client_->WaitFor(kPrefix + "/state/frame").topic.empty());

  // Scrolling at 20 ms a step, the frame changes 50 times a second.
  size_t from = client_->Count();
  std::this_thread::sleep_for(4500ms);
  std::vector<TestClient::Message> pictures;
  const auto all = client_->Messages();
  for (size_t i = from; i < all.size(); ++i) {
    if (all[i].topic == kPrefix + "/state/frame") pictures.push_back(all[i]);
  }
  EXPECT_GE(pictures.size(), 3u) << "the picture must follow a scrolling board";
  EXPECT_LE(pictures.size(), 6u);  // five, and one sent before the count began
  long shortest = 1000000;
  for (size_t i = 1; i < pictures.size(); ++i) {
    const auto gap =
        std::chrono::duration_cast<std::chrono::milliseconds>(pictures[i].at - pictures[i - 1].at);
    shortest = std::min<long>(shortest, gap.count());
  }
  // A second apart when sent; the broker's delivery may bring two a little closer.
  EXPECT_GE(shortest, 700) << "ms between two pictures";

  // Stopped, the frame stays as it is, and so does its picture.
  EXPECT_EQ(Command("stop", "")["ok"], true);
  std::this_thread::sleep_for(1500ms);  // the last change goes out within the interval
  from = client_->Count();
  std::this_thread::sleep_for(2500ms);  // a silence, which nothing marks
  size_t later = 0;
  const auto after = client_->Messages();
  for (size_t i = from; i < after.size(); ++i) later += after[i].topic == kPrefix + "/state/frame";
  EXPECT_EQ(later, 0u);
}

// A still notification at 2 ms a step: the board gets its picture again about every 100 ms (the
// monitor's tick), not at every step; a notification that replaces it shows at once, though the
// player sleeps through the held one; and the messages come back after it on their own steps.
TEST_F(HeadlessMqttTest, AHeldNotificationGoesOutEveryTickAndGivesWayAtOnce) {
  id_ = StartOnline();
  ASSERT_TRUE(WaitForRun(Scroll("Welcome to Vellumor!", 5), 30s)) << Log();
  testing::ControlClient watch(ControlSocketPath().string());
  ASSERT_TRUE(watch.Connected() && watch.Watch()) << watch.Error();
  const size_t marked = watch.Mark();
  ASSERT_EQ(Command("notify", R"({"text":"@@@","effect":"stable","speed":8,"duration":3600,)"
                              R"("policy":"key","key":"k"})")["ok"],
            true);
  // Counted from the first frame to come after the held notification has begun.
  ASSERT_FALSE(watch.WaitForEvent("queue", 10s, marked, "change", "started").is_null())
      << "the notification did not start: " << watch.EventNames(marked);
  const size_t framesAtStart = FramesSoFar();
  ASSERT_TRUE(board_->WaitFor(
      [&](const auto& reports) { return DecodeFrames(reports).size() > framesAtStart; }, 10s));
  const Clock::time_point from = Clock::now();
  std::this_thread::sleep_for(2000ms);  // the time the count is taken over
  const Clock::time_point to = Clock::now();
  const auto frames = e2e::DecodeFrames(board_->Reports());
  ASSERT_FALSE(frames.empty());
  const board::Frame held = frames.back().leds;
  size_t sent = 0;
  Clock::time_point last = from;
  long longest = 0;
  for (const auto& f : frames) {
    if (f.at < from || f.at > to) continue;
    EXPECT_EQ(f.leds, held) << "only the held picture while it holds";
    longest = std::max<long>(
        longest, std::chrono::duration_cast<std::chrono::milliseconds>(f.at - last).count());
    last = f.at;
    ++sent;
  }
  // Every 100 ms is 20 in 2 s; at every step of 2 ms it would be 1000.
  EXPECT_GE(sent, 14u) << "the held picture must reach the board again every tick";
  EXPECT_LE(sent, 24u) << "not more often than the tick";
  EXPECT_LE(longest, 400) << "ms without the picture";

  const size_t before = frames.size();
  const Clock::time_point replaced = Clock::now();
  ASSERT_EQ(Command("notify", R"({"text":"Hi","effect":"stable","speed":8,"duration":0.3,)"
                              R"("policy":"key","key":"k"})")["ok"],
            true);
  ASSERT_TRUE(board_->WaitFor(
      [&](const auto& reports) {
        const auto now = e2e::DecodeFrames(reports);
        return now.size() > before && now.back().leds != held;
      },
      10s));
  const auto shown = e2e::DecodeFrames(board_->Reports());
  for (size_t i = before; i < shown.size(); ++i) {
    if (shown[i].leds == held) continue;
    EXPECT_LT(shown[i].at - replaced, 1s) << "the replacement waits for no tick of the held one";
    break;
  }

  // The messages again, from their start, at 20 ms a step on their grid.
  const auto scroll = Scroll("Welcome to Vellumor!", 10);
  ASSERT_TRUE(WaitForRun(scroll, 30s, before)) << Log();
  const auto resumed = e2e::DecodeFrames(board_->Reports());
  for (size_t start = before; start + scroll.size() <= resumed.size(); ++start) {
    if (resumed[start].leds != scroll[0] || resumed[start + 9].leds != scroll[9]) continue;
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(resumed[start + 9].at -
                                                                            resumed[start].at);
    // 180 ms on the grid; a late start is won back, so a busy machine shortens it a little.
    EXPECT_GE(span.count(), 100) << "nine steps of 20 ms, not sent back to back";
    EXPECT_LE(span.count(), 400) << "nine steps of 20 ms, not held up";
    break;
  }
}

TEST_F(HeadlessMqttTest, NotificationsArePlainTextOrJsonOfUpTo1000CharactersOnOneLine) {
  id_ = StartOnline();
  ASSERT_EQ(client_->WaitFor(kPrefix + "/state/playing", "ON").payload, "ON") << Log();

  // What a Node-RED inject node or an automation's text sends: the bare text.
  size_t before = FramesSoFar();
  json reply = Command("notify", "Plain words");
  EXPECT_EQ(reply["ok"], true) << reply.dump();
  if (reply["ok"] == true) {
    EXPECT_TRUE(WaitForRun(Scroll("Plain words", 40), 60s, before)) << Log();
  }

  before = FramesSoFar();
  reply = Command("notify", json({{"text", "Line one\nLine two"}}).dump());
  EXPECT_EQ(reply["ok"], true) << reply.dump();
  if (reply["ok"] == true) {
    EXPECT_TRUE(WaitForRun(Scroll("Line one Line two", 70), 60s, before)) << Log();
  }

  // 1,000 characters, the last of them shown too (at 2 ms a step, some 6,000 steps).
  const std::string tail = " and that is the end";
  const std::string text = std::string(1000 - tail.size(), '=') + tail;
  before = FramesSoFar();
  reply = Command("notify", json({{"text", text}, {"speed", 8}}).dump());
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  auto frames = e2e::LeftScroll(e2e::TextStrip((program_ / "VellumorFont.txt").string(), text, 21));
  ASSERT_GT(frames.size(), 6000u);
  frames.erase(frames.begin(), frames.end() - 140);  // the tail leaving the board
  EXPECT_TRUE(PollForRun(frames, 120s, before)) << "the end of the long notification never showed";
}

TEST_F(HeadlessMqttTest, EachKindOfRefusedCommandIsLoggedOnceUntilTheConfigurationChanges) {
  id_ = StartOnline();
  for (int i = 0; i < 3; ++i) {
    const json reply = Command("notify", R"({"text":""})");
    EXPECT_EQ(reply["error"]["code"], "bad_request") << reply.dump();
  }
  EXPECT_EQ(Command("remove", R"({"row":8})")["error"]["code"], "not_found");
  EXPECT_EQ(Command("remove", R"({"row":7})")["error"]["code"], "not_found");
  ASSERT_TRUE(WaitForLog("refused the remove command", 5s)) << Log();
  std::string log = Log();
  EXPECT_EQ(Occurrences(log, "refused the notify command"), 1u) << log;
  EXPECT_THAT(log, HasSubstr("(bad_request): \"text\" must not be empty"));
  EXPECT_EQ(Occurrences(log, "refused the remove command"), 1u) << log;
  EXPECT_THAT(log, HasSubstr("(not_found)"));

  // A new configuration starts the bridge again, and it tells the next refusal again.
  const size_t from = client_->Count();
  WriteConfig("keepalive=20\n");
  ASSERT_EQ(client_->WaitFor(kPrefix + "/availability", "offline", from).payload, "offline");
  ASSERT_EQ(client_->WaitFor(kPrefix + "/availability", "online", from).payload, "online");
  EXPECT_EQ(Command("notify", R"({"text":""})")["error"]["code"], "bad_request");
  const auto deadline = Clock::now() + 5s;
  while (Occurrences(Log(), "refused the notify command") < 2 && Clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(Occurrences(Log(), "refused the notify command"), 2u) << Log();
}

}  // namespace
}  // namespace vellumor::headless
