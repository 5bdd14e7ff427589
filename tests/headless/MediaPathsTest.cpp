// The media a way in may name, through the real headless program: the socket's add and
// message_set refuse what cannot be a picture or a sound (as picture does) and change nothing;
// a path with a character Windows-1252 lacks is saved and played; over MQTT the media come as
// bytes, and a path of this computer is refused unless vellumor.conf allows it. An animated GIF
// given to add fills the slots with its frames as the editor does, and one shown as a picture
// notification shows its frames in turn.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "E2eMedia.h"
#include "HeadlessFixture.h"
#include "platform/Base64.h"
#include "platform/ControlSocket.h"
#include "render/GifEncoder.h"
#include "support/MqttTestSupport.h"

namespace vellumor::headless {
namespace {

using nlohmann::json;

// A picture with a dark top row and a diagonal, and the frame it shows as on the board.
bool Dark(int x, int y) { return (y == 0 && x < 10) || x == y; }

bool Stripes(int x, int) { return x % 3 == 0; }  // another picture, for notifications

board::Frame PictureFrame(bool (*dark)(int, int) = Dark) {
  board::Frame frame{};
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 21; ++x)
      if (dark(x, y)) frame[(board::kFirstDisplayColumn + x) * board::kFrameRows + (6 - y)] = 1;
  return frame;
}

// A reply's error code and message; empty when it has none.
std::string Code(const json& reply) {
  return reply.contains("error") ? reply["error"].value("code", "") : "";
}
std::string Says(const json& reply) {
  return reply.contains("error") ? reply["error"].value("message", "") : reply.dump();
}

class MediaPathsTest : public HeadlessTest {
 protected:
  void StartProgram() {
    settings_ = FastSettings();
    WriteFile(program_ / "LED.ini", settings_);
    Start();
    ASSERT_TRUE(notify_->WaitFor("READY=1", 1, 30s)) << Log();
    ASSERT_TRUE(control_.Connect(ControlSocketPath().string(), 0ms)) << control_.Error();
    ASSERT_TRUE(control_.Watch());
  }

  json Ask(const json& request) { return control_.Ask(request); }

  // The save a `send` replied with (`{"saving": true, "save": N}`) has been made: a `saved`
  // event of that number or a later one.
  bool WaitForSaved(const json& sent) {
    EXPECT_TRUE(sent.contains("save")) << sent.dump();
    const int64_t save = sent.value("save", int64_t{0});
    return control_.WaitForEvents(
        [&](const std::vector<json>& events) {
          for (const json& e : events)
            if (e.is_object() && e.value("event", "") == "saved" &&
                e.value("save", int64_t{-1}) >= save)
              return true;
          return false;
        },
        30s);
  }

  testing::ControlClient control_;
  std::string settings_;  // what LED.ini held at the start
};

TEST_F(MediaPathsTest, AddAndMessageSetRefuseWhatCanBeNeitherPictureNorSoundAndChangeNothing) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  const fs::path media = root_ / "media";
  fs::create_directories(media);
  WriteFile(media / "sign.bmp", e2e::BmpFile(21, 7, Dark));
  WriteFile(media / "notes.txt", "not a sound at all\n");
  ASSERT_EQ(mkfifo((media / "pipe.bmp").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", media / "zero.wav");
  fs::create_symlink("/dev/zero", media / "zero.bmp");
  WriteFile(media / "secret.bmp", e2e::BmpFile(21, 7, Dark));
  fs::permissions(media / "secret.bmp", fs::perms::none);
  const bool root = geteuid() == 0;  // root reads any file

  // A text message and a picture message to change.
  const json text = Ask({{"command", "add"}, {"text", "T"}});
  const json pictures = Ask({{"command", "add"},
                             {"type", "pictures"},
                             {"pictures", json::array({(media / "sign.bmp").string()})}});
  ASSERT_EQ(text["ok"], true) << text.dump();
  ASSERT_EQ(pictures["ok"], true) << pictures.dump();
  const int count = Ask({{"command", "messages"}})["count"];
  struct Case {
    json pictures;  // for a picture message; null: `voice` for a text message
    json voice;
    const char* code;
    const char* says;
  };
  const std::vector<Case> cases = {
      {json::array({(media / "pipe.bmp").string()}), nullptr, "refused", "not a regular file"},
      {json::array({(media / "zero.bmp").string()}), nullptr, "refused", "not a regular file"},
      {nullptr, (media / "zero.wav").string(), "refused", "not a regular file"},
      {json::array({"Resource\\..\\..\\..\\etc\\passwd"}), nullptr, "refused",
       "leaves the program folder"},
      {nullptr, "Resource/../../../etc/passwd", "refused", "leaves the program folder"},
      {nullptr, (media / "notes.txt").string(), "refused", "is not a WAV file"},
      {json::array(
           {{{"file", (media / "sign.bmp").string()}, {"voice", (media / "notes.txt").string()}}}),
       nullptr, "refused", "picture 1: "},
      {json::array({(media / "notes.txt").string()}), nullptr, "refused",
       "Unsupported picture format"},
      {json::array({(media / "missing.bmp").string()}), nullptr, "not_found", "no such picture"},
      {json::array({(media / "secret.bmp").string()}), nullptr, root ? "" : "refused",
       "can not be read"},
  };
  for (const Case& c : cases) {
    if (*c.code == '\0') continue;
    const json change =
        c.pictures.is_null() ? json{{"voice", c.voice}} : json{{"pictures", c.pictures}};
    json add = {{"command", "add"}, {"type", c.pictures.is_null() ? "text" : "pictures"}};
    add.update(change);
    const json added = Ask(add);
    EXPECT_EQ(Code(added), c.code) << added.dump();
    EXPECT_NE(Says(added).find(c.says), std::string::npos) << added.dump();
    json set = {{"command", "message_set"},
                {"row", c.pictures.is_null() ? text["row"] : pictures["row"]}};
    set.update(change);
    const json refused = Ask(set);
    EXPECT_EQ(Code(refused), c.code) << refused.dump();
  }
  const json after = Ask({{"command", "messages"}});
  EXPECT_EQ(after["count"], count) << "a refused add added a message";
  EXPECT_EQ(after["messages"][count - 1]["pictures"][0]["file"], (media / "sign.bmp").string())
      << "a refused message_set changed the message";
  EXPECT_EQ(ReadFile(program_ / "LED.ini"), settings_) << "nothing was to be saved";
}

TEST_F(MediaPathsTest, APathWithCharactersWindows1252LacksIsSavedAndPlayed) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  const fs::path picture = root_ / "media" / "bild-\xC3\xA4\xC3\xB6 \xE2\x9C\x93.bmp";  // äö ✓
  WriteFile(picture, e2e::BmpFile(21, 7, Dark));

  // A stored text cannot hold the ✓: refused with the character named, never saved as "?".
  const json text = Ask({{"command", "add"}, {"text", "ok \xE2\x9C\x93"}});
  EXPECT_EQ(Code(text), "bad_request") << text.dump();
  EXPECT_NE(Says(text).find("\xE2\x9C\x93"), std::string::npos) << text.dump();

  const json added = Ask({{"command", "add"},
                          {"type", "pictures"},
                          {"direction", "stable"},
                          {"pictures", json::array({picture.string()})}});
  ASSERT_EQ(added["ok"], true) << added.dump();
  EXPECT_EQ(added["message"]["pictures"][0]["file"], picture.string()) << added.dump();
  const int row = added["row"];
  const size_t before = FramesSoFar();
  const json sent = Ask({{"command", "send"}});
  ASSERT_EQ(sent["ok"], true);
  ASSERT_TRUE(WaitForSaved(sent)) << Log();
  const std::string copy = "BitmapMessage" + std::to_string(row) + "_PictureFile1.bmp";
  EXPECT_EQ(ReadFile(program_ / "Resource" / copy), ReadFile(picture)) << Log();
  EXPECT_NE(ReadFile(program_ / "LED.ini").find("=Resource\\" + copy), std::string::npos);
  EXPECT_EQ(Ask({{"command", "message"}, {"row", row}})["message"]["pictures"][0]["file"],
            "Resource\\" + copy);
  EXPECT_TRUE(WaitForRun({PictureFrame()}, 60s, before)) << "the picture never showed\n" << Log();
  EXPECT_EQ(Log().find("Can not open"), std::string::npos) << Log();
}

// Three frames of 21 x 7, a bar a third wide moving right, 100 ms each.
std::string WaveGif() {
  std::vector<testing::GifFrame> frames;
  for (int i = 0; i < 3; ++i) {
    frames.push_back(testing::GifFrame{0, 0, 21, 7, [i](int x, int) { return x / 7 == i ? 1 : 0; },
                                       DISPOSE_DO_NOT, 10, NO_TRANSPARENT_COLOR, false});
  }
  return testing::MakeGif(21, 7, {{255, 255, 255}, {0, 0, 0}}, frames);
}
bool Wave0(int x, int) { return x / 7 == 0; }
bool Wave1(int x, int) { return x / 7 == 1; }
bool Wave2(int x, int) { return x / 7 == 2; }

// True when the frames after `from`, each run of one frame taken once, hold `expected` in a row.
bool ShownInTurn(const std::vector<e2e::ReceivedReport>& reports,
                 const std::vector<board::Frame>& expected, size_t from) {
  const auto frames = DecodeFrames(reports);
  std::vector<board::Frame> screens;
  for (size_t i = from; i < frames.size(); ++i) {
    if (screens.empty() || screens.back() != frames[i]) screens.push_back(frames[i]);
  }
  return std::search(screens.begin(), screens.end(), expected.begin(), expected.end()) !=
         screens.end();
}

TEST_F(MediaPathsTest, AnAnimatedGifFillsTheSlotsAddTakesAndAPictureNotificationShowsItsFrames) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  const fs::path gif = root_ / "media" / "wave.gif";
  WriteFile(gif, WaveGif());
  const std::vector<board::Frame> wave = {PictureFrame(Wave0), PictureFrame(Wave1),
                                          PictureFrame(Wave2)};

  // A notification of the GIF shows each frame in turn, each for a stable step's screen.
  size_t before = FramesSoFar();
  const json shown = Ask({{"command", "picture"}, {"files", {gif.string()}}, {"effect", "stable"}});
  ASSERT_EQ(shown["ok"], true) << shown.dump();
  EXPECT_TRUE(board_->WaitFor([&](const auto& r) { return ShownInTurn(r, wave, before); }, 30s))
      << "the notification did not show the frames in turn\n"
      << Log();

  // add: the frames fill slot 1 and the empty ones after it, written to the user's cache
  // folder; the save copies them into Resource/ and they play in turn.
  const json added = Ask({{"command", "add"},
                          {"type", "pictures"},
                          {"direction", "stable"},
                          {"speed", 7},
                          {"pictures", {gif.string()}}});
  ASSERT_EQ(added["ok"], true) << added.dump();
  const json pictures = added["message"]["pictures"];
  ASSERT_EQ(pictures.size(), 3u) << added.dump();
  const fs::path cache = home_ / ".cache" / "Vellumor" / "frames";
  for (size_t i = 0; i < 3; ++i) {
    const fs::path frame = pictures[i]["file"].get<std::string>();
    EXPECT_EQ(frame.string().rfind(cache.string(), 0), 0u) << frame;
    EXPECT_EQ(frame.filename(), "frame0" + std::to_string(i + 1) + ".bmp");
  }
  const int row = added["row"];
  before = FramesSoFar();
  const json sent = Ask({{"command", "send"}});
  ASSERT_EQ(sent["ok"], true);
  ASSERT_TRUE(WaitForSaved(sent)) << Log();
  const std::string ini = ReadFile(program_ / "LED.ini");
  for (int k = 1; k <= 3; ++k) {
    const std::string key =
        "BitmapMessage" + std::to_string(row) + "_PictureFile" + std::to_string(k);
    EXPECT_NE(ini.find(key + "=Resource\\" + key + ".bmp"), std::string::npos) << ini;
  }
  EXPECT_TRUE(board_->WaitFor([&](const auto& r) { return ShownInTurn(r, wave, before); }, 60s))
      << "the message did not play the frames in turn\n"
      << Log();
}

class MediaBytesTest : public MediaPathsTest {
 protected:
  void StartWithBroker(const std::string& extra) {
    ASSERT_TRUE(broker_.Start()) << broker_.StartError();
    WriteFile(home_ / ".config" / "vellumor" / "vellumor.conf",
              "[mqtt]\nhost=127.0.0.1\nport=" + std::to_string(broker_.Port()) +
                  "\ntopic_prefix=hl/board\n" + extra);
    client_ = std::make_unique<testing::TestClient>(broker_.Port());
    ASSERT_TRUE(client_->Connect());
    ASSERT_TRUE(client_->Subscribe("hl/board/#"));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_EQ(client_->WaitFor("hl/board/availability", "online").payload, "online") << Log();
  }
  json Publish(const std::string& command, const json& payload) {
    const size_t from = client_->Messages().size();
    client_->Publish("hl/board/cmd/" + command, payload.dump());
    return json::parse(client_->WaitFor("hl/board/reply/" + command, nullptr, from).payload,
                       nullptr, false);
  }

  testing::MosquittoBroker broker_;
  std::unique_ptr<testing::TestClient> client_;
};

TEST_F(MediaBytesTest, PicturesComeAsBytesAndAHostPathIsRefusedByDefault) {
  ASSERT_NO_FATAL_FAILURE(StartWithBroker(""));
  const fs::path picture = root_ / "media" / "sign.bmp";
  WriteFile(picture, e2e::BmpFile(21, 7, Dark));

  const json path = Publish("add", {{"type", "pictures"}, {"pictures", {picture.string()}}});
  EXPECT_EQ(Code(path), "bad_request") << path.dump();
  EXPECT_NE(Says(path).find("allow_host_paths"), std::string::npos);
  const json traversal =
      Publish("add", {{"type", "pictures"}, {"pictures", {"Resource\\..\\..\\x.bmp"}}});
  EXPECT_EQ(Code(traversal), "refused") << traversal.dump();
  const json notPicture =
      Publish("add", {{"type", "pictures"}, {"pictures", {{{"data", EncodeBase64("hello")}}}}});
  EXPECT_EQ(Code(notPicture), "refused") << notPicture.dump();
  const json notBase64 =
      Publish("add", {{"type", "pictures"}, {"pictures", {{{"data", "*not base64*"}}}}});
  EXPECT_EQ(Code(notBase64), "bad_request") << notBase64.dump();

  // A notification's picture and sound as bytes show at once; a path of this computer does not.
  const json hostPicture = Publish("picture", {{"files", {picture.string()}}});
  EXPECT_EQ(Code(hostPicture), "bad_request") << hostPicture.dump();
  const json hostSound = Publish("notify", {{"text", "x"}, {"sound", "/etc/passwd"}});
  EXPECT_EQ(Code(hostSound), "bad_request") << hostSound.dump();
  size_t before = FramesSoFar();
  const json shown =
      Publish("picture", {{"files", {{{"data", EncodeBase64(e2e::BmpFile(21, 7, Stripes))}}}},
                          {"sound", {{"data", EncodeBase64(e2e::WavFile())}}},
                          {"effect", "stable"},
                          {"duration", 1}});
  ASSERT_EQ(shown["ok"], true) << shown.dump();
  EXPECT_TRUE(WaitForRun({PictureFrame(Stripes)}, 30s, before)) << "the notification never showed";

  const json added = Publish("add", {{"type", "pictures"},
                                     {"direction", "stable"},
                                     {"pictures", {{{"data", EncodeBase64(ReadFile(picture))}}}}});
  ASSERT_EQ(added["ok"], true) << added.dump();
  const int row = added["row"];
  const std::string kept = added["message"]["pictures"][0]["file"];
  EXPECT_EQ(kept.rfind("Media\\BitmapMessage" + std::to_string(row) + "_PictureFile1-", 0), 0u)
      << kept;
  before = FramesSoFar();
  const json sent = Publish("send", json::object());
  EXPECT_EQ(sent["ok"], true);
  ASSERT_TRUE(WaitForSaved(sent)) << Log();
  const std::string copy = "BitmapMessage" + std::to_string(row) + "_PictureFile1.bmp";
  EXPECT_EQ(ReadFile(program_ / "Resource" / copy), ReadFile(picture)) << Log();
  EXPECT_TRUE(WaitForRun({PictureFrame()}, 60s, before)) << "the picture never showed\n" << Log();
  // Once saved, the bytes' file is named by nobody and goes when media are sent again after the
  // save has ended; the notification's sound stays for the notifications that play it.
  const json voice = Publish("add", {{"voice", {{"data", EncodeBase64(e2e::WavFile())}}}});
  ASSERT_EQ(voice["ok"], true) << voice.dump();
  std::vector<std::string> left;
  for (const auto deadline = Clock::now() + 10s; Clock::now() < deadline;) {
    left.clear();
    for (const auto& entry : fs::directory_iterator(program_ / "Media"))
      left.push_back(entry.path().filename().string());
    if (left.size() <= 2) break;
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(Publish("message_set", {{"row", voice["row"]},
                                      {"voice", {{"data", EncodeBase64(e2e::WavFile())}}}})["ok"],
              true);
  }
  std::sort(left.begin(), left.end());
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].rfind("Notification-", 0), 0u) << left[0];
  EXPECT_EQ(left[1].rfind("TextMessageVoiceFile", 0), 0u) << left[1];
}

TEST_F(MediaBytesTest, AHostPathIsTakenWhenTheConfigurationAllowsIt) {
  ASSERT_NO_FATAL_FAILURE(StartWithBroker("allow_host_paths=yes\n"));
  const fs::path picture = root_ / "media" / "sign.bmp";
  WriteFile(picture, e2e::BmpFile(21, 7, Dark));

  const json added = Publish("add", {{"type", "pictures"}, {"pictures", {picture.string()}}});
  EXPECT_EQ(added["ok"], true) << added.dump();
}

}  // namespace
}  // namespace vellumor::headless
