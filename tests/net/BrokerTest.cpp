// The bridge against a real mosquitto broker of the test's own on 127.0.0.1, over a fake
// command layer: topics, replies, state, discovery, TLS, refused credentials, a broker restart.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <set>

#include "net/HomeAssistant.h"
#include "net/MqttBridge.h"
#include "net/MqttService.h"
#include "platform/IniFile.h"
#include "support/MqttTestSupport.h"

namespace vellumor {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using namespace vellumor::testing;

constexpr const char* kId = "00c0ffee00c0ffee";
const std::string kPrefix = std::string("vellumor/") + kId;

class LogLines {
 public:
  MqttBridge::LogFunction Function() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
    };
  }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  std::string All() const {
    std::string all;
    for (const auto& line : Lines()) all += line + "\n";
    return all;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

MqttBridge::Options BridgeOptions(int port, LogLines& log) {
  MqttBridge::Options options;
  options.config.host = "127.0.0.1";
  options.config.port = port;
  options.config.deviceId = kId;
  options.config.clientId = std::string("vellumor-") + kId;
  options.config.topicPrefix = kPrefix;
  options.config.name = "Test board";
  options.log = log.Function();
  return options;
}

bool WaitForCounter(MqttBridge& bridge, int MqttBridge::Counters::*field, int value) {
  const auto deadline = std::chrono::steady_clock::now() + kHangBound;
  while (std::chrono::steady_clock::now() < deadline) {
    if (bridge.GetCounters().*field >= value) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::vector<std::string> PngRows(const std::string& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  std::vector<std::string> rows;
  for (unsigned y = 0; y < image.height; ++y) {
    std::string row;
    for (unsigned x = 0; x < image.width; ++x)
      row += pixels[(y * image.width + x) * 3] > 128 ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

std::string FrameEvent(int lit) {
  json rows = json::array();
  for (int y = 0; y < 7; ++y) {
    std::string row(21, '.');
    if (y == 3) row[lit % 21] = '#';
    rows.push_back(row);
  }
  return json({{"event", "frame"}, {"rows", rows}}).dump();
}

class BrokerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(broker.Start()) << broker.StartError(); }
  MosquittoBroker broker;
  LogLines log;
};

TEST_F(BrokerTest, StateAndDiscoveryAreRetainedAndCommandsGetTheirReplies) {
  FakeCommandPort port;
  MqttBridge bridge(port, BridgeOptions(broker.Port(), log));
  ASSERT_TRUE(bridge.Start(nullptr));
  EXPECT_TRUE(port.WantsFrames());
  ASSERT_TRUE(WaitForCounter(bridge, &MqttBridge::Counters::connects, 1)) << log.All();

  TestClient watcher(broker.Port());
  ASSERT_TRUE(watcher.Connect());
  ASSERT_TRUE(watcher.Subscribe("#"));
  const std::pair<std::string, std::string> states[] = {
      {"connected", "ON"}, {"playing", "ON"}, {"showing", "message 1"}, {"brightness", "high"}};
  for (const auto& [suffix, payload] : states) {
    EXPECT_EQ(watcher.WaitFor(kPrefix + "/state/" + suffix, payload.c_str()).payload, payload)
        << suffix << ": " << watcher.Last(kPrefix + "/state/" + suffix);
  }
  EXPECT_EQ(json::parse(watcher.WaitFor(kPrefix + "/state/message/1").payload),
            json::parse(R"({"row":1,"type":"text","text":"Hello"})"));
  EXPECT_EQ(json::parse(watcher.WaitFor(kPrefix + "/state/message/8").payload)["type"], "none");
  EXPECT_EQ(json::parse(watcher.WaitFor(kPrefix + "/state/status").payload)["queue"], 0);

  // Everything the bridge publishes about itself is retained: a client that comes later sees it.
  TestClient late(broker.Port());
  ASSERT_TRUE(late.Connect());
  ASSERT_TRUE(late.Subscribe("#"));
  EXPECT_TRUE(late.WaitFor(kPrefix + "/availability", "online").retained);
  for (const auto& [suffix, payload] : states) {
    EXPECT_TRUE(late.WaitFor(kPrefix + "/state/" + suffix, payload.c_str()).retained) << suffix;
  }
  EXPECT_TRUE(late.WaitFor(kPrefix + "/state/message/8").retained);

  DiscoveryDevice device;
  device.topicPrefix = kPrefix;
  device.deviceId = kId;
  device.name = "Test board";
  device.version = "1.0";
  std::vector<DiscoveryMessage> announced = DiscoveryMessages(device);
  announced.push_back(MessageTextDiscovery(device, 1));  // the one row the list has
  for (const DiscoveryMessage& expected : announced) {
    const auto got = late.WaitFor(expected.topic);
    EXPECT_TRUE(got.retained) << expected.topic;
    EXPECT_EQ(json::parse(got.payload), json::parse(expected.payload)) << expected.topic;
  }

  // A command with its reply on the reply topic, and one with an MQTT 5 response topic.
  watcher.Publish(kPrefix + "/cmd/notify", R"({"text":"Coffee is ready","request_id":41})");
  ASSERT_TRUE(port.WaitForRequests("Coffee is ready", 1));
  EXPECT_EQ(json::parse(watcher.WaitFor(kPrefix + "/reply/notify").payload),
            json::parse(R"({"ok":true,"request_id":41})"));
  watcher.Publish(kPrefix + "/cmd/status", "", 1, false, "answers/me", "corr-7");
  const auto answer = watcher.WaitFor("answers/me");
  EXPECT_EQ(answer.correlation, "corr-7");
  EXPECT_EQ(json::parse(answer.payload)["brightness"], "high");
  watcher.Publish(kPrefix + "/cmd", R"({"command":"stop"})");
  ASSERT_TRUE(port.WaitForRequests(R"("command":"stop")", 1));

  // Plain text on notify is the notification's text; what cannot be a request is answered here
  // with the shared error codes, and each kind of refusal is logged once.
  watcher.Publish(kPrefix + "/cmd/notify", "Tea is ready");
  ASSERT_TRUE(port.WaitForRequests(R"("text":"Tea is ready")", 1));
  for (int i = 0; i < 3; ++i) watcher.Publish(kPrefix + "/cmd/status", "Coffee?");
  const auto bad = watcher.WaitUntil([&](const std::vector<TestClient::Message>& all) {
    int n = 0;
    for (const auto& m : all) {
      n += m.topic == kPrefix + "/reply/status" && m.payload.find("bad_json") != std::string::npos;
    }
    return n == 3;
  });
  EXPECT_TRUE(bad);
  int logged = 0;
  for (const auto& line : log.Lines()) logged += line.find("bad_json") != std::string::npos;
  EXPECT_EQ(logged, 1) << log.All();

  // A retained command runs when it is sent, and never again when the bridge reconnects.
  watcher.Publish(kPrefix + "/cmd/notify", R"({"text":"stale"})", 1, true);
  ASSERT_TRUE(port.WaitForRequests("stale", 1));
  bridge.Stop();
  MqttBridge again(port, BridgeOptions(broker.Port(), log));
  ASSERT_TRUE(again.Start(nullptr));
  ASSERT_TRUE(WaitForCounter(again, &MqttBridge::Counters::connects, 1));
  watcher.Publish(kPrefix + "/cmd/notify", R"({"text":"fresh"})");
  ASSERT_TRUE(port.WaitForRequests("fresh", 1));
  size_t stale = 0;
  for (const auto& request : port.Requests()) stale += request.find("stale") != std::string::npos;
  EXPECT_EQ(stale, 1u);
  watcher.Publish(kPrefix + "/cmd/notify", "", 1, true);  // clear it again

  // An event updates its state topic at once, without waiting for the next status.
  port.Emit(R"({"event":"brightness","brightness":"low"})");
  EXPECT_EQ(watcher.WaitFor(kPrefix + "/state/brightness", "low").topic,
            kPrefix + "/state/brightness");
}

TEST_F(BrokerTest, FramesArePngsPublishedOnlyOnChangeAndAtMostOncePerInterval) {
  FakeCommandPort port;
  MqttBridge bridge(port, BridgeOptions(broker.Port(), log));
  ASSERT_TRUE(bridge.Start(nullptr));
  ASSERT_TRUE(WaitForCounter(bridge, &MqttBridge::Counters::connects, 1)) << log.All();
  TestClient watcher(broker.Port());
  ASSERT_TRUE(watcher.Connect());
  ASSERT_TRUE(watcher.Subscribe(kPrefix + "/state/frame"));
  ASSERT_TRUE(watcher.Subscribe(kPrefix + "/availability"));
  ASSERT_TRUE(watcher.WaitFor(kPrefix + "/availability", "online").topic.size());

  port.Emit(FrameEvent(4));
  const auto first = watcher.WaitFor(kPrefix + "/state/frame");
  const auto rows = PngRows(first.payload);
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[3], "....#................");
  EXPECT_EQ(rows[0], std::string(21, '.'));

  // 60 changing frames in a burst, then the same frame many times: the topic carries far
  // fewer pictures, and ends on the last frame.
  for (int i = 0; i < 60; ++i) port.Emit(FrameEvent(i));
  for (int i = 0; i < 50; ++i) port.Emit(FrameEvent(59));
  const bool last = watcher.WaitUntil([&](const std::vector<TestClient::Message>& all) {
    return !all.empty() && PngRows(all.back().payload).size() == 7 &&
           PngRows(all.back().payload)[3][59 % 21] == '#';
  });
  if (!last) {
    for (const auto& m : watcher.Messages()) {
      const auto r = PngRows(m.payload);
      ADD_FAILURE() << m.topic << " " << (r.size() == 7 ? r[3] : m.payload);
    }
  }
  ASSERT_TRUE(last);
  std::this_thread::sleep_for(500ms);  // room for any frame that should not come
  const auto frames = watcher.Messages();
  size_t pictures = 0;
  for (const auto& m : frames) pictures += m.topic == kPrefix + "/state/frame";
  EXPECT_LE(pictures, 8u);
  EXPECT_GE(pictures, 2u);
}

TEST_F(BrokerTest, ALostConnectionShowsOfflineByTheWillAndTheBridgeComesBack) {
  FakeCommandPort port;
  MqttBridge bridge(port, BridgeOptions(broker.Port(), log));
  ASSERT_TRUE(bridge.Start(nullptr));
  ASSERT_TRUE(WaitForCounter(bridge, &MqttBridge::Counters::connects, 1));
  TestClient watcher(broker.Port());
  ASSERT_TRUE(watcher.Connect());
  ASSERT_TRUE(watcher.Subscribe(kPrefix + "/availability"));
  ASSERT_TRUE(watcher.WaitFor(kPrefix + "/availability", "online").topic.size());

  // Another client taking the bridge's client id makes the broker drop the bridge's connection
  // without a DISCONNECT, as a crash or a pulled cable would: the will says offline.
  const size_t from = watcher.Count();
  {
    TestClient usurper(broker.Port(), std::string("vellumor-") + kId);
    ASSERT_TRUE(usurper.Connect());
    EXPECT_EQ(watcher.WaitFor(kPrefix + "/availability", "offline", from).payload, "offline");
  }
  EXPECT_TRUE(watcher.WaitFor(kPrefix + "/availability", "online", from + 1).topic.size());
  EXPECT_TRUE(WaitForCounter(bridge, &MqttBridge::Counters::connects, 2));
}

TEST_F(BrokerTest, StoppingMarksOfflineAndRemovingClearsEveryRetainedTopic) {
  FakeCommandPort port;
  {
    MqttBridge bridge(port, BridgeOptions(broker.Port(), log));
    ASSERT_TRUE(bridge.Start(nullptr));
    ASSERT_TRUE(WaitForCounter(bridge, &MqttBridge::Counters::connects, 1));
    TestClient watcher(broker.Port());
    ASSERT_TRUE(watcher.Connect());
    ASSERT_TRUE(watcher.Subscribe(kPrefix + "/#"));
    ASSERT_TRUE(watcher.WaitFor(kPrefix + "/state/brightness", "high").topic.size());
    bridge.Stop();
    EXPECT_TRUE(watcher.WaitFor(kPrefix + "/availability", "offline").topic.size());
  }
  {
    TestClient late(broker.Port());
    ASSERT_TRUE(late.Connect());
    ASSERT_TRUE(late.Subscribe(kPrefix + "/availability"));
    EXPECT_TRUE(late.WaitFor(kPrefix + "/availability", "offline").retained);
  }

  MqttBridge bridge(port, BridgeOptions(broker.Port(), log));
  ASSERT_TRUE(bridge.Start(nullptr));
  ASSERT_TRUE(WaitForCounter(bridge, &MqttBridge::Counters::connects, 1));
  {
    TestClient watcher(broker.Port());
    ASSERT_TRUE(watcher.Connect());
    ASSERT_TRUE(watcher.Subscribe("#"));
    ASSERT_TRUE(watcher.WaitFor(kPrefix + "/state/message/8").topic.size());
  }
  bridge.Stop(MqttBridge::StopMode::Remove);

  // A probe subscribed to everything gets no retained message of this board back.
  TestClient probe(broker.Port());
  ASSERT_TRUE(probe.Connect());
  ASSERT_TRUE(probe.Subscribe("#"));
  probe.Publish("probe/end", "x", 1, false);
  ASSERT_TRUE(probe.WaitFor("probe/end").topic.size());
  for (const auto& m : probe.Messages()) {
    EXPECT_TRUE(m.topic == "probe/end") << "still retained: " << m.topic;
  }
}

bool WaitForService(const MqttService&, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kHangBound;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST_F(BrokerTest, TheServiceFollowsTheConfigurationFileAndWarnsOfAReadablePassword) {
  broker.Stop();
  MosquittoBroker secured;
  secured.AddUser("board", "right-password");
  secured.AddUser("watcher", "watcher-password");
  ASSERT_TRUE(secured.Start()) << secured.StartError();

  // No file, or no host: off, and no device id is made.
  TempProgramFolder folder;
  FakeCommandPort port;
  MqttService service(port, "1.0", log.Function(), folder.Str());
  service.Start();
  EXPECT_FALSE(service.Running());
  folder.Write("vellumor.conf", "[mqtt]\nport=1883\n");
  ASSERT_TRUE(WaitForService(service, [&] { return service.Applied() >= 2; }));
  EXPECT_FALSE(service.Running());
  EXPECT_FALSE(std::filesystem::exists(folder / "device-id"));

  // A broker named (saved the way vellumorctl saves): the bridge starts and connects.
  const std::string passFile = folder.Write("pass", "right-password\n").string();
  chmod(passFile.c_str(), 0644);
  IniFile ini;
  ini.Load((folder / "vellumor.conf").string());
  ini.Set("mqtt", "host", "127.0.0.1");
  ini.Set("mqtt", "port", std::to_string(secured.Port()));
  ini.Set("mqtt", "username", "board");
  ini.Set("mqtt", "password_file", "pass");
  ASSERT_TRUE(ini.Save((folder / "vellumor.conf").string()));
  ASSERT_TRUE(WaitForService(service, [&] { return service.Counters().connects >= 1; }))
      << log.All() << secured.Log();
  const std::string id = folder.Read("device-id").substr(0, 16);
  EXPECT_EQ(id.size(), 16u);
  EXPECT_THAT(log.All(), HasSubstr("can be read by other users"));
  EXPECT_THAT(log.All(), ::testing::Not(HasSubstr("right-password")));

  TestClient watcher(secured.Port());
  mosquitto_username_pw_set(watcher.Handle(), "watcher", "watcher-password");
  ASSERT_TRUE(watcher.Connect());
  ASSERT_TRUE(watcher.Subscribe("#"));
  const std::string discovery = "homeassistant/notify/vellumor_" + id + "/notify/config";
  // The watcher may have subscribed before the bridge published (a live copy, not flagged
  // retained): once it is there, a client that comes later must get it retained.
  ASSERT_FALSE(watcher.WaitFor(discovery).payload.empty());
  {
    TestClient late(secured.Port());
    mosquitto_username_pw_set(late.Handle(), "watcher", "watcher-password");
    ASSERT_TRUE(late.Connect());
    ASSERT_TRUE(late.Subscribe(discovery));
    EXPECT_TRUE(late.WaitFor(discovery).retained);
  }

  // The broker taken out of the file: the board's retained topics go, discovery first.
  const int applied = service.Applied();
  ini.Set("mqtt", "host", "");
  ASSERT_TRUE(ini.Save((folder / "vellumor.conf").string()));
  ASSERT_TRUE(WaitForService(service, [&] { return service.Applied() > applied; }));
  EXPECT_FALSE(service.Running());
  EXPECT_EQ(watcher.WaitFor(discovery, "").payload, "");
  TestClient probe(secured.Port());
  mosquitto_username_pw_set(probe.Handle(), "watcher", "watcher-password");
  ASSERT_TRUE(probe.Connect());
  ASSERT_TRUE(probe.Subscribe("#"));
  probe.Publish("probe/end", "x");
  ASSERT_TRUE(probe.WaitFor("probe/end").topic.size());
  for (const auto& m : probe.Messages()) EXPECT_EQ(m.topic, "probe/end") << "still retained";
  service.Stop();
}

TEST_F(BrokerTest, AWrongPasswordIsOneClearLineAndNoRetryStorm) {
  broker.Stop();
  MosquittoBroker secured;
  secured.AddUser("board", "right-password");
  ASSERT_TRUE(secured.Start()) << secured.StartError();

  FakeCommandPort port;
  MqttBridge::Options options = BridgeOptions(secured.Port(), log);
  options.config.username = "board";
  options.config.passwordFile = "/unused";
  options.password = "wrong-password";
  MqttBridge bridge(port, options);
  ASSERT_TRUE(bridge.Start(nullptr));
  ASSERT_TRUE(WaitForCounter(bridge, &MqttBridge::Counters::refusals, 1)) << log.All();
  std::this_thread::sleep_for(3s);  // a storm would make dozens of attempts by now

  const auto counters = bridge.GetCounters();
  EXPECT_EQ(counters.attempts, 1);
  EXPECT_EQ(counters.connects, 0);
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u) << log.All();
  EXPECT_THAT(lines[0], HasSubstr("refused the connection"));
  EXPECT_THAT(lines[0], ::testing::AnyOf(HasSubstr("user name or password"), HasSubstr("authori")));
  EXPECT_THAT(log.All(), ::testing::Not(HasSubstr("wrong-password")));
  bridge.Stop();
}

// A CA, a server certificate for 127.0.0.1 and a client certificate, made with openssl.
bool MakeCertificates(const TempProgramFolder& dir) {
  const std::string d = dir.Str();
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
  dir.Write("san.ext", "subjectAltName=IP:127.0.0.1\n");
  return Run("cd " + d + " && openssl req -x509" + ec + "-keyout ca.key -out ca.pem -days 2 " +
             "-subj /CN=VellumorTestCA >/dev/null 2>&1") &&
         Run("cd " + d + " && openssl req" + ec + "-keyout server.key -out server.csr " +
             "-subj /CN=127.0.0.1 >/dev/null 2>&1") &&
         Run("cd " + d + " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key " +
             "-CAcreateserial -out server.pem -days 2 -extfile san.ext >/dev/null 2>&1") &&
         Run("cd " + d + " && openssl req" + ec + "-keyout client.key -out client.csr " +
             "-subj /CN=board >/dev/null 2>&1") &&
         Run("cd " + d + " && openssl x509 -req -in client.csr -CA ca.pem -CAkey ca.key " +
             "-CAcreateserial -out client.pem -days 2 >/dev/null 2>&1") &&
         Run("cd " + d + " && openssl req -x509" + ec + "-keyout other.key -out other.pem " +
             "-days 2 -subj /CN=SomeoneElse >/dev/null 2>&1");
}

TEST_F(BrokerTest, TlsWithTheTestsOwnCaAndAClientCertificate) {
  ASSERT_TRUE(testing::Run("command -v openssl >/dev/null"))
      << "openssl is missing (scripts/install-deps.sh)";
  broker.Stop();
  TempProgramFolder certs;
  ASSERT_TRUE(MakeCertificates(certs));
  MosquittoBroker tls;
  tls.AddListenerLines("cafile " + (certs / "ca.pem").string() + "\ncertfile " +
                       (certs / "server.pem").string() + "\nkeyfile " +
                       (certs / "server.key").string() + "\nrequire_certificate true\n");
  ASSERT_TRUE(tls.Start()) << tls.StartError();

  FakeCommandPort port;
  MqttBridge::Options options = BridgeOptions(tls.Port(), log);
  options.config.tls = true;
  options.config.caFile = (certs / "ca.pem").string();
  options.config.certFile = (certs / "client.pem").string();
  options.config.keyFile = (certs / "client.key").string();
  {
    MqttBridge bridge(port, options);
    ASSERT_TRUE(bridge.Start(nullptr));
    ASSERT_TRUE(WaitForCounter(bridge, &MqttBridge::Counters::connects, 1))
        << log.All() << tls.Log();
    EXPECT_EQ(bridge.GetCounters().refusals, 0);
  }

  // A broker whose certificate the configured CA did not sign is never trusted.
  LogLines otherLog;
  options.config.caFile = (certs / "other.pem").string();
  options.log = otherLog.Function();
  MqttBridge wrong(port, options);
  ASSERT_TRUE(wrong.Start(nullptr));
  ASSERT_TRUE(WaitForCounter(wrong, &MqttBridge::Counters::refusals, 1)) << otherLog.All();
  EXPECT_EQ(wrong.GetCounters().connects, 0);
  EXPECT_THAT(otherLog.All(), HasSubstr("TLS"));

  // Missing certificate files are refused at start, not at the first connection.
  options.config.caFile = (certs / "absent.pem").string();
  MqttBridge absent(port, options);
  std::string error;
  EXPECT_FALSE(absent.Start(&error));
  EXPECT_THAT(error, HasSubstr("TLS"));
}

TEST_F(BrokerTest, BrokerRestartWhileNotifyingLosesNothingAndReconnectsQuickly) {
  FakeCommandPort port;
  MqttBridge bridge(port, BridgeOptions(broker.Port(), log));
  ASSERT_TRUE(bridge.Start(nullptr));
  ASSERT_TRUE(WaitForCounter(bridge, &MqttBridge::Counters::connects, 1));

  // The publisher sends while it is connected and the board is online, as a careful client
  // does, and takes the reply as the proof of delivery: a notification whose reply does not come
  // (the broker went away with it) is sent again with the same request id. Every notification
  // must arrive, and only the few caught in the restart may need a second try.
  TestClient publisher(broker.Port());
  ASSERT_TRUE(publisher.Connect());
  ASSERT_TRUE(publisher.Subscribe(kPrefix + "/availability"));
  ASSERT_TRUE(publisher.Subscribe(kPrefix + "/reply/notify"));
  constexpr int kCount = 150;
  std::atomic<int> sent{0}, resent{0};
  std::atomic<bool> failed{false};
  std::thread sender([&] {
    for (int i = 0; i < kCount && !failed; ++i) {
      const std::string id = "\"request_id\":" + std::to_string(i);
      for (int attempt = 0;; ++attempt) {
        if (attempt == 10 || !publisher.WaitConnectedAndSeen(kPrefix + "/availability", "online")) {
          failed = true;
          break;
        }
        if (attempt > 0) ++resent;
        const size_t from = publisher.Count();
        publisher.Publish(kPrefix + "/cmd/notify",
                          "{\"text\":\"n" + std::to_string(i) + "\"," + id + "}");
        bool replied = false;
        publisher.WaitUntil(
            [&](const std::vector<TestClient::Message>& all) {
              for (size_t k = from; k < all.size(); ++k) {
                if (all[k].topic == kPrefix + "/reply/notify" &&
                    all[k].payload.find(id + "}") != std::string::npos) {
                  replied = true;
                }
                // Gone offline: this try may be lost; try again once the board is back.
                if (all[k].topic == kPrefix + "/availability" && all[k].payload != "online") {
                  return true;
                }
              }
              return replied;
            },
            1000ms);
        if (replied) break;
      }
      sent = i + 1;
      std::this_thread::sleep_for(10ms);
    }
  });

  while (sent < kCount / 3 && !failed) std::this_thread::sleep_for(5ms);
  broker.Stop();
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(broker.Start()) << broker.StartError();
  const auto back = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitForCounter(bridge, &MqttBridge::Counters::connects, 2)) << log.All();
  const auto reconnect = std::chrono::steady_clock::now() - back;
  sender.join();
  ASSERT_FALSE(failed);

  EXPECT_LT(reconnect, 5s) << log.All();
  EXPECT_LE(resent, 5) << "notifications sent again";
  std::printf("restart: %d of %d sent again, back %.2f s after the broker\n", resent.load(), kCount,
              std::chrono::duration<double>(reconnect).count());
  std::set<std::string> seen;
  for (const auto& request : port.Requests()) {
    const json r = json::parse(request);
    if (r["command"] == "notify") seen.insert(r["text"].get<std::string>());
  }
  for (int i = 0; i < kCount; ++i) EXPECT_TRUE(seen.count("n" + std::to_string(i))) << i;
  // The loss was logged once, not once per attempt.
  size_t lost = 0;
  for (const auto& line : log.Lines())
    lost += line.find("lost the connection") != std::string::npos;
  EXPECT_EQ(lost, 1u) << log.All();
}

}  // namespace
}  // namespace vellumor
