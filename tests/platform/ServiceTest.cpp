// The log, the logging prompt, the notification protocol and the playback watchdog.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/LoggingUserPrompt.h"
#include "platform/ServiceNotify.h"
#include "platform/UserPrompt.h"
#include "support/TempProgramFolder.h"

namespace vellumor {
namespace {

using namespace std::chrono_literals;

class RecordingLog final : public LogSink {
 public:
  void Write(const LogEntry& entry) override { entries.push_back(entry); }
  std::vector<LogEntry> entries;
};

TEST(LogTest, FormatsOneLineWithLevelRowAndFile) {
  struct Case {
    LogEntry entry;
    std::string line;
  };
  const Case cases[] = {
      {{LogLevel::Info, "board connected", 0, ""}, "vellumor: info: board connected"},
      {{LogLevel::Warning, "Can not open Resource\\a.bmp!", 2, "Resource\\a.bmp"},
       "vellumor: warning: Can not open Resource\\a.bmp! (row 2, file Resource\\a.bmp)"},
      {{LogLevel::Error, "JPEG :\nCan't open /x.jpg\n", 0, "/x.jpg"},
       "vellumor: error: JPEG : / Can't open /x.jpg (file /x.jpg)"},
      {{LogLevel::Notice,
        "a\r\nb\x01"
        "c",
        7, ""},
       "vellumor: notice: a / b?c (row 7)"},
  };
  for (const auto& tc : cases) EXPECT_EQ(FormatLogLine(tc.entry), tc.line);
}

TEST(LogTest, JournalStreamMustNameStandardErrorItself) {
  struct stat st {};
  ASSERT_EQ(fstat(STDERR_FILENO, &st), 0);
  const std::string mine = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  const struct {
    const char* value;
    bool journal;
  } cases[] = {{nullptr, false}, {"", false}, {"garbage", false}, {"1:2", false}};
  for (const auto& tc : cases) {
    if (tc.value == nullptr) {
      unsetenv("JOURNAL_STREAM");
    } else {
      setenv("JOURNAL_STREAM", tc.value, 1);
    }
    EXPECT_EQ(StandardErrorIsJournal(), tc.journal) << (tc.value ? tc.value : "(unset)");
  }
  setenv("JOURNAL_STREAM", mine.c_str(), 1);
  EXPECT_TRUE(StandardErrorIsJournal());
  unsetenv("JOURNAL_STREAM");
}

// The journal's datagram, as journald parses it: one FIELD=value line each, the text made one
// line; a journal that is not there loses no entry (it goes to standard error instead).
TEST(LogTest, JournalEntriesAreStructuredDatagrams) {
  testing::TempProgramFolder folder;
  const std::string path = (folder.Path() / "journal").string();
  const int journal = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(journal, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(journal, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const auto sink = CreateJournalSink(path);
  const struct {
    LogEntry entry;
    std::string datagram;
  } cases[] = {
      {{LogLevel::Warning, "Can not open\na.bmp!", 2, "Resource\\a.bmp"},
       "MESSAGE=Can not open / a.bmp!\nPRIORITY=4\nVELLUMOR_ROW=2\nVELLUMOR_FILE=Resource\\a."
       "bmp\nSYSLOG_IDENTIFIER=vellumor\n"},
      {{LogLevel::Info, "board connected", 0, ""},
       "MESSAGE=board connected\nPRIORITY=6\nSYSLOG_IDENTIFIER=vellumor\n"},
  };
  for (const auto& tc : cases) {
    sink->Write(tc.entry);
    pollfd ready{journal, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 2000), 1);
    char buffer[4096];
    const ssize_t n = recv(journal, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), tc.datagram);
  }
  close(journal);
  unlink(path.c_str());

  // No journal listening: the line goes to standard error.
  ::testing::internal::CaptureStderr();
  sink->Write({LogLevel::Error, "still said", 0, ""});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "vellumor: error: still said\n");
}

TEST(LoggingUserPromptTest, EveryBoxIsLoggedAndAnsweredWithItsDefaultAtOnce) {
  RecordingLog log;
  LoggingUserPrompt prompt(log);
  struct Case {
    PromptRequest request;
    PromptAnswer answer;
    LogLevel level;
    std::string text;
  };
  const Case cases[] = {
      {{"Can not open Resource\\x.bmp!", "Warning", PromptButtons::Ok, PromptIcon::None},
       PromptAnswer::Ok,
       LogLevel::Warning,
       "Can not open Resource\\x.bmp!"},
      {{"Vellumor is running!", "Error", PromptButtons::Ok, PromptIcon::None},
       PromptAnswer::Ok,
       LogLevel::Error,
       "Vellumor is running!"},
      {{"Out of memory", "JPEG Fatal Error", PromptButtons::Ok, PromptIcon::Stop},
       PromptAnswer::Ok,
       LogLevel::Error,
       "JPEG Fatal Error: Out of memory"},
      {{"Save the changes?", "Vellumor", PromptButtons::YesNo, PromptIcon::Question},
       PromptAnswer::No,
       LogLevel::Notice,
       "Vellumor: Save the changes? [answered No]"},
      {{"caf\xE9", "", PromptButtons::Ok, PromptIcon::Information},
       PromptAnswer::Ok,
       LogLevel::Notice,
       "caf\xC3\xA9"},  // Windows-1252 in, UTF-8 out
  };
  for (const auto& tc : cases) {
    log.entries.clear();
    EXPECT_EQ(prompt.Ask(tc.request), tc.answer) << tc.text;
    ASSERT_EQ(log.entries.size(), 1u) << tc.text;
    EXPECT_EQ(log.entries[0].level, tc.level) << tc.text;
    EXPECT_EQ(log.entries[0].text, tc.text);
  }
}

TEST(LoggingUserPromptTest, BoxesCarryTheRowAndFileOfTheWorkInProgress) {
  RecordingLog log;
  LoggingUserPrompt prompt(log);
  ShowMessage(&prompt, "outside", "Warning");
  {
    const PromptSubject row(3);
    ShowMessage(&prompt, "row only", "Warning");
    {
      const PromptSubject file(3, "Resource\\p\xE9.bmp");
      ShowMessage(&prompt, "with file", "Warning");
    }
    ShowMessage(&prompt, "row again", "Warning");
  }
  ShowMessage(&prompt, "after", "Warning");
  ASSERT_EQ(log.entries.size(), 5u);
  const std::pair<int, std::string> expected[] = {
      {0, ""}, {3, ""}, {3, "Resource\\p\xC3\xA9.bmp"}, {3, ""}, {0, ""}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(log.entries[i].row, expected[i].first) << log.entries[i].text;
    EXPECT_EQ(log.entries[i].file, expected[i].second) << log.entries[i].text;
  }
}

TEST(LoggingUserPromptTest, GatheredWarningsReachTheLogOneByOneWithTheirOwnRows) {
  RecordingLog log;
  LoggingUserPrompt prompt(log);
  ShownWarnings shown;
  {
    WarningBatch batch(&prompt, &shown, 1);
    {
      const PromptSubject row(2, "Resource\\a.bmp");
      ShowMessage(&batch, "Can not open Resource\\a.bmp!", "Warning");
    }
    {
      const PromptSubject row(5, "Resource\\b.wav");
      ShowMessage(&batch, "Can not open Resource\\b.wav!", "Warning");
      ShowMessage(&batch, "Can not open Resource\\b.wav!", "Warning");  // once is enough
    }
    EXPECT_TRUE(log.entries.empty()) << "nothing before the batch ends";
  }
  ASSERT_EQ(log.entries.size(), 2u);
  EXPECT_EQ(log.entries[0].row, 2);
  EXPECT_EQ(log.entries[0].file, "Resource\\a.bmp");
  EXPECT_EQ(log.entries[1].row, 5);
  EXPECT_EQ(log.entries[1].text, "Can not open Resource\\b.wav!");

  // The same messages again: what was said is not said again.
  {
    WarningBatch batch(&prompt, &shown, 1);
    ShowMessage(&batch, "Can not open Resource\\a.bmp!", "Warning");
  }
  EXPECT_EQ(log.entries.size(), 2u);
}

// A notification socket of the test's own, as systemd would hold it.
class NotifySocket {
 public:
  explicit NotifySocket(std::string path) : path_(std::move(path)) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.data(), path_.size());
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path_.size());
    if (path_[0] == '@') {
      address.sun_path[0] = '\0';
    } else {
      ++length;
    }
    bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0;
  }
  ~NotifySocket() { close(fd_); }
  bool Bound() const { return bound_; }
  std::string Receive() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) return "(nothing)";
    char buffer[4096];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    return n < 0 ? "(error)" : std::string(buffer, static_cast<size_t>(n));
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
};

TEST(ServiceNotifierTest, SendsDatagramsToPathAndAbstractSockets) {
  testing::TempProgramFolder folder;
  const std::string abstractName = "@vellumor-notify-test-" + std::to_string(getpid());
  for (const std::string& path : {(folder / "notify.sock").string(), abstractName}) {
    SCOPED_TRACE(path);
    NotifySocket systemd(path);
    ASSERT_TRUE(systemd.Bound());
    ServiceNotifier notifier(path);
    ASSERT_TRUE(notifier.Active());
    EXPECT_TRUE(notifier.Send("READY=1\nSTATUS=playing"));
    EXPECT_EQ(systemd.Receive(), "READY=1\nSTATUS=playing");
    EXPECT_TRUE(notifier.Send("WATCHDOG=1"));
    EXPECT_EQ(systemd.Receive(), "WATCHDOG=1");
  }
}

TEST(ServiceNotifierTest, WithoutASocketEverySendIsAQuietNoOp) {
  for (const char* path : {"", "relative/path", "/nonexistent/notify.sock"}) {
    ServiceNotifier notifier(path);
    EXPECT_FALSE(notifier.Send("READY=1")) << path;
  }
  unsetenv("NOTIFY_SOCKET");
  EXPECT_FALSE(ServiceNotifier::FromEnvironment().Active());
  EXPECT_FALSE(ServiceNotifier().Send("READY=1"));
}

TEST(ServiceNotifierTest, WatchdogIntervalIsReadOnlyForThisProcess) {
  const std::string self = std::to_string(getpid());
  const struct {
    const char* usec;
    const char* pid;
    int64_t expected;
  } cases[] = {
      {nullptr, nullptr, 0},
      {"3000000", nullptr, 3000000},
      {"3000000", self.c_str(), 3000000},
      {"3000000", "1", 0},
      {"0", nullptr, 0},
      {"abc", nullptr, 0},
      {"12x", nullptr, 0},
      {"-5", nullptr, 0},
      {"99999999999999999999", nullptr, 0},
  };
  for (const auto& tc : cases) {
    if (tc.usec)
      setenv("WATCHDOG_USEC", tc.usec, 1);
    else
      unsetenv("WATCHDOG_USEC");
    if (tc.pid)
      setenv("WATCHDOG_PID", tc.pid, 1);
    else
      unsetenv("WATCHDOG_PID");
    EXPECT_EQ(ServiceNotifier::WatchdogInterval().count(), tc.expected)
        << (tc.usec ? tc.usec : "-") << " / " << (tc.pid ? tc.pid : "-");
  }
  unsetenv("WATCHDOG_USEC");
  unsetenv("WATCHDOG_PID");
}

TEST(PlaybackWatchdogTest, PingsUntilFramesThatFlowedStandStill) {
  // Each step: time since start, frames counted, playback expected, whether to ping.
  struct Step {
    int ms;
    uint64_t frames;
    bool expected;
    bool ping;
  };
  const Step steps[] = {
      {0, 0, false, true},    // no board yet
      {500, 0, true, true},   // playback asked for, still compiling: nothing to judge
      {5000, 0, true, true},  // nothing to show at all is no stall either
      {5100, 4, true, true},  // frames flow
      {5600, 9, true, true},
      {6500, 9, true, true},    // standing still, within the limit
      {6600, 9, true, false},   // a whole second without a frame: stalled
      {9000, 9, true, false},   // and stays so
      {9100, 10, true, true},   // moving again
      {9200, 10, false, true},  // board gone: playback is not expected to move
      {20000, 10, false, true},
      {20100, 10, true, true},  // started again: the old standstill does not count
      {25000, 10, true, true},
  };
  PlaybackWatchdog watchdog(1000ms);
  const auto start = std::chrono::steady_clock::time_point{} + 1h;
  for (const auto& step : steps) {
    EXPECT_EQ(
        watchdog.Check(step.frames, step.expected, start + std::chrono::milliseconds(step.ms)),
        step.ping)
        << "at " << step.ms << " ms";
    EXPECT_EQ(watchdog.Stalled(), !step.ping) << "at " << step.ms << " ms";
  }
}

}  // namespace
}  // namespace vellumor
