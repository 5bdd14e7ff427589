// What the views of the program show with several boards, through the real program: the control
// socket's frame rows (watch --frames), the MQTT frame picture and the web page's event stream.
// In span they carry the whole sign, 21 columns a board, as the boards together show it; one
// board and mirror keep one board's 21 columns. The sign's frames are computed here from the
// font file, independently of the program.
#include <httplib.h>
#include <png.h>

#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "HeadlessFixture.h"
#include "SignRows.h"
#include "platform/ControlSocket.h"
#include "support/LoopbackPort.h"
#include "support/MqttTestSupport.h"

namespace vellumor::headless {
namespace {

using nlohmann::json;
using vellumor::testing::MosquittoBroker;
using vellumor::testing::SimulatedBoard;
using vellumor::testing::TestClient;

using Rows = SignRows;

const std::string kPrefix = "sign/views";

// The PNG decoded with libpng into rows, '#' where a pixel is red above half.
Rows DecodePng(const std::string& bytes, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  Rows rows;
  for (unsigned y = 0; y < image.height; ++y) {
    std::string row;
    for (unsigned x = 0; x < image.width; ++x)
      row += pixels[(y * image.width + x) * 3] > 128 ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

// The "frame" events of the event stream's text read so far, as rows.
std::vector<Rows> StreamFrames(const std::string& text) {
  std::vector<Rows> frames;
  size_t at = 0;
  for (size_t end; (end = text.find("\n\n", at)) != std::string::npos; at = end + 2) {
    std::istringstream block(text.substr(at, end - at));
    bool frame = false;
    json data;
    for (std::string line; std::getline(block, line);) {
      if (line == "event: frame") frame = true;
      if (line.rfind("data: ", 0) == 0) data = json::parse(line.substr(6), nullptr, false);
    }
    if (frame && data.is_object() && data.contains("rows"))
      frames.push_back(data["rows"].get<Rows>());
  }
  return frames;
}

class SignViewsTest : public HeadlessTest {
 protected:
  // Boards "board2.sock", ... beside the fixture's "board.sock".
  void AddBoards(int total) {
    extra_.clear();
    for (int i = 2; i <= total; ++i) {
      extra_.push_back(std::make_unique<SimulatedBoard>(board_->Folder(),
                                                        "board" + std::to_string(i) + ".sock"));
    }
  }

  void WriteConf(const std::string& text) {
    WriteFile(home_ / ".config" / "vellumor" / "vellumor.conf", text);
  }

  // The first shipped message's scroll (20 ms a step) over a sign `width` columns wide.
  std::vector<Rows> WelcomeSteps(int width) const {
    return TextOnSign((program_ / "VellumorFont.txt").string(), "Welcome to Vellumor!", width);
  }
  std::set<Rows> EverySteps(int width) const {
    return ShippedStepsOnSign((program_ / "VellumorFont.txt").string(), width);
  }

  // Watches the frames on the control socket until `count` have come (or 60 s); their rows.
  std::vector<Rows> WatchFrames(size_t count) {
    ControlConnection watcher;
    std::string error, line;
    const std::string path = (runtime_ / "vellumor" / "control.sock").string();
    const auto deadline = Clock::now() + 60s;
    while (!watcher.Connect(path, error) && Clock::now() < deadline)
      std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(watcher.SendLine(R"({"command":"watch","frames":true})", 10000));
    EXPECT_TRUE(watcher.ReadLine(line, 10000));
    EXPECT_EQ(json::parse(line, nullptr, false).value("frames", false), true) << line;
    std::vector<Rows> frames;
    while (frames.size() < count && Clock::now() < deadline && watcher.ReadLine(line, 10000)) {
      const json event = json::parse(line, nullptr, false);
      if (!event.is_object() || event.value("event", "") != "frame") continue;
      // The fields of a frame event are exactly those of one board's.
      EXPECT_EQ(event.size(), 2u) << line;
      frames.push_back(event["rows"].get<Rows>());
    }
    return frames;
  }

  std::vector<std::unique_ptr<SimulatedBoard>> extra_;
};

TEST_F(SignViewsTest, WatchFramesCarryTheWholeSpanSignAndOneBoardOtherwise) {
  const struct Case {
    const char* mode;
    int boards;
    int width;  // the frame rows' width
  } cases[] = {{"single", 2, 21}, {"mirror", 2, 21}, {"span", 2, 42}, {"span", 3, 63}};
  const std::string fast = FastSettings();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + ", " + std::to_string(c.boards) + " boards");
    AddBoards(c.boards);
    WriteConf(std::string("[boards]\nmode=") + c.mode + "\n");
    WriteFile(program_ / "LED.ini", fast);
    const size_t index = programs_.size();
    auto& program = Start();
    const std::vector<Rows> frames = WatchFrames(400);
    ASSERT_FALSE(frames.empty()) << Log(index);
    for (const Rows& rows : frames) {
      ASSERT_EQ(rows.size(), 7u);
      for (const std::string& row : rows) ASSERT_EQ(row.size(), static_cast<size_t>(c.width));
    }
    // Whole stretches of the scroll, each frame as the sign shows it.
    EXPECT_GE(LongestRun(frames, WelcomeSteps(c.width)), 40u)
        << "a frame seen:\n"
        << Show(frames[frames.size() / 2]) << Log(index);
    ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
    ASSERT_TRUE(program.WaitExit(30s));
  }
}

TEST_F(SignViewsTest, TheMqttPictureAndTheWebStreamShowTheWholeSpanSign) {
  MosquittoBroker broker;
  ASSERT_TRUE(broker.Start()) << broker.StartError();
  TestClient client(broker.Port());
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(client.Subscribe(kPrefix + "/state/frame"));
  const int port = testing::FreeLoopbackPort();
  AddBoards(3);
  WriteConf("[boards]\nmode=span\n\n[mqtt]\nhost=127.0.0.1\nport=" + std::to_string(broker.Port()) +
            "\ntopic_prefix=" + kPrefix + "\n\n[http]\nlisten=127.0.0.1:" + std::to_string(port) +
            "\nrequests_per_second=1000\n");
  WriteFile(program_ / "LED.ini", FastSettings());
  Start();
  ASSERT_TRUE(WaitForLog("HTTP: serving http://127.0.0.1:" + std::to_string(port), 30s)) << Log();
  std::string token = ReadFile(home_ / ".config" / "vellumor" / "http-token");
  while (!token.empty() && token.back() == '\n') token.pop_back();

  // The web page's live view reads the frames of /api/v1/events?frames=1.
  std::mutex mutex;
  std::string stream;
  std::atomic<bool> enough{false};
  httplib::Client http("127.0.0.1", port);
  http.set_read_timeout(30);
  std::thread reader([&] {
    http.Get("/api/v1/events?frames=1", {{"Authorization", "Bearer " + token}},
             [&](const char* data, size_t length) {
               std::lock_guard<std::mutex> lock(mutex);
               stream.append(data, length);
               return !enough.load();
             });
  });
  std::vector<Rows> frames;
  const auto deadline = Clock::now() + 60s;
  while (frames.size() < 400 && Clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
    std::lock_guard<std::mutex> lock(mutex);
    frames = StreamFrames(stream);
  }
  enough = true;
  http.stop();
  reader.join();
  ASSERT_FALSE(frames.empty()) << Log();
  for (const Rows& rows : frames) {
    ASSERT_EQ(rows.size(), 7u);
    for (const std::string& row : rows) ASSERT_EQ(row.size(), 63u);
  }
  EXPECT_GE(LongestRun(frames, WelcomeSteps(63)), 40u) << "a frame seen:\n"
                                                       << Show(frames[frames.size() / 2]) << Log();

  // The retained frame picture: 63 x 7 pixels, each frame one of the sign's steps.
  const std::set<Rows> steps = EverySteps(63);
  ASSERT_TRUE(client.WaitUntil(
      [&](const std::vector<TestClient::Message>& messages) { return messages.size() >= 3; }, 30s))
      << Log() << broker.Log();
  int lit = 0;
  for (const TestClient::Message& message : client.Messages()) {
    int width = 0, height = 0;
    const Rows rows = DecodePng(message.payload, width, height);
    EXPECT_EQ(width, 63);
    EXPECT_EQ(height, 7);
    EXPECT_EQ(steps.count(rows), 1u) << "a picture that is no step of the sign:\n" << Show(rows);
    for (const std::string& row : rows)
      lit += static_cast<int>(std::count(row.begin(), row.end(), '#'));
  }
  EXPECT_GT(lit, 0) << "every picture was dark";
}

TEST_F(SignViewsTest, ASignOfMoreThanEightBoardsIsRefusedInWords) {
  // vellumorctl writes no order a sign cannot span.
  std::vector<std::string> words = {"boards", "order"};
  for (int i = 1; i <= 9; ++i) words.push_back("board" + std::to_string(i) + ".sock");
  const auto refused = Ctl(words, e2e::CtlOptions().WithErrors());
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_NE(refused.output.find("A sign spans at most 8 boards; 9 keys were given."),
            std::string::npos)
      << refused.output;
  EXPECT_FALSE(fs::exists(home_ / ".config" / "vellumor" / "vellumor.conf"));
  // One written by hand is said in the log, and the program plays on the boards it has.
  std::string order;
  for (int i = 9; i >= 1; --i) order += "board" + std::to_string(i) + ".sock ";
  AddBoards(2);
  WriteConf("[boards]\nmode=span\norder=" + order + "\n");
  WriteFile(program_ / "LED.ini", FastSettings());
  Start();
  EXPECT_TRUE(
      WaitForLog("vellumor.conf [boards] order: 9 boards are listed, but a sign spans at "
                 "most 8; the boards past the 8th place stay dark.",
                 30s))
      << Log();
  const std::vector<Rows> frames = WatchFrames(100);
  ASSERT_FALSE(frames.empty()) << Log();
  // The order's places up to the eighth: board2 at place 8 (42 columns from 147), board.sock at
  // place 9 past the sign; the sign is 8 boards wide.
  EXPECT_EQ(frames.back()[0].size(), 168u);
  // The text enters at the right edge of the eighth place; the ninth stays dark.
  bool lit = false;
  for (const board::Frame& frame : DecodeFrames(extra_[0]->Reports()))
    lit |= frame != board::Frame{};
  EXPECT_TRUE(lit) << "the board at the eighth place never lit";
  const auto ninth = DecodeFrames(board_->Reports());
  EXPECT_FALSE(ninth.empty());
  for (const board::Frame& frame : ninth) ASSERT_EQ(frame, board::Frame{}) << e2e::Picture(frame);
}

}  // namespace
}  // namespace vellumor::headless
