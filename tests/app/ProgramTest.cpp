// The real executable, started offscreen from a copy of the built program folder: the first copy
// runs and paints its window, a second one is refused, a missing file is reported. Message boxes
// cannot be answered offscreen, so their texts are read from the prompt log and the refused
// process is ended by the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/ProgramRun.h"

namespace vellumor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(run_.Make("vellumor-program", VELLUMOR_PROGRAM_DIR)) << run_.Error();
    root_ = run_.Root();
    program_ = run_.Program();
    fs::create_directories(root_ / "sockets");
  }

  void TearDown() override {
    for (pid_t pid : started_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  pid_t Start(const std::string& paintFile, const std::vector<std::string>& arguments = {}) {
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      setenv("HOME", run_.Home().c_str(), 1);
      setenv("XDG_RUNTIME_DIR", run_.Runtime().c_str(), 1);
      setenv("XDG_CONFIG_HOME", (run_.Home() / ".config").c_str(), 1);
      setenv("VELLUMOR_HID_SOCKETS", (root_ / "sockets").c_str(), 1);
      setenv("VELLUMOR_PROMPT_LOG", (root_ / "prompts.log").c_str(), 1);
      setenv("VELLUMOR_FIRST_PAINT_FILE", (root_ / paintFile).c_str(), 1);
      setenv("PULSE_SERVER", ("unix:" + (root_ / "no-server").string()).c_str(), 1);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      const std::string exe = (program_ / "Vellumor").string();
      std::vector<char*> argv = {const_cast<char*>(exe.c_str())};
      for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
      _exit(127);
    }
    started_.push_back(pid);
    return pid;
  }

  // Polls with a deadline: the program is another process.
  static bool WaitFor(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (condition()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return condition();
  }

  bool Running(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }
  std::string Prompts() { return Read(root_ / "prompts.log"); }
  static std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void Write(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  }

  testing::ProgramRun run_;
  fs::path root_;
  fs::path program_;
  std::vector<pid_t> started_;
};

TEST_F(ProgramTest, ASecondCopyIsRefusedAndLeavesTheFirstAndItsFilesAlone) {
  const pid_t first = Start("first-paint");
  ASSERT_TRUE(WaitFor([&] { return fs::exists(root_ / "first-paint"); }))
      << "the first copy never painted its window";
  EXPECT_EQ(Prompts(), "");

  // A staging folder that only the running copy may recover.
  fs::create_directories(program_ / "TempResource");
  Write(program_ / "TempResource/x.wav", "RIFF");
  Start("second-paint");
  ASSERT_TRUE(WaitFor([&] { return !Prompts().empty(); }));
  EXPECT_EQ(Prompts(), "Error\tVellumor is running!\n");
  EXPECT_FALSE(fs::exists(root_ / "second-paint"));
  EXPECT_TRUE(fs::exists(program_ / "TempResource/x.wav"));
  EXPECT_TRUE(Running(first));
}

TEST_F(ProgramTest, AMissingFontFileIsReportedWithItsFullPath) {
  fs::remove(program_ / "VellumorFont.txt");
  Start("paint");
  ASSERT_TRUE(WaitFor([&] { return !Prompts().empty(); }));
  EXPECT_EQ(Prompts(), "Warning\tCan't find " + (program_ / "VellumorFont.txt").string() + " !\n");
  EXPECT_FALSE(fs::exists(root_ / "paint"));
}

TEST_F(ProgramTest, AStagingFolderLeftBehindIsRecoveredAtStart) {
  fs::create_directories(program_ / "TempResource");
  Write(program_ / "TempResource/orphan.wav", "RIFF");
  Start("paint");
  ASSERT_TRUE(WaitFor([&] { return fs::exists(root_ / "paint"); }));
  EXPECT_FALSE(fs::exists(program_ / "TempResource"));
  EXPECT_FALSE(fs::exists(program_ / "Resource/orphan.wav"));  // LED.ini does not name it
}

}  // namespace
}  // namespace vellumor
