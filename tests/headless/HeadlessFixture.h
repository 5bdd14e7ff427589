// HeadlessTest: the real program started with --headless, as a service manager would start it.
//
// Each test gets a copy of the built program folder in a temporary folder, a temporary HOME and
// XDG_RUNTIME_DIR, a simulated board on a socket, and a notification socket of its own that
// stands in for systemd's (NOTIFY_SOCKET). The environment it hands the program has no display
// variable at all. The program's standard error is the log the tests read. Every wait has a
// deadline; the program's process group is ended after the test.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BoardLeds.h"
#include "E2eBoard.h"
#include "E2eProcess.h"
#include "ExpectedFrames.h"
#include "support/ControlClient.h"
#include "support/ProgramRun.h"

namespace vellumor::headless {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::ChildProcess;
using e2e::Milliseconds;
using Clock = std::chrono::steady_clock;

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The frames in a list of reports, one per report with row byte 6.
inline std::vector<board::Frame> DecodeFrames(const std::vector<e2e::ReceivedReport>& reports) {
  return e2e::FramesIn(reports);
}

// True when `expected` appears as a run of consecutive frames in `frames`, at or after `from`.
inline bool ContainsRun(const std::vector<board::Frame>& frames,
                        const std::vector<board::Frame>& expected, size_t from = 0) {
  if (expected.empty()) return true;
  for (size_t start = from; start + expected.size() <= frames.size(); ++start) {
    bool all = true;
    for (size_t i = 0; i < expected.size() && all; ++i) all = frames[start + i] == expected[i];
    if (all) return true;
  }
  return false;
}

// The systemd side of the notification protocol: every datagram received, in order.
class NotifyListener {
 public:
  explicit NotifyListener(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    timeval timeout{0, 100000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    reader_ = std::thread([this] {
      char buffer[4096];
      while (!stop_) {
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) continue;
        std::lock_guard<std::mutex> lock(lock_);
        messages_.emplace_back(buffer, static_cast<size_t>(n));
        changed_.notify_all();
      }
    });
  }
  ~NotifyListener() {
    stop_ = true;
    reader_.join();
    close(fd_);
  }
  bool Bound() const { return bound_; }
  const std::string& Path() const { return path_; }

  std::vector<std::string> Messages() const {
    std::lock_guard<std::mutex> lock(lock_);
    return messages_;
  }
  // How many datagrams so far hold the line `line` ("WATCHDOG=1", "STATUS=playing").
  size_t Count(const std::string& line) const {
    size_t n = 0;
    for (const auto& message : Messages()) n += HasLine(message, line) ? 1 : 0;
    return n;
  }
  bool WaitFor(const std::string& line, size_t count, Milliseconds timeout) {
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, timeout, [&] {
      size_t n = 0;
      for (const auto& message : messages_) n += HasLine(message, line) ? 1 : 0;
      return n >= count;
    });
  }
  static bool HasLine(const std::string& message, const std::string& line) {
    size_t at = 0;
    while (at <= message.size()) {
      const size_t end = message.find('\n', at);
      if (message.compare(at, (end == std::string::npos ? message.size() : end) - at, line) == 0)
        return true;
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return false;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
  std::atomic<bool> stop_{false};
  mutable std::mutex lock_;  // guards messages_
  std::condition_variable changed_;
  std::vector<std::string> messages_;
  std::thread reader_;
};

// vellumorctl's answers as JSON.
inline const e2e::CtlOptions kJson = e2e::CtlOptions().Json();

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Not even the test itself has a display to fall back on.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    ASSERT_TRUE(run_.Make("vellumor-headless", VELLUMOR_PROGRAM_DIR)) << run_.Error();
    root_ = run_.Root();
    program_ = run_.Program();
    home_ = run_.Home();
    runtime_ = run_.Runtime();
    board_ = std::make_unique<e2e::E2eBoard>((root_ / "hid").string());
    notify_ = std::make_unique<NotifyListener>((root_ / "notify.sock").string());
    ASSERT_TRUE(notify_->Bound());
  }

  void TearDown() override {
    for (auto& program : programs_) program->Stop();
    programs_.clear();
    notify_.reset();
    board_.reset();
    run_.Remove();
  }

  // The shipped messages at 20 and 30 ms a step, so that a round takes seconds.
  std::string FastSettings() const {
    std::vector<std::string> missing;
    std::string ini = testing::WithFastSpeeds(ReadFile(program_ / "LED.ini"), missing);
    for (const auto& from : missing)
      ADD_FAILURE() << from << " is no longer in the shipped LED.ini";
    return ini;
  }

  // The first `steps` frames of a leftward scroll of `text`.
  std::vector<board::Frame> Scroll(const std::string& text, size_t steps) const {
    auto frames =
        e2e::LeftScroll(e2e::TextStrip((program_ / "VellumorFont.txt").string(), text, 21));
    if (frames.size() > steps) frames.resize(steps);
    return frames;
  }

  std::vector<std::string> Environment(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> env = {
        "PATH=/usr/bin:/bin",
        "HOME=" + home_.string(),
        "XDG_RUNTIME_DIR=" + runtime_.string(),
        "LANG=C.UTF-8",
        "VELLUMOR_HID_SOCKETS=" + board_->Folder(),
        "NOTIFY_SOCKET=" + notify_->Path(),
    };
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }

  ChildProcess& Start(const std::vector<std::string>& extraEnvironment = {},
                      std::vector<std::string> arguments = {"--headless"},
                      const fs::path& executable = {}) {
    const size_t index = programs_.size();
    arguments.insert(arguments.begin(),
                     (executable.empty() ? program_ / "Vellumor" : executable).string());
    programs_.push_back(std::make_unique<ChildProcess>());
    auto& program = *programs_.back();
    EXPECT_TRUE(
        program.Start(arguments, Environment(extraEnvironment), {}, LogPath(index).string()))
        << program.Error();
    return program;
  }

  // The copied program folder's vellumorctl, in this test's environment.
  e2e::CommandResult Ctl(const std::vector<std::string>& words,
                         const e2e::CtlOptions& options = {}) const {
    return e2e::RunCtl(program_.string(), words, Environment(), options);
  }

  fs::path LogPath(size_t index = 0) const {
    return root_ / ("log-" + std::to_string(index) + ".txt");
  }
  std::string Log(size_t index = 0) const { return ReadFile(LogPath(index)); }

  // Waits until the log of program `index` holds `text`.
  bool WaitForLog(const std::string& text, Milliseconds timeout, size_t index = 0) const {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      if (Log(index).find(text) != std::string::npos) return true;
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
  }

  // Waits until the board has received `expected` as consecutive frames (after frame `from`).
  bool WaitForRun(const std::vector<board::Frame>& expected, Milliseconds timeout,
                  size_t from = 0) {
    return board_->WaitFor(
        [&](const auto& reports) { return ContainsRun(DecodeFrames(reports), expected, from); },
        timeout);
  }
  size_t FramesSoFar() const { return DecodeFrames(board_->Reports()).size(); }

  // The control socket of the program started with runtime_ as its XDG_RUNTIME_DIR.
  fs::path ControlSocketPath() const { return runtime_ / "vellumor" / "control.sock"; }

  testing::ProgramRun run_;
  fs::path root_;
  fs::path program_;
  fs::path home_;
  fs::path runtime_;
  std::unique_ptr<e2e::E2eBoard> board_;
  std::unique_ptr<NotifyListener> notify_;
  std::vector<std::unique_ptr<ChildProcess>> programs_;
};

}  // namespace vellumor::headless
