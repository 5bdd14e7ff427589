#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "control/CommandLayer.h"
#include "control/CommandTable.h"
#include "control/Request.h"
#include "support/JsonSchemaCheck.h"

namespace vellumor::control {
namespace {

using nlohmann::json;

const testing::JsonSchemaCheck& Schema() {
  static const testing::JsonSchemaCheck schema(VELLUMOR_CONTROL_SCHEMA);
  return schema;
}

// Records what reaches the target and answers every command at once with a reply the schema
// knows, so the layer's own reply building is checked too.
class RecordingTarget final : public ControlTarget {
 public:
  std::vector<std::string> calls;
  NotifyRequest notify;
  MessageChanges changes;
  int row = 0, other = 0, type = 0, level = -1;
  bool all = false;
  std::string key;
  live::App app;

  void AppSet(live::App a, Done done) override {
    calls.push_back("app_set");
    app = a;
    done(Outcome::Ok({{"app", live::AppToJson(a)}}));
  }
  void AppRemove(std::string name, Done done) override {
    calls.push_back("app_remove");
    done(Outcome::Ok({{"name", name}}));
  }
  void Apps(Done done) override {
    calls.push_back("apps");
    done(Outcome::Ok({{"apps", json::array()}}));
  }

  void Notify(NotifyRequest r, Done done) override {
    calls.push_back("notify");
    notify = std::move(r);
    done(Outcome::Ok({{"id", 7}, {"queue", 1}, {"key", nullptr}}));
  }
  void Dismiss(bool a, std::string k, Done done) override {
    calls.push_back("dismiss");
    all = a;
    key = k;
    done(Outcome::Ok({{"dismissed", 0}, {"queue", 0}}));
  }
  void Messages(Done done) override {
    calls.push_back("messages");
    done(Outcome::Ok({{"messages", json::array()}, {"count", 0}}));
  }
  void Message(int r, Done done) override {
    calls.push_back("message");
    row = r;
    done(Outcome::Fail(ErrorCode::NotFound, "there is no message"));
  }
  void SetMessage(int r, MessageChanges c, Done done) override {
    calls.push_back("message_set");
    row = r;
    changes = std::move(c);
    done(Outcome::Fail(ErrorCode::NotFound, "there is no message"));
  }
  void Add(int t, MessageChanges c, Done done) override {
    calls.push_back("add");
    type = t;
    changes = std::move(c);
    done(Outcome::Fail(ErrorCode::Refused, "the list is full"));
  }
  void Remove(int r, Done done) override {
    calls.push_back("remove");
    row = r;
    done(Outcome::Ok({{"count", 0}}));
  }
  void Swap(int r, int o, Done done) override {
    calls.push_back("swap");
    row = r;
    other = o;
    done(Outcome::Ok({{"count", 2}}));
  }
  void Brightness(int l, Done done) override {
    calls.push_back("brightness");
    level = l;
    done(Outcome::Ok({{"brightness", BrightnessName(l)}}));
  }
  void Send(Done done) override { Simple("send", done, {{"saving", true}, {"save", 1}}); }
  void Stop(Done done) override { Simple("stop", done); }
  void Play(Done done) override { Simple("play", done); }
  void Status(Done done) override {
    Simple(
        "status", done,
        {{"version", 1},
         {"connected", true},
         {"stalled", false},
         {"playing", false},
         {"showing", {{"kind", "notification"}, {"id", 3}, {"key", "build"}}},
         {"queue", 0},
         {"brightness", "high"},
         {"save",
          {{"saved", false}, {"save", 2}, {"file", "LED.ini"}, {"reason", "full"}, {"retry", 4}}}});
  }
  void Show(Done done) override { Simple("show", done); }

 private:
  void Simple(const char* name, Done& done, json fields = json::object()) {
    calls.push_back(name);
    done(Outcome::Ok(std::move(fields)));
  }
};

struct Rig {
  RecordingTarget target;
  CommandLayer layer{target};

  // The one reply, checked against the schema (the command's reply or the error reply).
  json Run(const std::string& line) {
    std::vector<std::string> replies;
    layer.Submit(line, [&](std::string reply) { replies.push_back(std::move(reply)); });
    EXPECT_EQ(replies.size(), 1u) << line;
    if (replies.empty()) return json();
    const json reply = json::parse(replies[0]);
    const json request = json::parse(line, nullptr, false);
    const bool named =
        request.is_object() && request.contains("command") && request["command"].is_string();
    const std::string command = named ? request["command"].get<std::string>() : "";
    const std::string def = reply.value("ok", false) ? "reply_" + command : "error_reply";
    EXPECT_EQ(Schema().Check(reply, def), "") << replies[0];
    return reply;
  }
};

TEST(CommandLayer, MalformedRequestsGetACodeAndAMessageAndNeverReachTheTarget) {
  struct Case {
    std::string line;
    const char* code;
    const char* mentions;  // a word the message must hold
  };
  const Case cases[] = {
      {"{", "bad_json", "JSON"},
      {"", "bad_json", "JSON"},
      {"{\"command\":\"notify\",\"text\":\"\xff\"}", "bad_json", "UTF-8"},
      {"[1,2]", "bad_request", "object"},
      {"42", "bad_request", "object"},
      {"{}", "bad_request", "command"},
      {"{\"command\":5}", "bad_request", "command"},
      {"{\"command\":\"explode\"}", "unknown_command", "explode"},
      {"{\"command\":\"status\",\"verbose\":true}", "bad_request", "verbose"},
      {"{\"command\":\"notify\"}", "bad_request", "text"},
      {"{\"command\":\"notify\",\"text\":\"\"}", "bad_request", "empty"},
      {"{\"command\":\"notify\",\"text\":7}", "bad_request", "text"},
      {"{\"command\":\"notify\",\"text\":\"a\\tb\"}", "bad_request", "control"},
      {"{\"command\":\"notify\",\"text\":\"" + std::string(1001, 'x') + "\"}", "bad_request",
       "1000"},
      {"{\"command\":\"notify\",\"text\":\"a\",\"speed\":9}", "bad_request", "speed"},
      {"{\"command\":\"notify\",\"text\":\"a\",\"speed\":2.5}", "bad_request", "whole"},
      {"{\"command\":\"notify\",\"text\":\"a\",\"speed\":18446744073709551615}", "bad_request",
       "speed"},
      {"{\"command\":\"notify\",\"text\":\"a\",\"effect\":\"sideways\"}", "bad_request", "stable"},
      {"{\"command\":\"notify\",\"text\":\"a\",\"repeat\":2,\"duration\":3}", "bad_request",
       "either"},
      {"{\"command\":\"notify\",\"text\":\"a\",\"duration\":0}", "bad_request", "duration"},
      {"{\"command\":\"notify\",\"text\":\"a\",\"policy\":\"key\"}", "bad_request", "key"},
      {"{\"command\":\"notify\",\"text\":\"a\",\"key\":\"" + std::string(65, 'k') + "\"}",
       "bad_request", "64"},
      {"{\"command\":\"picture\",\"files\":[]}", "bad_request", "12"},
      {"{\"command\":\"picture\",\"files\":[\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\",\"h\",\"i\","
       "\"j\",\"k\",\"l\",\"m\"]}",
       "bad_request", "12"},
      {"{\"command\":\"picture\",\"files\":\"a.bmp\"}", "bad_request", "list"},
      {"{\"command\":\"message\"}", "bad_request", "row"},
      {"{\"command\":\"message\",\"row\":0}", "bad_request", "row"},
      {"{\"command\":\"message\",\"row\":9}", "bad_request", "row"},
      {"{\"command\":\"message_set\",\"row\":1}", "bad_request", "at least one"},
      {"{\"command\":\"message_set\",\"row\":1,\"pictures\":[{\"file\":\"a\",\"size\":3}]}",
       "bad_request", "size"},
      {"{\"command\":\"swap\",\"row\":1}", "bad_request", "with"},
      {"{\"command\":\"brightness\",\"level\":\"max\"}", "bad_request", "high"},
      {"{\"command\":\"dismiss\",\"all\":true,\"key\":\"k\"}", "bad_request", "either"},
      {"{\"command\":\"notify\",\"text\":\"" + std::string(kMaxRequestBytes, 'x') + "\"}",
       "too_long", "65536"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.line.substr(0, 120));
    Rig rig;
    const json reply = rig.Run(tc.line);
    EXPECT_FALSE(reply.value("ok", true));
    EXPECT_EQ(reply["error"]["code"], tc.code);
    EXPECT_NE(reply["error"]["message"].get<std::string>().find(tc.mentions), std::string::npos)
        << reply["error"]["message"];
    EXPECT_TRUE(rig.target.calls.empty());
  }
}

TEST(CommandLayer, ANotificationIsOneLineOfUpTo1000Characters) {
  std::string e1000;
  for (int i = 0; i < 1000; ++i) e1000 += "\u00e9";  // 2,000 bytes, 1,000 characters
  const std::pair<std::string, std::string> cases[] = {
      {"one\ntwo", "one two"},
      {"one\r\ntwo\rthree\n", "one two three "},
      {"\n", " "},
      {e1000, e1000},
  };
  for (const auto& [given, shown] : cases) {
    SCOPED_TRACE(given.substr(0, 40));
    Rig rig;
    const json reply = rig.Run(json({{"command", "notify"}, {"text", given}}).dump());
    EXPECT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(rig.target.notify.text, shown);
  }
  Rig rig;
  const json reply = rig.Run(json({{"command", "notify"}, {"text", e1000 + "x"}}).dump());
  EXPECT_EQ(reply["error"]["code"], "bad_request");
}

TEST(CommandLayer, EveryCommandReachesTheTargetWithItsArgumentsAndEchoesTheRequestId) {
  Rig rig;
  const json ids[] = {json(1), json("abc"), json({{"n", 2}}), json(nullptr)};
  for (const json& id : ids) {
    const json reply = rig.Run(json({{"command", "status"}, {"request_id", id}}).dump());
    EXPECT_EQ(reply["request_id"], id);
  }
  EXPECT_EQ(rig.Run("{\"command\":\"show\"}")["request_id"], nullptr);

  rig.Run(
      R"({"command":"notify","text":"Caf\u00e9 \u20ac \u65e5","effect":"stable","speed":3,"flash":true,
              "duration":1.5,"priority":4,"key":"build","request_id":9})");
  EXPECT_EQ(rig.target.notify.text, "Caf\u00e9 \u20ac \u65e5")
      << "a notification's text stays UTF-8";
  EXPECT_EQ(rig.target.notify.options.direction, RollDirection::STABLE);
  EXPECT_EQ(rig.target.notify.options.speed, 3);
  EXPECT_TRUE(rig.target.notify.options.flash);
  EXPECT_EQ(rig.target.notify.options.durationMs, 1500);
  EXPECT_EQ(rig.target.notify.options.priority, 4);
  EXPECT_EQ(rig.target.notify.options.policy,
            QueuePolicy::Key);  // a key alone means the key policy
  EXPECT_EQ(rig.target.notify.options.key, "build");

  rig.Run(R"({"command":"notify","text":"x","policy":"replace"})");
  EXPECT_EQ(rig.target.notify.options.policy, QueuePolicy::Replace);
  EXPECT_EQ(rig.target.notify.options.direction, RollDirection::LEFT);
  EXPECT_EQ(rig.target.notify.options.repeat, 1);

  rig.Run(R"({"command":"picture","files":["/a.bmp","/b.jpg"],"repeat":3})");
  EXPECT_EQ(rig.target.notify.pictures, (std::vector<std::string>{"/a.bmp", "/b.jpg"}));
  EXPECT_EQ(rig.target.notify.options.repeat, 3);

  rig.Run(
      R"({"command":"message_set","row":2,"text":"\u00e9t\u00e9","direction":"up","speed":8,"flash":false,
              "pictures":["Resource\\a.bmp",{"file":"/p.jpg","voice":"/v.wav"}]})");
  EXPECT_EQ(rig.target.row, 2);
  EXPECT_EQ(*rig.target.changes.text, "\xE9t\xE9");
  EXPECT_EQ(*rig.target.changes.direction, RollDirection::UP);
  EXPECT_EQ(*rig.target.changes.speed, 8);
  EXPECT_FALSE(*rig.target.changes.flash);
  ASSERT_EQ(rig.target.changes.pictures->size(), 2u);
  EXPECT_EQ((*rig.target.changes.pictures)[0].file, "Resource\\a.bmp");
  EXPECT_EQ((*rig.target.changes.pictures)[1].voice, "/v.wav");

  rig.Run(R"({"command":"add","type":"pictures"})");
  EXPECT_EQ(rig.target.type, MessageType::BITMAP);
  rig.Run(R"({"command":"swap","row":1,"with":3})");
  EXPECT_EQ(rig.target.other, 3);
  rig.Run(R"({"command":"brightness","level":"low"})");
  EXPECT_EQ(rig.target.level, 0);
  rig.Run(R"({"command":"dismiss","key":"build"})");
  EXPECT_EQ(rig.target.key, "build");
  for (const char* c : {"messages", "send", "stop", "play"}) rig.Run(json({{"command", c}}).dump());
  // A command the layer answers from the table's handler alone, without the target.
  const json version = rig.Run(R"({"command":"version"})");
  EXPECT_EQ(version["program_version"], ProgramVersion());
  EXPECT_EQ(version["protocol"], kSchemaVersion);
  rig.Run(R"({"command":"message","row":4})");
  rig.Run(R"({"command":"remove","row":1})");
  EXPECT_EQ(
      rig.target.calls,
      (std::vector<std::string>{"status", "status", "status", "status", "show", "notify", "notify",
                                "notify", "message_set", "add", "swap", "brightness", "dismiss",
                                "messages", "send", "stop", "play", "message", "remove"}));
}

TEST(CommandLayer, AppsAreSetWithTheirContentAndRefusedInWords) {
  const struct {
    const char* line;
    const char* kind;  // reaches the target as this kind, or nullptr: refused
    const char* mentions;
  } cases[] = {
      {R"({"command":"app_set","name":"temp","text":"Out {time}","lifetime":900,"position":2})",
       "text", ""},
      {R"({"command":"app_set","name":"load","bars":[1,2,3],"max":10,"label":"CPU","every":3})",
       "bars", ""},
      {R"({"command":"app_set","name":"build","progress":40})", "progress", ""},
      {R"({"command":"app_set","name":"clock","blink":true})", "clock", ""},
      {R"({"command":"app_set","name":"date"})", "date", ""},
      {R"({"command":"app_set","text":"x"})", nullptr, "name"},
      {R"({"command":"app_set","name":"Temp","text":"x"})", nullptr, "name must be"},
      {R"({"command":"app_set","name":"t"})", nullptr, "one of"},
      {R"({"command":"app_set","name":"t","text":"x","progress":4})", nullptr, "one of"},
      {R"({"command":"app_set","name":"clock","text":"x"})", nullptr, "built-in"},
      {R"({"command":"app_set","name":"t","bars":[]})", nullptr, "1 to 21"},
      {R"({"command":"app_set","name":"t","bars":[1,"a"]})", nullptr, "number"},
      {R"({"command":"app_set","name":"t","progress":101})", nullptr, "0 to 100"},
      {R"({"command":"app_set","name":"t","text":"x","lifetime":-1})", nullptr, "lifetime"},
      {R"({"command":"app_set","name":"t","text":"x","position":9})", nullptr, "position"},
      {R"({"command":"app_set","name":"t","text":"x","colour":"red"})", nullptr, "colour"},
      {R"({"command":"app_set","name":"t","pictures":[{"data":"AAAA"}]})", nullptr,
       "program folder"},
      {R"({"command":"app_remove"})", nullptr, "name"},
  };
  for (const auto& c : cases) {
    Rig rig;
    const json reply = rig.Run(c.line);
    if (c.kind == nullptr) {
      EXPECT_FALSE(reply.value("ok", true)) << c.line;
      EXPECT_NE(reply["error"].value("message", "").find(c.mentions), std::string::npos)
          << c.line << " -> " << reply.dump();
      EXPECT_TRUE(rig.target.calls.empty()) << c.line;
    } else {
      EXPECT_TRUE(reply.value("ok", false)) << c.line << " -> " << reply.dump();
      EXPECT_STREQ(live::AppKindName(rig.target.app.kind), c.kind) << c.line;
    }
  }
  Rig rig;
  rig.Run(R"({"command":"app_set","name":"temp","text":"a\nb","lifetime":900,"position":2,)"
          R"("effect":"stable","speed":3,"flash":true})");
  EXPECT_EQ(rig.target.app.text, "a b");
  EXPECT_EQ(rig.target.app.lifetime, 900);
  EXPECT_EQ(rig.target.app.position, 2);
  EXPECT_EQ(rig.target.app.direction, RollDirection::STABLE);
  EXPECT_EQ(rig.target.app.speed, 3);
  EXPECT_TRUE(rig.target.app.flash);
  EXPECT_TRUE(rig.Run(R"({"command":"apps"})").value("ok", false));
  EXPECT_TRUE(rig.Run(R"({"command":"app_remove","name":"temp"})").value("ok", false));
}

TEST(CommandLayer, WatchSubscribesASessionAndFramesGoOnlyToThoseWhoAskedForThem) {
  Rig rig;
  EXPECT_EQ(rig.Run(R"({"command":"watch"})")["error"]["code"], "refused");  // no session

  std::vector<std::string> plain, framed;
  auto a = std::make_shared<CommandLayer::Session>();
  a->events = [&](const std::string& e) { plain.push_back(e); };
  auto b = std::make_shared<CommandLayer::Session>();
  b->events = [&](const std::string& e) { framed.push_back(e); };
  std::vector<std::string> replies;
  const auto keep = [&](std::string r) { replies.push_back(std::move(r)); };
  rig.layer.SubmitFrom(a, R"({"command":"watch"})", keep);
  EXPECT_FALSE(rig.layer.WantsFrames());
  rig.layer.SubmitFrom(b, R"({"command":"watch","frames":true})", keep);
  EXPECT_TRUE(rig.layer.WantsFrames());
  for (const auto& r : replies) EXPECT_EQ(Schema().CheckLine(r, "reply_watch"), "");

  const json frame = {
      {"event", "frame"},
      {"rows", json::array({std::string(21, '#'), std::string(21, '.'), std::string(21, '.'),
                            std::string(21, '.'), std::string(21, '.'), std::string(21, '.'),
                            std::string(21, '#')})}};
  rig.layer.Publish({{"event", "connected"}});
  rig.layer.Publish(frame);
  EXPECT_EQ(plain, (std::vector<std::string>{R"({"event":"connected"})"}));
  ASSERT_EQ(framed.size(), 2u);
  EXPECT_EQ(Schema().CheckLine(framed[1], "event"), "");

  rig.layer.EndSession(*b);
  EXPECT_FALSE(rig.layer.WantsFrames());
  rig.layer.Publish(frame);
  rig.layer.Publish({{"event", "disconnected"}});
  EXPECT_EQ(framed.size(), 2u);
  EXPECT_EQ(plain.size(), 2u);

  // The port's own subscriptions, as the MQTT bridge uses them.
  std::vector<std::string> port;
  const int id = rig.layer.Subscribe([&](const std::string& e) { port.push_back(e); }, false);
  EXPECT_GT(id, 0);
  rig.layer.Publish({{"event", "playing"}, {"playing", true}});
  rig.layer.Unsubscribe(id);
  rig.layer.Publish({{"event", "playing"}, {"playing", false}});
  EXPECT_EQ(port, (std::vector<std::string>{R"({"event":"playing","playing":true})"}));
}

// A watch's reply comes before any event on its connection, however busy the publisher is:
// a client reads the reply to what it asked first.
TEST(CommandLayer, AWatchIsAnsweredBeforeItsFirstEvent) {
  Rig rig;
  std::atomic<bool> stop{false};
  std::thread publisher([&] {
    while (!stop) rig.layer.Publish({{"event", "connected"}});
  });
  int eventFirst = 0;
  for (int i = 0; i < 3000; ++i) {
    std::mutex lock;
    std::vector<std::string> lines;
    auto session = std::make_shared<CommandLayer::Session>();
    session->events = [&](const std::string& e) {
      std::lock_guard<std::mutex> guard(lock);
      lines.push_back(e);
    };
    rig.layer.SubmitFrom(session, R"({"command":"watch"})", [&](const std::string& r) {
      std::lock_guard<std::mutex> guard(lock);
      lines.push_back(r);
    });
    rig.layer.EndSession(*session);
    std::lock_guard<std::mutex> guard(lock);
    if (!lines.empty() && lines.front().find("\"watching\"") == std::string::npos) ++eventFirst;
  }
  stop = true;
  publisher.join();
  EXPECT_EQ(eventFirst, 0) << "of 3000 watches, that many saw an event before their reply";
}

// A network way in names no file of this computer unless allowed; its media come as bytes, and
// the local socket keeps its paths.
TEST(CommandLayer, ANetworkRequestSendsMediaAsBytesAndNamesHostFilesOnlyWhenAllowed) {
  struct Case {
    std::string changes;  // the fields of a message_set for row 1
    bool hostPaths;
    const char* code;  // "" when it reaches the target
  };
  const Case cases[] = {
      {R"("pictures":["/home/me/a.bmp"])", false, "bad_request"},
      {R"("pictures":[{"file":"Resource\\a.bmp","voice":"/tmp/x.wav"}])", false, "bad_request"},
      {R"("voice":"C:\\x.wav")", false, "bad_request"},
      {R"("pictures":["/home/me/a.bmp"])", true, ""},
      {R"("pictures":["Resource\\a.bmp"])", false, ""},
      {R"("pictures":[{"data":"Qk0="}])", false, ""},
      {R"("pictures":[{"file":{"data":"Qk0="},"voice":{"data":"UklG"}}])", false, ""},
      {R"("voice":{"data":"UklG"})", false, ""},
      {R"("voice":{"data":""})", false, "bad_request"},
      {R"("voice":{"data":"U*lG"})", false, "bad_request"},
      {R"("voice":{"data":"UklG","name":"x"})", false, "bad_request"},
      {R"("voice":{"bytes":"UklG"})", false, "bad_request"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.changes);
    Rig rig;
    std::vector<std::string> replies;
    rig.layer.SubmitNetwork(R"({"command":"message_set","row":1,)" + tc.changes + "}", tc.hostPaths,
                            [&](std::string reply) { replies.push_back(std::move(reply)); });
    ASSERT_EQ(replies.size(), 1u);
    const json reply = json::parse(replies[0]);
    const bool reached = *tc.code == '\0';
    if (!reached) {
      EXPECT_EQ(reply["error"]["code"], tc.code) << reply;
    }
    EXPECT_EQ(rig.target.calls.size(), reached ? 1u : 0u) << reply;
  }

  Rig rig;
  rig.layer.SubmitNetwork(
      R"({"command":"message_set","row":1,"pictures":[{"file":{"data":"Qk0="},"voice":{"data":"UklG"}}]})",
      false, [](std::string) {});
  ASSERT_TRUE(rig.target.changes.pictures.has_value());
  EXPECT_EQ((*rig.target.changes.pictures)[0].fileData, "BM");
  EXPECT_EQ((*rig.target.changes.pictures)[0].voiceData, "RIF");
  // The same path through the local socket is the user's own.
  EXPECT_EQ(
      rig.Run(R"({"command":"message_set","row":1,"voice":"/home/me/x.wav"})")["error"]["code"],
      "not_found");  // the recording target's answer: it got there
  // A text the code page cannot hold is refused with the character named.
  const json text = rig.Run("{\"command\":\"add\",\"text\":\"ok \xE2\x9C\x93\"}");
  EXPECT_NE(text["error"]["message"].get<std::string>().find("\xE2\x9C\x93"), std::string::npos);
}

}  // namespace
}  // namespace vellumor::control
