// The MQTT bridge in the real program: a broker of the test's own on 127.0.0.1, the program
// configured through its vellumor.conf, the simulated board. A notification sent through the
// broker reaches the board's wire; Home Assistant's commands (the text, select and switch
// entities' payloads) change the program; the state topics follow; a killed program goes offline
// by its last will.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "E2eFixtures.h"
#include "support/MqttTestSupport.h"

namespace vellumor::e2e {
namespace {

using nlohmann::json;
using vellumor::testing::MosquittoBroker;
using vellumor::testing::TestClient;

const std::string kPrefix = "e2e/board";

class MqttTest : public FastBoardTest {
 protected:
  void SetUp() override {
    FastBoardTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(broker_.Start()) << broker_.StartError();
    fs::create_directories(Home() / ".config" / "vellumor");
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    if (name.find("Vellumorctl") == std::string::npos) {
      std::ofstream(Home() / ".config" / "vellumor" / "vellumor.conf")
          << "[mqtt]\nhost=127.0.0.1\nport=" << broker_.Port() << "\ntopic_prefix=" << kPrefix
          << "\nname=Shop window\n";
    }
    client_ = std::make_unique<TestClient>(broker_.Port());
    ASSERT_TRUE(client_->Connect());
    ASSERT_TRUE(client_->Subscribe("#"));
  }

  // The payload of state topic `suffix` once it is `payload`, or its last one at the deadline.
  std::string WaitState(const std::string& suffix, const std::string& payload) {
    const auto m = client_->WaitFor(kPrefix + "/state/" + suffix, payload.c_str());
    return m.topic.empty() ? client_->Last(kPrefix + "/state/" + suffix) : m.payload;
  }

  MosquittoBroker broker_;
  std::unique_ptr<TestClient> client_;
};

TEST_F(MqttTest, ANotificationThroughTheBrokerReachesTheBoardAndTheStateFollows) {
  StartProgram();
  ASSERT_EQ(client_->WaitFor(kPrefix + "/availability", "online").payload, "online")
      << ProgramOutput(0) << broker_.Log();
  EXPECT_EQ(WaitState("connected", "ON"), "ON");
  EXPECT_EQ(WaitState("playing", "ON"), "ON");
  EXPECT_EQ(WaitState("brightness", "middle"), "middle");  // the shipped LED.ini's
  const auto first = json::parse(client_->WaitFor(kPrefix + "/state/message/1").payload);
  EXPECT_EQ(first["text"], "Welcome to Vellumor!");
  EXPECT_EQ(first["type"], "text");
  // Discovery names the device by its id, kept in the configuration folder.
  std::ifstream idFile(Home() / ".config" / "vellumor" / "device-id");
  std::string id;
  std::getline(idFile, id);
  ASSERT_EQ(id.size(), 16u);
  const auto notify = client_->WaitFor("homeassistant/notify/vellumor_" + id + "/notify/config");
  ASSERT_FALSE(notify.payload.empty());
  EXPECT_EQ(json::parse(notify.payload)["device"]["name"], "Shop window");

  ASSERT_GE(WaitForFrames(40, 20s).size(), 40u);
  const auto note = LeftScroll(TextStrip(FontPath(), "Hi!", 21));
  const size_t before = DecodeFrames(Board().Reports()).size();
  client_->Publish(kPrefix + "/cmd/notify", R"({"text":"Hi!","speed":7,"request_id":"e2e-1"})");
  const auto reply = json::parse(client_->WaitFor(kPrefix + "/reply/notify").payload);
  EXPECT_EQ(reply["ok"], true) << reply.dump();
  EXPECT_EQ(reply["request_id"], "e2e-1");

  const auto frames = WaitForFrames(before + note.size() + 20, 20s);
  EXPECT_GE(FindRun(frames, note, before > 5 ? before - 5 : 0), 0)
      << "the notification's frames never came whole";
  EXPECT_EQ(client_->WaitFor(kPrefix + "/state/showing", "notification").payload, "notification");

  // The frame topic carries the board's picture as a 21 x 7 PNG.
  const auto picture = client_->WaitFor(kPrefix + "/state/frame");
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(
      png_image_begin_read_from_memory(&image, picture.payload.data(), picture.payload.size()));
  EXPECT_EQ(image.width, 21u);
  EXPECT_EQ(image.height, 7u);
  png_image_free(&image);
}

TEST_F(MqttTest, HomeAssistantsCommandsChangeTheProgramAndAKilledProgramGoesOffline) {
  ChildProcess& program = StartProgram();
  ASSERT_EQ(client_->WaitFor(kPrefix + "/availability", "online").payload, "online")
      << ProgramOutput(0);
  ASSERT_TRUE(client_->WaitFor(kPrefix + "/state/message/1").topic.size());

  // What the text, select and switch entities send, as their discovery payloads make them.
  client_->Publish(kPrefix + "/cmd/message_set", R"({"row": 1, "text": "From Home Assistant"})");
  EXPECT_EQ(client_->WaitFor(kPrefix + "/reply/message_set").payload.find("\"ok\":true") !=
                std::string::npos,
            true)
      << client_->Last(kPrefix + "/reply/message_set");
  EXPECT_TRUE(client_->WaitUntil([&](const std::vector<TestClient::Message>& all) {
    for (auto m = all.rbegin(); m != all.rend(); ++m) {
      if (m->topic == kPrefix + "/state/message/1") {
        return m->payload.find("From Home Assistant") != std::string::npos;
      }
    }
    return false;
  })) << client_->Last(kPrefix + "/state/message/1");
  client_->Publish(kPrefix + "/cmd/brightness", R"({"level": "low"})");
  EXPECT_EQ(WaitState("brightness", "low"), "low");
  client_->Publish(kPrefix + "/cmd", R"({"command":"stop"})");
  EXPECT_EQ(WaitState("playing", "OFF"), "OFF");
  client_->Publish(kPrefix + "/cmd", R"({"command":"play"})");
  EXPECT_EQ(WaitState("playing", "ON"), "ON");

  // Killed without a word: the broker publishes the last will.
  const size_t from = client_->Count();
  kill(program.Pid(), SIGKILL);
  EXPECT_EQ(client_->WaitFor(kPrefix + "/availability", "offline", from).payload, "offline");
}

// Whether the running process has a file whose path contains `text` mapped.
bool Maps(pid_t pid, const std::string& text) {
  return ReadFile("/proc/" + std::to_string(pid) + "/maps").find(text) != std::string::npos;
}

TEST_F(MqttTest, TheMqttClientIsLoadedOnlyOnceABrokerIsConfigured) {
  const fs::path conf = Home() / ".config" / "vellumor" / "vellumor.conf";
  fs::remove(conf);
  const ChildProcess& program = StartProgram();
  ASSERT_GE(WaitForFrames(5, 20s).size(), 5u) << ProgramOutput(0);
  // Running without a broker: neither the module nor the client and TLS libraries are mapped.
  for (const char* library : {"vellumor-mqtt.so", "libmosquitto", "libssl"}) {
    EXPECT_FALSE(Maps(program.Pid(), library)) << library << " is loaded without a broker";
  }

  // A broker written into the configuration while the program runs brings the bridge in.
  const fs::path staged = conf.string() + ".new";
  std::ofstream(staged) << "[mqtt]\nhost=127.0.0.1\nport=" << broker_.Port()
                        << "\ntopic_prefix=" << kPrefix << "\n";
  fs::rename(staged, conf);
  ASSERT_EQ(client_->WaitFor(kPrefix + "/availability", "online").payload, "online")
      << ProgramOutput(0);
  EXPECT_TRUE(Maps(program.Pid(), (ProgramFolder() / "vellumor-mqtt.so").string()));
  EXPECT_TRUE(Maps(program.Pid(), "libmosquitto"));

  // From then on the module follows the file itself: removing the broker takes the board offline.
  const size_t from = client_->Count();
  fs::remove(conf);
  EXPECT_EQ(client_->WaitFor(kPrefix + "/availability", "", from).topic, kPrefix + "/availability");
}

TEST_F(MqttTest, VellumorctlTurnsMqttOnAndOffWhileTheProgramRuns) {
  StartProgram();
  ASSERT_GE(WaitForFrames(5, 20s).size(), 5u) << ProgramOutput(0);
  EXPECT_EQ(Ctl({"mqtt"}).output.find("mqtt: off") != std::string::npos, true);

  CommandResult r = Ctl({"mqtt", "set", "host=127.0.0.1", "port=" + std::to_string(broker_.Port()),
                         "topic_prefix=" + kPrefix});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  ASSERT_EQ(client_->WaitFor(kPrefix + "/availability", "online").payload, "online")
      << ProgramOutput(0);
  r = Ctl({"mqtt", "show"});
  EXPECT_NE(r.output.find("mqtt: on"), std::string::npos) << r.output;
  std::string id;
  std::getline(std::ifstream(Home() / ".config" / "vellumor" / "device-id"), id);
  const std::string discovery = "homeassistant/switch/vellumor_" + id + "/playback/config";
  ASSERT_FALSE(client_->WaitFor(discovery).payload.empty());

  // A password is never taken from the command line.
  r = Ctl({"mqtt", "set", "password=secret"});
  EXPECT_EQ(r.exitCode, 2);

  const size_t from = client_->Count();
  r = Ctl({"mqtt", "remove"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(client_->WaitFor(discovery, "", from).topic, discovery)
      << "the device stays in Home Assistant";
  EXPECT_EQ(client_->WaitFor(kPrefix + "/availability", "", from).topic, kPrefix + "/availability");
}

}  // namespace
}  // namespace vellumor::e2e
