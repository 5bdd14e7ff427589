// The control socket and vellumorctl against the real program with the simulated board: every
// command's main path and its errors, notifications on the wire (the interrupted message resumes
// at its start), the queue policies, reconnects, the peer check, malformed and oversized input,
// and a client that never reads. Every reply and event is checked against the schema.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "E2eFixtures.h"
#include "E2eMedia.h"
#include "platform/ControlSocket.h"
#include "support/ConnectAsOtherUser.h"
#include "support/JsonSchemaCheck.h"

namespace vellumor::e2e {
namespace {

using nlohmann::json;

const testing::JsonSchemaCheck& Schema() {
  static const testing::JsonSchemaCheck schema(VELLUMOR_CONTROL_SCHEMA);
  return schema;
}

// One connection to the program: requests with their replies, and the events it watches, each
// checked against the schema.
class Client : public testing::ControlClient {
 public:
  explicit Client(const std::string& path) : ControlClient(path) {
    CheckLines([](const std::string& line, const std::string& kind) {
      return Schema().CheckLine(line, kind);
    });
  }
};

// The queue events of one kind, as their ids.
std::vector<uint64_t> Ids(const std::vector<json>& events, const std::string& change) {
  std::vector<uint64_t> ids;
  for (const auto& e : events) {
    if (e.value("event", "") == "queue" && e.value("change", "") == change)
      ids.push_back(e["id"].get<uint64_t>());
  }
  return ids;
}

class ControlTest : public FastBoardTest {
 protected:
  std::string SocketPath() const {
    return (RuntimeFolder() / "vellumor" / "control.sock").string();
  }

  // Starts the program and connects once its socket is up.
  std::unique_ptr<Client> StartAndConnect(const std::vector<std::string>& arguments = {}) {
    StartProgram(arguments);
    auto client = std::make_unique<Client>(SocketPath());
    EXPECT_TRUE(client->Connected()) << "no control socket at " << SocketPath();
    return client;
  }
};

TEST_F(ControlTest, ANotificationInterruptsTheMessageAndTheMessageResumesAtItsStart) {
  auto client = StartAndConnect();
  ASSERT_TRUE(client->Connected());
  ASSERT_EQ(client->Ask({{"command", "watch"}})["ok"], true);
  // Well into the first message: its lead-in is behind it and its text is moving.
  ASSERT_GE(WaitForFrames(40, 20s).size(), 40u);
  const auto note = LeftScroll(TextStrip(FontPath(), "Hi!", 21));
  const CommandResult r = Ctl({"notify", "Hi!", "--speed", "7"});  // 20 ms a step here
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("queued"), std::string::npos) << r.output;

  const auto frames = WaitForFrames(DecodeFrames(Board().Reports()).size() + note.size() + 60, 20s);
  const long at = FindRun(frames, note, 1);
  ASSERT_GE(at, 0) << "the notification's frames never came whole";
  // Before it, the first message had been playing from its start, step by step.
  const long before =
      FindRun(frames, std::vector<board::Frame>(first_.begin(), first_.begin() + at), 0);
  EXPECT_EQ(before, 0) << "up to the notification the board showed the first message";
  EXPECT_GE(at, 40);
  // After it, the message that was interrupted starts again from its first step.
  ASSERT_GE(frames.size(), at + note.size() + 60);
  for (size_t i = 0; i < 60; ++i) {
    ASSERT_EQ(frames[at + note.size() + i].leds, first_[i])
        << "step " << i << " after the notification: got\n"
        << Picture(frames[at + note.size() + i].leds) << "expected\n"
        << Picture(first_[i]);
  }
  // The watcher saw it: the notification showing, then row 1 again.
  bool sawNotification = false;
  EXPECT_TRUE(client->WaitForEvents(
      [&](const std::vector<json>& events) {
        for (const auto& e : events) {
          if (e["event"] != "showing" || !e["showing"].is_object()) continue;
          if (e["showing"]["kind"] == "notification") sawNotification = true;
          if (sawNotification && e["showing"]["kind"] == "message" && e["showing"]["row"] == 1)
            return true;
        }
        return false;
      },
      10s));
}

TEST_F(ControlTest, EachQueuePolicyKeepsItsOrderOnTheBoard) {
  auto client = StartAndConnect();
  ASSERT_TRUE(client->Connected());
  ASSERT_GE(WaitForFrames(5, 20s).size(), 5u);
  client->Ask({{"command", "watch"}});
  const auto notify = [&](json request) {
    request["command"] = "notify";
    request["speed"] = 7;
    const json reply = client->Ask(request);
    EXPECT_EQ(reply["ok"], true) << reply.dump();
    return reply.value("id", uint64_t{0});
  };
  // Stack: all of them, in turn.
  const uint64_t a = notify({{"text", "A"}}), b = notify({{"text", "B"}}),
                 c = notify({{"text", "C"}});
  ASSERT_TRUE(
      client->WaitForEvents([&](const auto& e) { return Ids(e, "ended").size() >= 3; }, 20s));
  EXPECT_EQ(Ids(client->Events(), "started"), (std::vector<uint64_t>{a, b, c}));
  const size_t fromFrame = 0;
  const long atA =
      FindRun(WaitForFrames(0, 0ms), LeftScroll(TextStrip(FontPath(), "A", 21)), fromFrame);
  const long atB =
      FindRun(WaitForFrames(0, 0ms), LeftScroll(TextStrip(FontPath(), "B", 21)), fromFrame);
  const long atC =
      FindRun(WaitForFrames(0, 0ms), LeftScroll(TextStrip(FontPath(), "C", 21)), fromFrame);
  EXPECT_TRUE(atA >= 0 && atB > atA && atC > atB) << atA << " " << atB << " " << atC;
  client->Events().clear();

  // Replace: what waits is dropped; the one showing finishes.
  const uint64_t d = notify({{"text", "D"}, {"repeat", 3}});
  ASSERT_TRUE(client->WaitForEvents(
      [&](const auto& ev) {
        const auto started = Ids(ev, "started");
        return std::find(started.begin(), started.end(), d) != started.end();
      },
      20s))
      << "D never showed";
  const uint64_t e = notify({{"text", "E"}}), f = notify({{"text", "F"}});
  const uint64_t g = notify({{"text", "G"}, {"policy", "replace"}});
  ASSERT_TRUE(client->WaitForEvents(
      [&](const auto& ev) {
        const auto ended = Ids(ev, "ended");
        return std::find(ended.begin(), ended.end(), g) != ended.end();
      },
      20s));
  EXPECT_EQ(Ids(client->Events(), "started"), (std::vector<uint64_t>{d, g}));
  EXPECT_EQ(Ids(client->Events(), "dropped"), (std::vector<uint64_t>{e, f}));
  client->Events().clear();

  // Key: the one showing with the key gives way at its next step; one waiting is replaced where
  // it waits.
  const uint64_t k1 = notify({{"text", "build 1"}, {"key", "build"}, {"repeat", 20}});
  ASSERT_TRUE(
      client->WaitForEvents([&](const auto& ev) { return !Ids(ev, "started").empty(); }, 10s));
  const uint64_t x = notify({{"text", "X"}});
  const uint64_t k2 = notify({{"text", "build 2"}, {"key", "build"}});
  const uint64_t y = notify({{"text", "Y"}, {"key", "other"}});
  const uint64_t y2 = notify({{"text", "Z"}, {"key", "other"}});
  ASSERT_TRUE(
      client->WaitForEvents([&](const auto& ev) { return Ids(ev, "ended").size() >= 4; }, 30s));
  EXPECT_EQ(Ids(client->Events(), "started"), (std::vector<uint64_t>{k1, k2, x, y2}));
  EXPECT_NE(y, y2);
  bool replacedShowing = false;
  for (const auto& ev : client->Events()) {
    if (ev["event"] == "queue" && ev["change"] == "ended" && ev["id"] == k1)
      replacedShowing = ev["reason"] == "replaced";
  }
  EXPECT_TRUE(replacedShowing);
  // "build 1" was cut short: its frames never came whole, "build 2" did.
  const auto frames = WaitForFrames(0, 0ms);
  EXPECT_LT(FindRun(frames, LeftScroll(TextStrip(FontPath(), "build 1", 21)), 0), 0);
  EXPECT_GE(FindRun(frames, LeftScroll(TextStrip(FontPath(), "build 2", 21)), 0), 0);
  EXPECT_EQ(client->Ask({{"command", "status"}})["queue"], 0);
}

TEST_F(ControlTest, TheStoreCommandsChangeWhatTheEditorWouldAndSendSavesAndPlaysIt) {
  auto client = StartAndConnect();
  ASSERT_TRUE(client->Connected());
  json reply = client->Ask({{"command", "messages"}});
  ASSERT_EQ(reply["count"], 2);
  EXPECT_EQ(reply["messages"][0]["text"], "Welcome to Vellumor!");
  EXPECT_EQ(reply["messages"][1]["speed"], 6);

  reply = client->Ask({{"command", "add"},
                       {"type", "text"},
                       {"text", "Caf\u00e9 open"},
                       {"speed", 7},
                       {"direction", "left"}});
  EXPECT_EQ(reply["row"], 3);
  reply = client->Ask(
      {{"command", "message_set"}, {"row", 1}, {"text", "Build green"}, {"flash", false}});
  EXPECT_EQ(reply["message"]["text"], "Build green");
  reply = client->Ask({{"command", "swap"}, {"row", 1}, {"with", 2}});
  EXPECT_EQ(reply["ok"], true);
  reply = client->Ask({{"command", "message"}, {"row", 2}});
  EXPECT_EQ(reply["message"]["text"], "Build green");
  reply = client->Ask({{"command", "remove"}, {"row", 1}});
  EXPECT_EQ(reply["count"], 2);
  reply = client->Ask({{"command", "brightness"}, {"level", "high"}});
  EXPECT_EQ(reply["brightness"], "high");

  // Errors: a row past the list, a change that does not fit the message, a full list.
  EXPECT_EQ(client->Ask({{"command", "message"}, {"row", 5}})["error"]["code"], "not_found");
  EXPECT_EQ(client->Ask({{"command", "remove"}, {"row", 7}})["error"]["code"], "not_found");
  EXPECT_EQ(client->Ask({{"command", "message_set"},
                         {"row", 1},
                         {"pictures", json::array({"/x.bmp"})}})["error"]["code"],
            "refused");
  for (int i = 0; i < 6; ++i) client->Ask({{"command", "add"}, {"type", "text"}, {"text", "n"}});
  EXPECT_EQ(client->Ask({{"command", "add"}, {"type", "text"}})["error"]["code"], "refused");
  for (int i = 0; i < 6; ++i) client->Ask({{"command", "remove"}, {"row", 3}});

  client->Ask({{"command", "watch"}});
  ASSERT_EQ(client->Ask({{"command", "send"}})["ok"], true);
  ASSERT_TRUE(client->WaitForEvents(
      [](const auto& ev) {
        for (const auto& e : ev)
          if (e["event"] == "saved") return true;
        return false;
      },
      20s))
      << "no saved event";
  const std::string ini = ReadProgramFile("LED.ini");
  EXPECT_NE(ini.find("Build green"), std::string::npos);
  EXPECT_NE(ini.find("Caf\xE9 open"), std::string::npos) << "texts are stored in the code page";
  EXPECT_EQ(ini.find("Welcome to Vellumor!"), std::string::npos);
  // The board plays the new list: the text of row 2 goes by.
  const auto scroll = LeftScroll(TextStrip(FontPath(), "Caf\xE9 open", 21));
  ASSERT_TRUE(Board().WaitFor(
      [&](const auto& reports) { return FindRun(DecodeFrames(reports), scroll, 0) >= 0; }, 30s));
  EXPECT_EQ(DecodeFrames(Board().Reports()).back().brightness, 2) << "high brightness";

  // Stop and play.
  const size_t eventsBefore = client->Mark();
  EXPECT_EQ(client->Ask({{"command", "stop"}})["ok"], true);
  ASSERT_FALSE(client->WaitForEvent("playing", 20s, eventsBefore, "playing", false).is_null())
      << "no playing event after stop: " << client->EventNames(eventsBefore);
  ASSERT_EQ(client->Ask({{"command", "status"}})["playing"], false);
  const size_t stoppedAt = DecodeFrames(Board().Reports()).size();
  // Nothing says that nothing happens: a few of the message's steps' time must pass silent.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(DecodeFrames(Board().Reports()).size(), stoppedAt) << "nothing plays after stop";
  EXPECT_EQ(client->Ask({{"command", "play"}})["ok"], true);
  EXPECT_GT(WaitForFrames(stoppedAt + 10, 10s).size(), stoppedAt + 5);
  const json status = client->Ask({{"command", "status"}});
  EXPECT_EQ(status["version"], 1);
  EXPECT_EQ(status["connected"], true);
  EXPECT_EQ(status["playing"], true);
  EXPECT_EQ(status["brightness"], "high");
}

TEST_F(ControlTest, VellumorctlSpeaksInWordsWithDocumentedExitCodes) {
  // No program yet.
  CommandResult r = Ctl({"status"});
  EXPECT_EQ(r.exitCode, 3);
  StartAndConnect({"minimize"});
  ASSERT_TRUE(WaitForProbes(Board(), 3, 20s));
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* says;  // in its standard output
  };
  const Case cases[] = {
      {{"status"}, 0, "Board:         connected"},
      {{"--json", "status"}, 0, "\"version\":1"},
      {{"messages"}, 0, "Welcome to Vellumor!"},
      {{"message", "2"}, 0, "Send me your messages"},
      {{"message", "6"}, 1, ""},  // no such message
      {{"message", "9"}, 2, ""},  // outside 1..8
      {{"notify"}, 2, ""},        // no text
      {{"notify", "x", "--speed", "fast"}, 2, ""},
      {{"frobnicate"}, 2, ""},
      {{"picture", "/no/such/file.bmp"}, 1, ""},
      {{"notify", "--help"}, 0, "Usage: vellumorctl notify"},
      {{"watch", "--help"}, 0, "--frames"},
      {{"--help"}, 0, "Exit codes"},
      {{"--version"}, 0, "vellumorctl "},
      {{"mqtt", "--help"}, 0, "keys: host port"},
      {{"help", "mqtt"}, 0, "vellumor.conf"},
      {{"picture", "--help"}, 0, "BMP, JPEG, PNG, GIF or WebP"},
      {{"dismiss", "--all"}, 0, "ended"},
      {{"brightness", "low"}, 0, "Brightness low"},
      {{"show"}, 0, ""},
      {{"version"}, 0, "program_version: "},
      {{"version", "--help"}, 0, "Usage: vellumorctl version"},
      {{"version", "--frames"}, 2, ""},
  };
  for (const auto& tc : cases) {
    std::string line;
    for (const auto& a : tc.args) line += " " + a;
    SCOPED_TRACE("vellumorctl" + line);
    r = Ctl(tc.args);
    EXPECT_EQ(r.exitCode, tc.exitCode) << r.output;
    EXPECT_NE(r.output.find(tc.says), std::string::npos) << r.output;
  }
  EXPECT_FALSE(WaitForMainWindow(10s).empty())
      << "show raises the window of a program started hidden";
}

TEST_F(ControlTest, ASecondStartIsRefusedAndTheRunningCopyShowsItsWindow) {
  StartAndConnect({"minimize"});
  ASSERT_TRUE(WaitForProbes(Board(), 3, 20s));
  EXPECT_TRUE(WaitForMainWindow(1000ms).empty());
  auto& second = StartProgram();
  EXPECT_FALSE(WaitForMainWindow(15s).empty()) << "the running copy shows its window";
  const std::string box = WaitForWindow("^Error$", 15s);
  ASSERT_FALSE(box.empty());
  ASSERT_TRUE(WaitForPrompts(1, 5s));
  EXPECT_EQ(PromptLines(), std::vector<std::string>{"Error\tVellumor is running!"});
  EXPECT_TRUE(Key(box, "Return"));
  EXPECT_TRUE(second.WaitExit(10s));
}

TEST_F(ControlTest, MalformedAndOversizedInputIsAnsweredAndTheConnectionStays) {
  auto client = StartAndConnect();
  ASSERT_TRUE(client->Connected());
  EXPECT_EQ(client->AskLine("not json", "")["error"]["code"], "bad_json");
  EXPECT_EQ(client->AskLine("{\"command\":\"notify\",\"text\":\"" + std::string(70000, 'x') + "\"}",
                            "")["error"]["code"],
            "too_long");
  EXPECT_EQ(
      client->AskLine("{\"command\":\"status\",\"request_id\":\"after\"}", "status")["request_id"],
      "after");
  EXPECT_EQ(client->Ask({{"command", "nope"}, {"request_id", 5}})["error"]["code"],
            "unknown_command");
  EXPECT_EQ(client->Ask(
                {{"command", "notify"}, {"text", "x"}, {"sound", "/no/such.wav"}})["error"]["code"],
            "not_found");
  EXPECT_EQ(client->Ask({{"command", "notify"},
                         {"text", "x"},
                         {"sound", (ProgramFolder() / "LED.ini").string()}})["error"]["code"],
            "bad_request");
}

TEST_F(ControlTest, ABoardThatComesAndGoesIsReportedAndClientsCanComeBack) {
  auto client = StartAndConnect();
  ASSERT_TRUE(client->Connected());
  client->Ask({{"command", "watch"}});
  ASSERT_TRUE(WaitForProbes(Board(), 3, 20s));
  Board().Unplug();
  ASSERT_TRUE(client->WaitForEvents(
      [](const auto& ev) {
        for (const auto& e : ev)
          if (e["event"] == "disconnected") return true;
        return false;
      },
      10s));
  EXPECT_EQ(client->Ask({{"command", "status"}})["connected"], false);
  // A notification while the board is away waits and shows once it is back.
  const json queued = client->Ask({{"command", "notify"}, {"text", "back"}, {"speed", 7}});
  EXPECT_EQ(queued["ok"], true);
  Board().Plug();
  ASSERT_TRUE(client->WaitForEvents(
      [](const auto& ev) {
        for (const auto& e : ev)
          if (e["event"] == "connected") return true;
        return false;
      },
      10s));
  ASSERT_TRUE(Board().WaitFor(
      [&](const auto& reports) {
        return FindRun(DecodeFrames(reports), LeftScroll(TextStrip(FontPath(), "back", 21)), 0) >=
               0;
      },
      20s))
      << "the notification shows once the board is back";

  // Connections come and go; each new one is served.
  for (int i = 0; i < 5; ++i) {
    Client again(SocketPath());
    ASSERT_TRUE(again.Connected());
    EXPECT_EQ(again.Ask({{"command", "status"}})["connected"], true);
  }
}

TEST_F(ControlTest, AClientThatNeverReadsStallsNeitherThePlayerNorOtherClients) {
  auto client = StartAndConnect();
  ASSERT_TRUE(client->Connected());
  // Watches every frame and never reads a byte.
  Client idle(SocketPath());
  ASSERT_TRUE(idle.Connected());
  ControlConnection raw;
  std::string error;
  ASSERT_TRUE(raw.Connect(SocketPath(), error));
  ASSERT_TRUE(raw.SendLine(R"({"command":"watch","frames":true})", 5000));
  const size_t before = WaitForFrames(10, 20s).size();
  // A few seconds of frames at 20 ms fill any socket buffer the idle client has.
  const size_t later = WaitForFrames(before + 400, 30s).size();
  EXPECT_GE(later, before + 400) << "playback went on";
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(client->Ask({{"command", "status"}})["ok"], true);
    EXPECT_EQ(idle.Ask({{"command", "status"}})["ok"], true);
  }
  // A hundred more at once, all answered, while the board goes on getting its frames.
  std::vector<std::unique_ptr<Client>> crowd;
  for (int i = 0; i < 100; ++i) {
    crowd.push_back(std::make_unique<Client>(SocketPath()));
    ASSERT_TRUE(crowd.back()->Connected()) << i;
  }
  const size_t crowdStart = DecodeFrames(Board().Reports()).size();
  for (auto& c : crowd) EXPECT_EQ(c->Ask({{"command", "status"}})["ok"], true);
  EXPECT_GT(WaitForFrames(crowdStart + 20, 10s).size(), crowdStart + 10);
}

TEST_F(ControlTest, PicturesAndSoundsFromOutsideShowAndAreSavedAsTheEditorSavesThem) {
  auto client = StartAndConnect();
  ASSERT_TRUE(client->Connected());
  ASSERT_GE(WaitForFrames(5, 20s).size(), 5u);
  const fs::path pictures = Home() / "pictures";
  fs::create_directories(pictures);
  // The left half of the top row and a diagonal: dark pixels light their LED.
  const auto dark = [](int x, int y) { return (y == 0 && x < 10) || x == y; };
  WriteFile(pictures / "sign.bmp", BmpFile(21, 7, dark));
  WriteFile(pictures / "ding.wav", WavFile());
  board::Frame expected{};
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 21; ++x)
      if (dark(x, y)) expected[(board::kFirstDisplayColumn + x) * board::kFrameRows + (6 - y)] = 1;

  const CommandResult r = Ctl({"picture", (pictures / "sign.bmp").string(), "--effect", "stable",
                               "--sound", (pictures / "ding.wav").string()});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  ASSERT_TRUE(Board().WaitFor(
      [&](const auto& reports) { return FindRun(DecodeFrames(reports), {expected}, 0) >= 0; }, 20s))
      << "the picture never showed";
  EXPECT_NE(ReadFile(VoiceLog()).find("play " + (pictures / "ding.wav").string()),
            std::string::npos)
      << ReadFile(VoiceLog());

  // A picture that cannot be read is refused with the reader's message, and nothing is queued.
  WriteFile(pictures / "broken.bmp", "BM not really");
  const json refused = client->Ask(
      {{"command", "picture"}, {"files", json::array({(pictures / "broken.bmp").string()})}});
  EXPECT_EQ(refused["error"]["code"], "refused") << refused.dump();

  // As a message: saved with a copy in Resource/, as the editor's Send does.
  const json added =
      client->Ask({{"command", "add"},
                   {"type", "pictures"},
                   {"pictures", json::array({{{"file", (pictures / "sign.bmp").string()},
                                              {"voice", (pictures / "ding.wav").string()}}})}});
  ASSERT_EQ(added["row"], 3) << added.dump();
  client->Ask({{"command", "watch"}});
  ASSERT_EQ(client->Ask({{"command", "send"}})["ok"], true);
  ASSERT_TRUE(client->WaitForEvents(
      [](const auto& ev) {
        for (const auto& e : ev)
          if (e["event"] == "saved") return true;
        return false;
      },
      20s));
  // The save names its copies after the row and slot, and the message now points at them.
  const json saved = client->Ask({{"command", "message"}, {"row", 3}});
  const std::string file = saved["message"]["pictures"][0]["file"];
  const std::string voice = saved["message"]["pictures"][0]["voice"];
  ASSERT_EQ(file.rfind("Resource\\", 0), 0u) << file;
  ASSERT_EQ(voice.rfind("Resource\\", 0), 0u) << voice;
  EXPECT_EQ(ReadFile(ProgramFolder() / "Resource" / file.substr(9)), BmpFile(21, 7, dark));
  EXPECT_EQ(ReadFile(ProgramFolder() / "Resource" / voice.substr(9)), WavFile());
  EXPECT_NE(ReadProgramFile("LED.ini").find(file), std::string::npos);
}

TEST_F(ControlTest, APeerOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start a child as another user";
  auto client = StartAndConnect();
  ASSERT_TRUE(client->Connected());
  EXPECT_EQ(testing::ConnectAsOtherUser(SocketPath()), 2) << "the private folder keeps it out";
  // With the way opened by hand, the program itself still refuses the stranger.
  for (fs::path p = RuntimeFolder() / "vellumor"; p != p.root_path(); p = p.parent_path()) {
    if (p.string().size() <= fs::temp_directory_path().string().size()) break;
    chmod(p.c_str(), 0755);
  }
  chmod(SocketPath().c_str(), 0666);
  EXPECT_EQ(testing::ConnectAsOtherUser(SocketPath()), 0);
  EXPECT_EQ(client->Ask({{"command", "status"}})["ok"], true);
}

}  // namespace
}  // namespace vellumor::e2e
