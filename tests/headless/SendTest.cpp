// A Send with large pictures, through the real headless program and its control socket: the
// first message plays as soon as it is compiled while the pictures behind it are still being
// decoded, the messages keep their order, and a second Send of the same files copies nothing
// into Resource/ while a changed file is copied.
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "E2eMedia.h"
#include "HeadlessFixture.h"
#include "PictureEncoders.h"
#include "platform/ControlSocket.h"

namespace vellumor::headless {
namespace {

using nlohmann::json;

class SendTest : public HeadlessTest {
 protected:
  struct Event {
    json value;
    Clock::time_point at;  // when the test read it
  };

  void StartProgram() {
    // No messages to begin with, and the shipped speeds (step 8: 100 ms, a still screen 5 ms
    // a step).
    WriteFile(program_ / "LED.ini", "[MessageInformation]\r\nMessageTotalNumber=0\r\n");
    Start();
    ASSERT_TRUE(notify_->WaitFor("READY=1", 1, 30s)) << Log();
    std::string error;
    ASSERT_TRUE(connection_.Connect((runtime_ / "vellumor" / "control.sock").string(), error))
        << error;
    Ask({{"command", "watch"}});
  }

  bool ReadEvent(Milliseconds timeout) {
    std::string line;
    if (!connection_.ReadLine(line, static_cast<int>(timeout.count()))) return false;
    events_.push_back({json::parse(line, nullptr, false), Clock::now()});
    return true;
  }

  json Ask(const json& request) {
    EXPECT_TRUE(connection_.SendLine(request.dump(), 5000));
    std::string line;
    // An add checks each of its pictures, which for twelve large ones takes a busy machine a while.
    while (connection_.ReadLine(line, 90000)) {
      const json value = json::parse(line, nullptr, false);
      if (value.is_object() && value.contains("event")) {
        events_.push_back({value, Clock::now()});
        continue;
      }
      return value;
    }
    ADD_FAILURE() << "no reply to " << request.dump();
    return json();
  }

  // The index in events_ of the first event named `name` at or after `from` that `also`
  // accepts, waiting for it; -1 when none came.
  int WaitForEvent(const std::string& name, size_t from,
                   const std::function<bool(const json&)>& also = nullptr,
                   Milliseconds timeout = 60s) {
    const auto deadline = Clock::now() + timeout;
    for (size_t i = from;; ++i) {
      while (i >= events_.size()) {
        const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !ReadEvent(left)) return -1;
      }
      const json& e = events_[i].value;
      if (e.value("event", "") == name && (!also || also(e))) return static_cast<int>(i);
    }
  }

  json Send() {
    const size_t from = events_.size();
    EXPECT_EQ(Ask({{"command", "send"}})["ok"], true);
    const int saved = WaitForEvent("saved", from);
    if (saved < 0) {
      ADD_FAILURE() << "no saved event\n" << Log();
      return json();
    }
    return events_[static_cast<size_t>(saved)].value;
  }

  // A short still text, then a message of twelve large interlaced PNGs, each of which must be
  // inflated almost whole for its first rows.
  void AddTextAndSlowPictures() {
    testing::PngOptions interlaced;
    interlaced.interlaced = true;
    const std::string slow = testing::MakePng(
        6000, 4000,
        [](int x, int y) {
          return testing::Rgba{static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 5),
                               static_cast<uint8_t>((x ^ y) & 0xFF), 255};
        },
        interlaced);
    json pictures = json::array();
    for (int k = 1; k <= 12; ++k) {
      const fs::path file = root_ / "media" / ("slow" + std::to_string(k) + ".png");
      WriteFile(file, slow);
      pictures.push_back(file.string());
    }
    ASSERT_EQ(Ask({{"command", "add"}, {"text", "A"}, {"direction", "stable"}, {"speed", 8}})["ok"],
              true);
    ASSERT_EQ(Ask({{"command", "add"},
                   {"type", "pictures"},
                   {"direction", "stable"},
                   {"speed", 8},
                   {"pictures", pictures}})["ok"],
              true);
  }

  static std::function<bool(const json&)> ShowingRow(int row) {
    return [row](const json& e) {
      return e["showing"].is_object() && e["showing"].value("kind", "") == "message" &&
             e["showing"].value("row", 0) == row;
    };
  }

  ControlConnection connection_;
  std::vector<Event> events_;
};

struct FileState {
  ino_t inode = 0;
  int64_t modified = 0;
};
FileState StateOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return {info.st_ino, info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec};
}

// A message of twelve large interlaced PNGs, each of which must be inflated almost whole for its
// first rows, behind a short text: the text plays while they are decoded, once, and the pictures
// follow it; the player never leaves one out or plays out of order.
TEST_F(SendTest, TheFirstMessagePlaysWhileThePicturesBehindItAreDecodedAndTheOrderHolds) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  ASSERT_NO_FATAL_FAILURE(AddTextAndSlowPictures());

  const size_t from = events_.size();
  const json saved = Send();
  ASSERT_TRUE(saved.is_object());
  const int savedAt = WaitForEvent("saved", from);
  const auto showing = ShowingRow;
  const int first = WaitForEvent("showing", from, showing(1));
  const int second = WaitForEvent("showing", from, showing(2));
  ASSERT_GE(first, 0) << Log();
  ASSERT_GE(second, 0) << Log();
  const auto after = [&](int index) {
    return std::chrono::duration<double>(events_[static_cast<size_t>(index)].at -
                                         events_[static_cast<size_t>(savedAt)].at)
        .count();
  };
  // The text's own compilation and one step against twelve pictures' decoding: compiling all
  // of them first would show the text only a short step before the pictures.
  EXPECT_LT(after(first), 0.5 * after(second))
      << "text at " << after(first) << " s, pictures at " << after(second) << " s";

  // Two passes: 1, 2, 1, 2, and nothing else between them.
  ASSERT_GE(WaitForEvent("showing", static_cast<size_t>(second) + 1, showing(2)), 0) << Log();
  std::vector<int> rows;
  for (size_t i = from; i < events_.size(); ++i) {
    const json& e = events_[i].value;
    if (e.value("event", "") == "showing" && e["showing"].is_object() &&
        e["showing"].value("kind", "") == "message")
      rows.push_back(e["showing"].value("row", 0));
  }
  EXPECT_EQ(rows, (std::vector<int>{1, 2, 1, 2}));
  EXPECT_EQ(Log().find("Can not"), std::string::npos) << Log();
}

// A notification that comes while the player waits for the pictures' compilation shows at
// once, and the pictures follow it.
TEST_F(SendTest, ANotificationShowsWhileThePlayerWaitsForPicturesStillCompiling) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  ASSERT_NO_FATAL_FAILURE(AddTextAndSlowPictures());
  const size_t from = events_.size();
  ASSERT_TRUE(Send().is_object());
  ASSERT_GE(WaitForEvent("showing", from, ShowingRow(1)), 0) << Log();
  // The text has played its tenth of a second by then; the pictures take seconds.
  std::this_thread::sleep_for(400ms);
  const json notified =
      Ask({{"command", "notify"}, {"text", "N"}, {"effect", "stable"}, {"duration", 0.1}});
  ASSERT_EQ(notified["ok"], true) << notified.dump();
  const int notification = WaitForEvent("showing", from, [](const json& e) {
    return e["showing"].is_object() && e["showing"].value("kind", "") == "notification";
  });
  const int pictures = WaitForEvent("showing", from, ShowingRow(2));
  ASSERT_GE(notification, 0) << Log();
  ASSERT_GE(pictures, 0) << Log();
  EXPECT_LT(notification, pictures) << "the notification waited for the pictures";
}

// The same files sent again, as a way in that names them anew each time does: nothing is
// copied and Resource/ is left as it was; a file changed meanwhile is copied, and plays.
TEST_F(SendTest, ASecondSendOfTheSameFilesCopiesNothingAndAChangedFileIsCopied) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());
  const std::vector<bool (*)(int, int)> looks = {[](int x, int y) { return x == y; },
                                                 [](int x, int) { return x % 2 == 0; },
                                                 [](int, int y) { return y == 3; }};
  json pictures = json::array();
  std::vector<fs::path> files;
  for (size_t k = 0; k < looks.size(); ++k) {
    files.push_back(root_ / "media" / ("p" + std::to_string(k + 1) + ".bmp"));
    WriteFile(files.back(), e2e::BmpFile(21, 7, looks[k]));
    pictures.push_back(files.back().string());
  }
  const json added = Ask({{"command", "add"},
                          {"type", "pictures"},
                          {"direction", "stable"},
                          {"speed", 8},
                          {"pictures", pictures}});
  ASSERT_EQ(added["ok"], true) << added.dump();
  const int row = added["row"];
  const json first = Send();
  EXPECT_EQ(first["copied"], 3) << first.dump();
  EXPECT_EQ(first["unchanged"], 0) << first.dump();
  std::vector<fs::path> copies;
  std::vector<FileState> states;
  for (int k = 1; k <= 3; ++k) {
    copies.push_back(
        program_ / "Resource" /
        ("BitmapMessage" + std::to_string(row) + "_PictureFile" + std::to_string(k) + ".bmp"));
    states.push_back(StateOf(copies.back()));
  }
  const std::string settings = ReadFile(program_ / "LED.ini");

  const json set = {{"command", "message_set"}, {"row", row}, {"pictures", pictures}};
  ASSERT_EQ(Ask(set)["ok"], true);
  const json again = Send();
  EXPECT_EQ(again["copied"], 0) << again.dump();
  EXPECT_EQ(again["unchanged"], 3) << again.dump();
  for (size_t k = 0; k < copies.size(); ++k) {
    const FileState now = StateOf(copies[k]);
    EXPECT_EQ(now.inode, states[k].inode) << copies[k];
    EXPECT_EQ(now.modified, states[k].modified) << copies[k];
  }
  EXPECT_EQ(ReadFile(program_ / "LED.ini"), settings);

  // The second picture changes (same size, other pixels): it alone is copied, and shows.
  bool (*changed)(int, int) = [](int x, int y) { return x == 20 - y; };
  WriteFile(files[1], e2e::BmpFile(21, 7, changed));
  ASSERT_EQ(Ask(set)["ok"], true);
  const size_t before = FramesSoFar();
  const json third = Send();
  EXPECT_EQ(third["copied"], 1) << third.dump();
  EXPECT_EQ(third["unchanged"], 2) << third.dump();
  EXPECT_EQ(ReadFile(copies[1]), ReadFile(files[1]));
  EXPECT_EQ(StateOf(copies[0]).inode, states[0].inode);
  board::Frame frame{};
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 21; ++x)
      if (changed(x, y)) frame[(board::kFirstDisplayColumn + x) * board::kFrameRows + (6 - y)] = 1;
  EXPECT_TRUE(WaitForRun({frame}, 30s, before)) << "the changed picture never showed\n" << Log();
}

}  // namespace
}  // namespace vellumor::headless
