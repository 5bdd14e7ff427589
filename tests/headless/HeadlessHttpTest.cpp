// The web page's HTTP API against the headless program, over loopback, as a script or a phone
// uses it: the token, the Host and Origin checks, every command, the limits, the event stream
// (and a client that reconnects to it) and the uploads of every format a picture or sound comes
// in. The board is the simulated one, so what a call shows is checked on the board itself.
#include <gmock/gmock.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <set>

#include "E2eMedia.h"
#include "HeadlessFixture.h"
#include "PictureEncoders.h"
#include "control/CommandTable.h"
#include "platform/Base64.h"
#include "support/LoopbackPort.h"

namespace vellumor::headless {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// Dark in the five left columns of the seven rows the board shows.
bool LeftBar(int x, int y) { return x < 5 && y < 7; }
const char* const kLeftBarRow = "#####................";

struct Answer {
  int status = 0;
  json body;
  std::string text;
  httplib::Headers headers;
};

// One event stream read on a thread of its own.
class EventReader {
 public:
  EventReader(int port, std::string token, std::string query, std::string lastId = {})
      : client_("127.0.0.1", port) {
    thread_ = std::thread([this, token, query, lastId] {
      httplib::Headers headers = {{"Authorization", "Bearer " + token}};
      if (!lastId.empty()) headers.emplace("Last-Event-ID", lastId);
      client_.set_read_timeout(30);
      client_.Get(("/api/v1/events" + query).c_str(), headers,
                  [this](const char* data, size_t length) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    text_.append(data, length);
                    changed_.notify_all();
                    return !stop_.load();
                  });
      ended_ = true;
    });
  }
  ~EventReader() { Close(); }
  void Close() {
    stop_ = true;
    client_.stop();
    if (thread_.joinable()) thread_.join();
  }
  std::string Text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }
  bool WaitFor(const std::function<bool(const std::string&)>& done, Milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return done(text_); });
  }
  bool Ended() const { return ended_.load(); }

  // The events read so far: (id, name, data).
  std::vector<std::tuple<long long, std::string, json>> Events() {
    std::vector<std::tuple<long long, std::string, json>> events;
    const std::string text = Text();
    size_t at = 0;
    for (size_t end; (end = text.find("\n\n", at)) != std::string::npos; at = end + 2) {
      long long id = 0;
      std::string name;
      json data;
      std::istringstream block(text.substr(at, end - at));
      for (std::string line; std::getline(block, line);) {
        if (line.rfind("id: ", 0) == 0) id = std::stoll(line.substr(4));
        if (line.rfind("event: ", 0) == 0) name = line.substr(7);
        if (line.rfind("data: ", 0) == 0) data = json::parse(line.substr(6), nullptr, false);
      }
      if (!name.empty()) events.emplace_back(id, name, data);
    }
    return events;
  }

 private:
  httplib::Client client_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
};

class HeadlessHttpTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    if (HasFatalFailure()) return;
    WriteFile(program_ / "LED.ini", FastSettings());
  }

  fs::path ConfigFolder() const { return home_ / ".config" / "vellumor"; }

  void StartServing(const std::string& extra = "requests_per_second=1000\n",
                    std::vector<std::string> arguments = {"--headless"},
                    const fs::path& executable = {}) {
    port_ = testing::FreeLoopbackPort();
    WriteFile(ConfigFolder() / "vellumor.conf",
              "[http]\nlisten=127.0.0.1:" + std::to_string(port_) + "\n" + extra);
    const size_t index = programs_.size();
    Start({}, std::move(arguments), executable);
    ASSERT_TRUE(WaitForLog("HTTP: serving http://127.0.0.1:" + std::to_string(port_), 20s, index))
        << Log(index);
    token_ = ReadFile(ConfigFolder() / "http-token");
    while (!token_.empty() && token_.back() == '\n') token_.pop_back();
    ASSERT_EQ(token_.size(), 64u);
  }

  httplib::Headers Auth(httplib::Headers more = {}) const {
    more.emplace("Authorization", "Bearer " + token_);
    return more;
  }

  static Answer From(const httplib::Result& result) {
    Answer answer;
    if (!result) return answer;
    answer.status = result->status;
    answer.text = result->body;
    answer.headers = result->headers;
    answer.body = json::parse(result->body, nullptr, false);
    return answer;
  }

  Answer Post(const std::string& path, const std::string& body, const httplib::Headers& headers,
              const char* type = "application/json") {
    httplib::Client client("127.0.0.1", port_);
    return From(client.Post(path.c_str(), headers, body, type));
  }
  Answer Post(const std::string& path, const std::string& body) { return Post(path, body, Auth()); }
  Answer Get(const std::string& path, const httplib::Headers& headers) {
    httplib::Client client("127.0.0.1", port_);
    return From(client.Get(path.c_str(), headers));
  }
  Answer Get(const std::string& path) { return Get(path, Auth()); }

  std::string Upload(const std::string& bytes) {
    const Answer answer = Post("/api/v1/media", bytes, Auth(), "application/octet-stream");
    EXPECT_EQ(answer.status, 200) << answer.text;
    return answer.body.value("id", std::string());
  }

  // Waits until the board's frames hold one that is `rows` (seven rows, top first).
  bool WaitForPicture(const std::string& rows, Milliseconds timeout, size_t from = 0) {
    return board_->WaitFor(
        [&](const auto& reports) {
          const auto frames = DecodeFrames(reports);
          for (size_t i = from; i < frames.size(); ++i) {
            if (e2e::Picture(frames[i]) == rows) return true;
          }
          return false;
        },
        timeout);
  }

  static std::string Rows(const std::string& row) {
    std::string rows;
    for (int i = 0; i < 7; ++i) rows += row + "\n";
    return rows;
  }

  int port_ = 0;
  std::string token_;
};

TEST_F(HeadlessHttpTest, EveryCommandAnswersAtItsAddressWithTheSocketsReplyAndStatus) {
  StartServing();
  ASSERT_TRUE(WaitForRun(Scroll("Welcome", 3), 20s)) << Log();
  const std::string picture = Upload(e2e::BmpFile(21, 7, LeftBar));
  const std::string sound = Upload(e2e::WavFile());

  struct Case {
    std::string command;
    std::string body;
    int status;
    std::string field;  // a field the reply must have, or the error's code
  };
  const std::vector<Case> cases = {
      {"status", "", 200, "version"},
      {"version", "", 200, "protocol"},
      {"boards", "", 200, "mode"},
      {"app_set", R"({"name": "note", "text": "Hi {time:%H}", "lifetime": 60})", 200, "app"},
      {"apps", "", 200, "apps"},
      {"app_remove", R"({"name": "note"})", 200, "name"},
      {"messages", "", 200, "messages"},
      {"message", R"({"row": 1})", 200, "message"},
      {"message", R"({"row": 7})", 404, "not_found"},
      {"message", R"({"row": 9})", 400, "bad_request"},
      {"add", R"({"type": "text", "text": "Sale", "voice": ")" + sound + R"("})", 200, "row"},
      {"add", R"({"type": "pictures", "text": "Logo", "pictures": [")" + picture + R"("]})", 200,
       "row"},
      {"message_set", R"({"row": 3, "text": "Big sale", "speed": 8})", 200, "message"},
      {"swap", R"({"row": 3, "with": 4})", 200, "count"},
      {"remove", R"({"row": 3})", 200, "count"},
      {"message_set", R"({"row": 3, "text": "\u20ac5 off"})", 200, "message"},
      {"brightness", R"({"level": "high"})", 200, "brightness"},
      {"brightness", R"({"level": "max"})", 400, "bad_request"},
      {"notify", R"({"text": "Door!", "effect": "stable", "sound": ")" + sound + R"("})", 200,
       "id"},
      {"notify", R"({"text": ""})", 400, "bad_request"},
      {"picture", R"({"files": [")" + picture + R"("], "effect": "stable", "duration": 0.5})", 200,
       "id"},
      {"picture", R"({"files": ["media:Upload-0000.png"]})", 404, "not_found"},
      {"dismiss", R"({"all": true})", 200, "dismissed"},
      {"stop", "", 200, "ok"},
      {"play", "", 200, "ok"},
      {"send", "", 200, "saving"},
      {"show", "", 409, "refused"},
      {"watch", "", 409, "refused"},
      {"no_such_command", "", 404, "unknown_command"},
      {"NotACommand!", "", 404, "not_found"},
      {"notify", "{not json", 400, "bad_json"},
      {"notify", "[1, 2]", 400, "bad_request"},
      {"notify", R"({"command": "stop", "text": "x"})", 400, "bad_request"},
  };
  std::set<std::string> covered;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.body);
    const Answer answer = Post("/api/v1/" + c.command, c.body);
    ASSERT_EQ(answer.status, c.status) << answer.text;
    ASSERT_TRUE(answer.body.is_object()) << answer.text;
    EXPECT_EQ(answer.body.value("ok", false), c.status == 200);
    if (c.status == 200) {
      EXPECT_TRUE(answer.body.contains(c.field)) << answer.text;
    } else {
      EXPECT_EQ(answer.body["error"].value("code", ""), c.field) << answer.text;
      EXPECT_FALSE(answer.body["error"].value("message", "").empty());
    }
    covered.insert(c.command);
  }
  // Every command of the table has been called.
  for (const auto& command : vellumor::control::Commands()) {
    EXPECT_TRUE(covered.count(command.name)) << command.name << " is not called";
  }

  // The change of row 3 and the save went through the same store as the editor's.
  const Answer messages = Get("/api/v1/messages");
  ASSERT_EQ(messages.status, 200);
  EXPECT_EQ(messages.body["count"], 3);
  EXPECT_EQ(messages.body["messages"][2]["text"], "\u20ac5 off");
  // The send saved the list in Windows-1252, the uploaded sound copied into Resource/ as the
  // editor's save copies it.
  const std::string saved =
      "TextMessageContent3=\x80"
      "5 off";
  const auto deadline = Clock::now() + 10s;
  while (ReadFile(program_ / "LED.ini").find(saved) == std::string::npos &&
         Clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_THAT(ReadFile(program_ / "LED.ini"), HasSubstr(saved));
  EXPECT_THAT(ReadFile(program_ / "LED.ini"),
              HasSubstr("TextMessageVoiceFile3=Resource\\TextMessageVoiceFile3.wav"));
  EXPECT_EQ(Get("/api/v1/status").body["brightness"], "high");

  // A notification shows on the board.
  const size_t from = FramesSoFar();
  EXPECT_EQ(
      Post("/api/v1/picture", R"({"files": [")" + picture + R"("], "effect": "stable"})").status,
      200);
  EXPECT_TRUE(WaitForPicture(Rows(kLeftBarRow), 10s, from)) << Log();
}

TEST_F(HeadlessHttpTest, NothingWithoutTheTokenAndNothingForAnotherSiteOrHostName) {
  StartServing();
  // The token: made at the first start, for this user alone, never in the log.
  struct stat info {};
  ASSERT_EQ(stat((ConfigFolder() / "http-token").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const std::string host = "127.0.0.1:" + std::to_string(port_);
  const std::string wrong(64, 'a');
  struct Case {
    std::string what;
    std::string method;
    std::string path;
    httplib::Headers headers;
    int status;
  };
  const std::vector<Case> cases = {
      {"no token", "GET", "/api/v1/status", {}, 401},
      {"no token, the page", "GET", "/", {}, 401},
      {"a wrong token", "GET", "/api/v1/status", {{"Authorization", "Bearer " + wrong}}, 401},
      {"a token cut short",
       "GET",
       "/api/v1/status",
       {{"Authorization", "Bearer " + token_.substr(0, 63)}},
       401},
      {"a forged cookie", "GET", "/api/v1/status", {{"Cookie", "vellumor_session=" + wrong}}, 401},
      {"no token, a command", "POST", "/api/v1/stop", {}, 401},
      {"the token", "GET", "/api/v1/status", Auth(), 200},
      {"the page with the token", "GET", "/", Auth(), 200},
      {"another host name (DNS rebinding)", "GET", "/api/v1/status",
       Auth({{"Host", "attacker.example:" + std::to_string(port_)}}), 403},
      {"another port", "GET", "/api/v1/status", Auth({{"Host", "127.0.0.1:1"}}), 403},
      {"localhost", "GET", "/api/v1/status", Auth({{"Host", "localhost:" + std::to_string(port_)}}),
       200},
      {"a post from another site", "POST", "/api/v1/stop",
       Auth({{"Origin", "http://attacker.example"}}), 403},
      {"a post from another site, no token",
       "POST",
       "/api/v1/stop",
       {{"Origin", "http://attacker.example"}},
       403},
      {"a post marked cross-site", "POST", "/api/v1/stop", Auth({{"Sec-Fetch-Site", "cross-site"}}),
       403},
      {"a post from the page itself", "POST", "/api/v1/stop", Auth({{"Origin", "http://" + host}}),
       200},
      {"a login with a wrong token", "GET", "/login?token=" + wrong, {}, 401},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    httplib::Client client("127.0.0.1", port_);
    const auto result = c.method == "GET" ? client.Get(c.path.c_str(), c.headers)
                                          : client.Post(c.path.c_str(), c.headers, "", "");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status) << result->body;
  }

  // The login address, as vellumorctl prints it, sets the session cookie and leads to the page.
  const std::string url = Ctl({"http", "url"}, e2e::CtlOptions().Timeout(10s)).output;
  EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(port_) + "/login?token=" + token_ + "\n");
  httplib::Client client("127.0.0.1", port_);
  const auto login = client.Get(("/login?token=" + token_).c_str());
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 303);
  EXPECT_EQ(login->get_header_value("Location"), "/");
  const std::string cookie = login->get_header_value("Set-Cookie");
  EXPECT_THAT(cookie, HasSubstr("HttpOnly"));
  EXPECT_THAT(cookie, HasSubstr("SameSite=Strict"));
  const std::string session = cookie.substr(0, cookie.find(';'));
  const auto page = client.Get("/", {{"Cookie", session}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_THAT(page->body, HasSubstr("<html"));
  const auto status = client.Get("/api/v1/status", {{"Cookie", "theme=dark; " + session}});
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 200);

  EXPECT_EQ(Log().find(token_), std::string::npos) << "the token is in the log";
}

TEST_F(HeadlessHttpTest, LimitsOfBodiesUploadsAndRequestRates) {
  StartServing("requests_per_second=2\n");
  // Within the burst of four times the rate, then refused until the bucket fills again.
  int refused = 0;
  for (int i = 0; i < 16; ++i) {
    const Answer answer = Get("/api/v1/status");
    if (answer.status == 429) {
      ++refused;
      EXPECT_FALSE(answer.headers.find("Retry-After") == answer.headers.end());
    } else {
      EXPECT_EQ(answer.status, 200);
    }
  }
  EXPECT_GE(refused, 6);
  EXPECT_LE(refused, 9);
  // The bucket fills with time alone, which nothing announces.
  std::this_thread::sleep_for(3s);

  const Answer tooLong = Post("/api/v1/notify", R"({"text": ")" + std::string(70000, 'a') + "\"}");
  EXPECT_EQ(tooLong.status, 413) << tooLong.text;
  std::string big = e2e::BmpFile(21, 7, LeftBar);
  big.resize(1024 * 1024 + 10, '\0');
  const Answer tooLarge = Post("/api/v1/media", big, Auth(), "application/octet-stream");
  EXPECT_EQ(tooLarge.status, 413) << tooLarge.text;
  std::string huge(5 * 1024 * 1024, 'x');
  const Answer far = Post("/api/v1/media", huge, Auth(), "application/octet-stream");
  EXPECT_EQ(far.status, 413) << far.text;
  // The server still serves (a second on: the refused bodies took from the bucket too, and it
  // fills with time alone).
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(Get("/api/v1/status").status, 200);
}

// Both headless programs start without mapping a GUI library, the journal's library or a picture
// library (`Vellumor --headless` hands over to vellumord, the launcher itself links nothing); the
// first picture of a library's format loads the picture module, and it shows.
TEST_F(HeadlessHttpTest, NoGuiPictureOrHttpLibraryIsMappedBeforeItIsUsed) {
  using namespace vellumor::testing;
  const auto rgb = [](int x, int y) { return LeftBar(x, y) ? Rgb{0, 0, 0} : Rgb{255, 255, 255}; };
  const std::string png = MakePng(21, 7, Opaque(rgb));
  const struct {
    const char* program;
    std::vector<std::string> arguments;
  } cases[] = {{"Vellumor", {"--headless"}}, {"vellumord", {}}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.program);
    const size_t index = programs_.size();
    const size_t from = FramesSoFar();
    StartServing("requests_per_second=1000\n", tc.arguments, program_ / tc.program);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitForRun(Scroll("Welcome", 3), 20s, from)) << Log(index);
    ChildProcess& program = *programs_[index];
    const std::string maps = "/proc/" + std::to_string(program.Pid()) + "/maps";
    const std::string atStart = ReadFile(maps);
    ASSERT_FALSE(atStart.empty());
    // The HTTP server's libraries wait for the first client too; the port is listened on.
    for (const char* library :
         {"libQt6Gui", "libQt6Widgets", "libQt6DBus", "libsystemd", "libjpeg", "libpng", "libgif",
          "libwebp", "vellumor-pictures.so", "vellumor-http.so", "libcpp-httplib", "libcrypto"}) {
      EXPECT_EQ(atStart.find(library), std::string::npos) << library << " is mapped at the start";
    }

    const std::string id = Upload(png);
    EXPECT_NE(ReadFile(maps).find("vellumor-http.so"), std::string::npos);
    const size_t shownFrom = FramesSoFar();
    const Answer shown =
        Post("/api/v1/picture", R"({"files": [")" + id + R"("], "effect": "stable"})");
    ASSERT_EQ(shown.status, 200) << shown.text;
    EXPECT_TRUE(WaitForPicture(Rows(kLeftBarRow), 10s, shownFrom)) << Log(index);
    const std::string afterPicture = ReadFile(maps);
    for (const char* library : {"vellumor-pictures.so", "libpng"}) {
      EXPECT_NE(afterPicture.find(library), std::string::npos) << library << " is not mapped";
    }
    EXPECT_EQ(afterPicture.find("libQt6Gui"), std::string::npos);
    program.Stop();
  }
}

// A program folder that lost its picture module: a picture of a library's format is refused with
// why, in words, and the program goes on; a BMP, read without the module, still shows.
TEST_F(HeadlessHttpTest, WithoutThePictureModuleSuchPicturesAreRefusedWithWhy) {
  fs::remove(program_ / "vellumor-pictures.so");
  StartServing();
  ASSERT_TRUE(WaitForRun(Scroll("Welcome", 3), 20s)) << Log();
  using namespace vellumor::testing;
  const auto rgb = [](int x, int y) { return LeftBar(x, y) ? Rgb{0, 0, 0} : Rgb{255, 255, 255}; };
  const Answer png =
      Post("/api/v1/media", MakePng(21, 7, Opaque(rgb)), Auth(), "application/octet-stream");
  EXPECT_EQ(png.status, 400) << png.text;
  EXPECT_THAT(png.body["error"].value("message", ""),
              HasSubstr("Vellumor cannot read PNG pictures: its picture reader is missing"));

  const std::string bmp = Upload(e2e::BmpFile(21, 7, LeftBar));
  const size_t from = FramesSoFar();
  const Answer shown =
      Post("/api/v1/picture", R"({"files": [")" + bmp + R"("], "effect": "stable"})");
  ASSERT_EQ(shown.status, 200) << shown.text;
  EXPECT_TRUE(WaitForPicture(Rows(kLeftBarRow), 10s, from)) << Log();
}

TEST_F(HeadlessHttpTest, UploadsOfEveryFormatShowOnTheBoardAndDamagedOnesAreRefused) {
  StartServing();
  ASSERT_TRUE(WaitForRun(Scroll("Welcome", 3), 20s)) << Log();
  using namespace vellumor::testing;
  const auto rgb = [](int x, int y) { return LeftBar(x, y) ? Rgb{0, 0, 0} : Rgb{255, 255, 255}; };
  const std::vector<GifColorType> palette = {{255, 255, 255}, {0, 0, 0}};
  const std::vector<std::pair<std::string, std::string>> pictures = {
      {"bmp", e2e::BmpFile(21, 7, LeftBar)},
      {"jpeg", MakeJpeg(21, 7, rgb)},
      {"png", MakePng(21, 7, Opaque(rgb))},
      {"gif", MakeGif(21, 7, palette,
                      {GifFrame{0, 0, 21, 7, [](int x, int y) { return LeftBar(x, y) ? 1 : 0; }}})},
      {"webp", MakeWebp(21, 7, Opaque(rgb))},
  };
  for (const auto& [format, bytes] : pictures) {
    SCOPED_TRACE(format);
    const Answer upload = Post("/api/v1/media", bytes, Auth(), "application/octet-stream");
    ASSERT_EQ(upload.status, 200) << upload.text;
    EXPECT_EQ(upload.body["kind"], "picture");
    const std::string id = upload.body["id"];
    EXPECT_THAT(id, ::testing::StartsWith("media:Upload-"));
    // The same bytes again: the same id.
    EXPECT_EQ(Post("/api/v1/media", bytes, Auth(), "application/octet-stream").body["id"], id);
    const size_t from = FramesSoFar();
    const Answer shown =
        Post("/api/v1/picture", R"({"files": [")" + id + R"("], "effect": "stable"})");
    ASSERT_EQ(shown.status, 200) << shown.text;
    EXPECT_TRUE(WaitForPicture(Rows(kLeftBarRow), 10s, from)) << Log();
  }
  const Answer wav = Post("/api/v1/media", e2e::WavFile(), Auth(), "application/octet-stream");
  ASSERT_EQ(wav.status, 200) << wav.text;
  EXPECT_EQ(wav.body["kind"], "sound");
  EXPECT_EQ(Post("/api/v1/notify",
                 R"({"text": "Ding", "sound": ")" + wav.body["id"].get<std::string>() + "\"}")
                .status,
            200);

  // Damaged or foreign files: refused with the reader's words, nothing kept.
  std::string cut = MakePng(21, 7, Opaque(rgb));
  cut.resize(40);
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"text", "hello, this is not a picture"},
      {"a PNG cut short", cut},
      {"an empty body", ""},
      {"a BMP header and nothing", "BM\x10\0\0\0"},
  };
  for (const auto& [what, bytes] : refused) {
    SCOPED_TRACE(what);
    const Answer answer = Post("/api/v1/media", bytes, Auth(), "application/octet-stream");
    EXPECT_EQ(answer.status, 400) << answer.text;
    EXPECT_FALSE(answer.body["error"].value("message", "").empty());
  }
  size_t kept = 0;
  for (const auto& entry : fs::directory_iterator(program_ / "Media")) {
    EXPECT_THAT(entry.path().filename().string(), ::testing::StartsWith("Upload-"));
    ++kept;
  }
  EXPECT_EQ(kept, pictures.size() + 1);
}

TEST_F(HeadlessHttpTest, UploadsAreNamedInsideTheProgramFolderAndOutliveThePruningOfMedia) {
  StartServing();
  ASSERT_TRUE(WaitForRun(Scroll("Welcome", 3), 20s)) << Log();
  const std::string id = Upload(e2e::BmpFile(21, 7, LeftBar));
  // A network way in: a file of this computer is refused, whatever it holds.
  const fs::path outside = program_.parent_path() / "outside.bmp";
  WriteFile(outside, e2e::BmpFile(21, 7, LeftBar));
  const Answer host = Post("/api/v1/picture", R"({"files": [")" + outside.string() + R"("]})");
  EXPECT_EQ(host.status, 400) << host.text;
  EXPECT_THAT(host.text, HasSubstr("names a file of this computer"));
  // Bytes sent for a message clear the media folder of what no message names; the upload, which
  // a request may still name, stays.
  const std::string other = e2e::BmpFile(21, 7, [](int x, int) { return x >= 16; });
  const Answer added =
      Post("/api/v1/add", R"({"type": "pictures", "pictures": [{"file": {"data": ")" +
                              EncodeBase64(other) + R"("}}]})");
  ASSERT_EQ(added.status, 200) << added.text;
  const Answer named =
      Post("/api/v1/add", R"({"type": "pictures", "pictures": [")" + id + R"("]})");
  ASSERT_EQ(named.status, 200) << named.text;
  const std::string row = std::to_string(named.body["row"].get<int>());
  const Answer message = Post("/api/v1/message", R"({"row": )" + row + "}");
  EXPECT_THAT(message.text, HasSubstr("Media\\\\" + id.substr(6))) << message.text;
  const size_t from = FramesSoFar();
  ASSERT_EQ(Post("/api/v1/picture", R"({"files": [")" + id + R"("], "effect": "stable"})").status,
            200);
  EXPECT_TRUE(WaitForPicture(Rows(kLeftBarRow), 10s, from)) << Log();
}

TEST_F(HeadlessHttpTest, EventStreamsCarryTheWatchEventsAndFramesAndAReconnectGetsNewOnes) {
  StartServing();
  ASSERT_TRUE(WaitForRun(Scroll("Welcome", 3), 20s)) << Log();
  auto events = std::make_unique<EventReader>(port_, token_, "");
  EventReader frames(port_, token_, "?frames=1");
  ASSERT_TRUE(events->WaitFor([](const std::string& t) { return t.find("retry:") == 0; }, 10s))
      << events->Text();
  ASSERT_TRUE(frames.WaitFor(
      [](const std::string& t) { return t.find("event: frame") != std::string::npos; }, 10s));
  ASSERT_EQ(Post("/api/v1/brightness", R"({"level": "low"})").status, 200);
  ASSERT_TRUE(events->WaitFor(
      [](const std::string& t) { return t.find("event: brightness") != std::string::npos; }, 10s))
      << events->Text();
  long long lastId = 0;
  for (const auto& [id, name, data] : events->Events()) {
    EXPECT_NE(name, "frame") << "frames only with frames=1";
    EXPECT_GT(id, lastId);
    lastId = id;
    if (name == "brightness") {
      EXPECT_EQ(data, json({{"event", "brightness"}, {"brightness", "low"}}));
    }
  }

  // The frames of the stream are the board's frames (each there once its reports have come).
  ASSERT_TRUE(frames.WaitFor(
      [](const std::string& t) {
        size_t count = 0;
        for (size_t at = t.find("event: frame"); at != std::string::npos;
             at = t.find("event: frame", at + 1))
          ++count;
        return count > 11;  // eleven whole ones at least
      },
      10s));
  const auto streamed = frames.Events();
  const auto picture = [](const json& data) {
    std::string rows;
    for (const auto& row : data["rows"]) rows += row.get<std::string>() + "\n";
    return rows;
  };
  std::set<std::string> onBoard;
  board_->WaitFor(
      [&](const auto& reports) {
        onBoard.clear();
        for (const auto& frame : DecodeFrames(reports)) onBoard.insert(e2e::Picture(frame));
        for (const auto& [id, name, data] : streamed)
          if (name == "frame" && !onBoard.count(picture(data))) return false;
        return true;
      },
      10s);
  size_t checked = 0;
  for (const auto& [id, name, data] : streamed) {
    if (name != "frame") continue;
    EXPECT_TRUE(onBoard.count(picture(data))) << picture(data);
    ++checked;
  }
  EXPECT_GT(checked, 10u);

  // A client that loses its stream and comes back with Last-Event-ID gets the events from then
  // on, with ids beyond those it saw.
  events->Close();
  events = std::make_unique<EventReader>(port_, token_, "", std::to_string(lastId));
  ASSERT_TRUE(events->WaitFor([](const std::string& t) { return t.find("retry:") == 0; }, 10s));
  ASSERT_EQ(Post("/api/v1/brightness", R"({"level": "middle"})").status, 200);
  ASSERT_TRUE(events->WaitFor(
      [](const std::string& t) { return t.find("event: brightness") != std::string::npos; }, 10s));
  const auto after = events->Events();
  ASSERT_FALSE(after.empty());
  EXPECT_GT(std::get<0>(after.front()), lastId);
  EXPECT_EQ(std::get<2>(after.back())["brightness"], "middle");

  // SIGTERM with streams open: the program ends at once and cleanly, the streams with it.
  const auto stopAt = Clock::now();
  kill(programs_[0]->Pid(), SIGTERM);
  ASSERT_TRUE(programs_[0]->WaitExit(10s)) << Log();
  EXPECT_EQ(programs_[0]->ExitCode(), 0);
  EXPECT_LT(Clock::now() - stopAt, 5s);
  EXPECT_TRUE(events->WaitFor([&](const std::string&) { return events->Ended(); }, 5s) ||
              events->Ended());
}

TEST_F(HeadlessHttpTest, TheOpenApiDocumentHasAPathForEveryCommand) {
  StartServing();
  const Answer doc = Get("/api/v1/openapi.json");
  ASSERT_EQ(doc.status, 200);
  EXPECT_EQ(doc.body["openapi"], "3.1.0");
  for (const auto& command : vellumor::control::Commands()) {
    const std::string path = command.name == "watch" ? "/api/v1/events" : "/api/v1/" + command.name;
    EXPECT_TRUE(doc.body["paths"].contains(path)) << path;
  }
  // Every reference resolves inside the document.
  std::function<void(const json&)> check = [&](const json& value) {
    if (value.is_object()) {
      for (const auto& [key, item] : value.items()) {
        if (key == "$ref") {
          const std::string target = item.get<std::string>().substr(1);
          EXPECT_TRUE(doc.body.contains(json::json_pointer(target))) << target;
        } else {
          check(item);
        }
      }
    } else if (value.is_array()) {
      for (const auto& item : value) check(item);
    }
  };
  check(doc.body);
}

TEST_F(HeadlessHttpTest, ABadConfigurationOrABusyPortIsLoggedAndThePlayerGoesOn) {
  // Another program holds the port: HTTP is off, said once, and the messages still play.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  WriteFile(ConfigFolder() / "vellumor.conf",
            "[http]\nlisten=127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "\n");
  Start();
  EXPECT_TRUE(WaitForLog("another program listens there", 20s)) << Log();
  EXPECT_TRUE(WaitForRun(Scroll("Welcome", 3), 20s)) << Log();
  close(fd);
  programs_[0]->Stop();

  WriteFile(ConfigFolder() / "vellumor.conf",
            "[http]\nlisten=everywhere\nenabled=perhaps\ntls_cert_file=cert.pem\n");
  Start({}, {"--headless"});
  EXPECT_TRUE(WaitForLog("[http] listen must be HOST:PORT", 20s, 1)) << Log(1);
  EXPECT_THAT(Log(1), HasSubstr("[http] enabled must be yes or no"));
  EXPECT_THAT(Log(1), HasSubstr("tls_cert_file and tls_key_file go together"));
}

}  // namespace
}  // namespace vellumor::headless
