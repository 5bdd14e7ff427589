#include "E2eSession.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#ifndef VELLUMOR_E2E_LSAN_SUPPRESSIONS
#error "VELLUMOR_E2E_LSAN_SUPPRESSIONS must name the leak checker's suppressions"
#endif
#ifndef VELLUMOR_E2E_GRAB
#error "VELLUMOR_E2E_GRAB must name the window grabber"
#endif
#ifndef VELLUMOR_PROGRAM_DIR
#error "VELLUMOR_PROGRAM_DIR must name the built program folder"
#endif

namespace vellumor::e2e {

namespace {

constexpr Milliseconds kToolTimeout(10000);

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool IsProbe(const std::vector<uint8_t>& report) {
  static const std::vector<uint8_t> kProbe = {0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  return report == kProbe;
}

void E2eTest::SetUp() {
  const char* other = std::getenv("VELLUMOR_E2E_PROGRAM_DIR");
  const fs::path built = other != nullptr ? fs::path(other) : fs::path(VELLUMOR_PROGRAM_DIR);
  ASSERT_TRUE(run_.Make("vellumor-e2e", built)) << run_.Error();
  root_ = run_.Root();
  program_ = run_.Program();
  home_ = run_.Home();
  runtime_ = run_.Runtime();
  fs::create_directories(home_ / ".config");
  board_ = std::make_unique<E2eBoard>((root_ / "board").string());
}

void E2eTest::TearDown() {
  const bool failed = HasFailure();
  for (size_t i = 0; i < programs_.size(); ++i) {
    if (failed)
      std::fprintf(stderr, "--- program %zu output ---\n%s\n", i, ProgramOutput(i).c_str());
    programs_[i]->Stop();
  }
  if (failed) {
    const auto prompts = ReadFile(PromptLog());
    if (!prompts.empty()) std::fprintf(stderr, "--- prompts ---\n%s\n", prompts.c_str());
  }
  programs_.clear();
  if (tray_) tray_->Stop();
  if (xvfb_) xvfb_->Stop();
  tray_.reset();
  xvfb_.reset();
  board_.reset();
  if (failed && std::getenv("VELLUMOR_E2E_KEEP") != nullptr) {
    std::fprintf(stderr, "kept %s\n", root_.c_str());
    run_.Keep();
  } else {
    run_.Remove();
  }
}

std::unique_ptr<testing::ControlClient> E2eTest::WatchProgram(Milliseconds timeout) {
  auto client = std::make_unique<testing::ControlClient>();
  EXPECT_TRUE(client->Connect(ControlSocketPath().string(), timeout))
      << "no control socket at " << ControlSocketPath() << ": " << client->Error();
  if (client->Connected()) {
    EXPECT_TRUE(client->Watch()) << "watch was refused";
  }
  return client;
}

std::vector<std::string> E2eTest::Environment() const {
  const char* path = std::getenv("PATH");
  std::vector<std::string> env = {
      std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
      "HOME=" + home_.string(),
      "XDG_CONFIG_HOME=" + (home_ / ".config").string(),
      "XDG_DATA_HOME=" + (home_ / ".local/share").string(),
      "XDG_CACHE_HOME=" + (home_ / ".cache").string(),
      "XDG_RUNTIME_DIR=" + runtime_.string(),
      "LANG=C.UTF-8",
      "QT_QPA_PLATFORM=xcb",
      "VELLUMOR_HID_SOCKETS=" + board_->Folder(),
      "VELLUMOR_VOICE_LOG=" + VoiceLog().string(),
      "VELLUMOR_PROMPT_LOG=" + PromptLog().string(),
  };
  if (!display_.empty()) env.push_back("DISPLAY=" + display_);
  env.insert(env.end(), extraEnvironment_.begin(), extraEnvironment_.end());
  // Without a session bus of the test's own, point at none: libdbus would otherwise start a
  // bus for the X display by itself (X11 autolaunch), which outlives the test.
  const bool ownBus = std::any_of(
      extraEnvironment_.begin(), extraEnvironment_.end(),
      [](const std::string& entry) { return entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0; });
  if (!ownBus)
    env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (runtime_ / "no-bus").string());
  // Sanitizer builds of the program keep their options; the leak checker learns about the
  // system libraries that keep memory to the end.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  const char* leakOptions = std::getenv("LSAN_OPTIONS");
  env.push_back(std::string("LSAN_OPTIONS=") + (leakOptions ? std::string(leakOptions) + ":" : "") +
                "suppressions=" + VELLUMOR_E2E_LSAN_SUPPRESSIONS);
  return env;
}

void E2eTest::StartDisplay(bool withTray) {
  for (const char* tool : {"Xvfb", "xdotool"}) {
    if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh)";
  }
  int pipeFds[2];
  ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
  xvfb_ = std::make_unique<ChildProcess>();
  const bool started =
      xvfb_->Start({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x800x24"},
                   Environment(), {}, (root_ / "xvfb.log").string(), pipeFds[1]);
  close(pipeFds[1]);
  ASSERT_TRUE(started) << xvfb_->Error();
  std::string number;
  const auto deadline = Clock::now() + Milliseconds(10000);
  while (number.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()).count();
    pollfd p{pipeFds[0], POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buffer[16];
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  ASSERT_NE(number.find('\n'), std::string::npos)
      << "Xvfb did not report its display: " << ReadFile(root_ / "xvfb.log");
  display_ = ":" + Trim(number);

  if (withTray) {
    if (!HaveProgram("trayer")) GTEST_SKIP() << "trayer is not installed (scripts/install-deps.sh)";
    tray_ = std::make_unique<ChildProcess>();
    ASSERT_TRUE(tray_->Start({"trayer", "--edge", "top", "--align", "right", "--widthtype",
                              "request", "--height", "24", "--transparent", "false"},
                             Environment(), {}, (root_ / "trayer.log").string()))
        << tray_->Error();
    // The tray claims the notification area before it maps its panel.
    const auto found = SearchWindows({"--classname", "trayer"}, kToolTimeout);
    ASSERT_EQ(found.exitCode, 0) << "trayer did not come up: " << found.output
                                 << ReadFile(root_ / "trayer.log");
  }
}

ChildProcess& E2eTest::StartProgram(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {Executable().string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const size_t index = programs_.size();
  programs_.push_back(std::make_unique<ChildProcess>());
  auto& program = *programs_.back();
  const bool started = program.Start(
      argv, Environment(), (root_ / ("program" + std::to_string(index) + ".out")).string(),
      (root_ / ("program" + std::to_string(index) + ".err")).string());
  EXPECT_TRUE(started) << program.Error();
  return program;
}

std::string E2eTest::ProgramOutput(size_t index) const {
  return ReadFile(root_ / ("program" + std::to_string(index) + ".out")) +
         ReadFile(root_ / ("program" + std::to_string(index) + ".err"));
}

// xdotool's search gives up with an X error when a window it looks at goes away meanwhile, as
// windows do while a program starts; it is asked again until the time is up.
CommandResult E2eTest::SearchWindows(const std::vector<std::string>& terms, Milliseconds timeout) {
  std::vector<std::string> argv = {"xdotool", "search", "--sync"};
  argv.insert(argv.end(), terms.begin(), terms.end());
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
    auto result = RunCommand(argv, Environment(), std::max(left, Milliseconds(1)));
    if (result.exitCode == 0 || Clock::now() + Milliseconds(50) >= deadline) return result;
    std::this_thread::sleep_for(Milliseconds(50));
  }
}

std::string E2eTest::WaitForWindow(const std::string& nameRegex, Milliseconds timeout) {
  const auto result = SearchWindows({"--onlyvisible", "--name", nameRegex}, timeout);
  if (result.exitCode != 0) return {};
  const auto lines = Lines(result.output);
  return lines.empty() ? std::string() : lines.front();
}

bool E2eTest::WaitForNoWindow(const std::string& regex, Milliseconds timeout,
                              const std::string& by) {
  const auto deadline = Clock::now() + timeout;
  while (!VisibleWindows(regex, by).empty()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(Milliseconds(50));
  }
  return true;
}

std::string E2eTest::WaitForMainWindow(Milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  do {
    for (const auto& window : VisibleWindows("^Vellumor$")) {
      if (window.width == 420 && window.height == 512) return window.id;
    }
    std::this_thread::sleep_for(Milliseconds(100));
  } while (Clock::now() < deadline);
  return {};
}

std::string E2eTest::WaitForTrayIcon(Milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  do {
    // Embedded icons are children of the tray host's panel, indented deeper than the top-level
    // windows in the tree listing ("     0x... " for those).
    const auto tree = RunCommand({"xwininfo", "-root", "-tree"}, Environment(), kToolTimeout);
    for (const auto& line : Lines(tree.output)) {
      const size_t indent = line.find_first_not_of(' ');
      if (indent == std::string::npos || indent <= 5) continue;
      if (line.find("\"Vellumor\": (\"Vellumor\"") == std::string::npos) continue;
      return line.substr(indent, line.find(' ', indent) - indent);
    }
    std::this_thread::sleep_for(Milliseconds(100));
  } while (Clock::now() < deadline);
  return {};
}

std::string E2eTest::WindowName(const std::string& window) {
  return Trim(RunCommand({"xdotool", "getwindowname", window}, Environment(), kToolTimeout).output);
}

bool E2eTest::KeyAnywhere(const std::string& keys) {
  return RunCommand({"xdotool", "key", keys}, Environment(), kToolTimeout).exitCode == 0;
}

std::vector<E2eTest::WindowInfo> E2eTest::VisibleWindows(const std::string& regex,
                                                         const std::string& by) {
  std::vector<WindowInfo> windows;
  const auto found =
      RunCommand({"xdotool", "search", "--onlyvisible", by, regex}, Environment(), kToolTimeout);
  for (const auto& id : Lines(found.output)) {
    const auto geometry =
        RunCommand({"xdotool", "getwindowgeometry", "--shell", id}, Environment(), kToolTimeout)
            .output;
    WindowInfo info{id};
    const auto width = geometry.find("WIDTH=");
    const auto height = geometry.find("HEIGHT=");
    if (width == std::string::npos || height == std::string::npos) continue;
    info.width = std::atoi(geometry.c_str() + width + 6);
    info.height = std::atoi(geometry.c_str() + height + 7);
    windows.push_back(info);
  }
  return windows;
}

bool E2eTest::Click(const std::string& window, int x, int y, int button) {
  // No --sync: it waits for motion, and never sees any when the pointer is already there or the
  // window is embedded in another client's.
  return RunCommand({"xdotool", "mousemove", "--window", window, std::to_string(x),
                     std::to_string(y), "sleep", "0.05", "click", std::to_string(button)},
                    Environment(), kToolTimeout)
             .exitCode == 0;
}

bool E2eTest::Type(const std::string& window, const std::string& text) {
  return RunCommand({"xdotool", "windowfocus", window, "type", "--delay", "20", text},
                    Environment(), kToolTimeout)
             .exitCode == 0;
}

bool E2eTest::Key(const std::string& window, const std::string& keys) {
  return RunCommand({"xdotool", "windowfocus", window, "key", keys}, Environment(), kToolTimeout)
             .exitCode == 0;
}

bool E2eTest::GrabWindow(const std::string& window, Grab& grab, const std::string& pngFile) {
  std::vector<std::string> argv = {VELLUMOR_E2E_GRAB, window};
  if (!pngFile.empty()) argv.push_back(pngFile);
  const auto result = RunCommand(argv, Environment(), kToolTimeout);
  return result.exitCode == 0 &&
         std::sscanf(result.output.c_str(), "%d %d %lf %lf %lf", &grab.width, &grab.height,
                     &grab.red, &grab.green, &grab.blue) == 5;
}

std::vector<std::string> E2eTest::PromptLines() const { return Lines(ReadFile(PromptLog())); }

bool E2eTest::WaitForPrompts(size_t count, Milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  while (PromptLines().size() < count) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(Milliseconds(50));
  }
  return true;
}

std::string E2eTest::ReadProgramFile(const std::string& relative) const {
  return ReadFile(program_ / relative);
}

void E2eTest::WriteProgramFile(const std::string& relative, const std::string& bytes) const {
  std::ofstream out(program_ / relative, std::ios::binary | std::ios::trunc);
  out << bytes;
}

long E2eTest::PixelsDiffering(const std::string& window, int x, int y, const fs::path& reference,
                              const std::string& pngFile) {
  std::vector<std::string> argv = {VELLUMOR_E2E_GRAB, window};
  if (!pngFile.empty()) argv.push_back(pngFile);
  for (const std::string& part :
       {std::string("--compare"), std::to_string(x), std::to_string(y), reference.string()})
    argv.push_back(part);
  const auto result = RunCommand(argv, Environment(), kToolTimeout);
  long differ = -1;
  int w = 0, h = 0;
  double r = 0, g = 0, b = 0;
  if (result.exitCode != 0 ||
      std::sscanf(result.output.c_str(), "%d %d %lf %lf %lf %ld", &w, &h, &r, &g, &b, &differ) != 6)
    return -1;
  return differ;
}

bool E2eTest::MenuShown() {
  for (const auto& window : VisibleWindows("^Vellumor$", "--class"))
    if (!(window.width == 420 && window.height == 512) && window.width > 22) return true;
  return false;
}

bool E2eTest::OpenTrayMenu(const std::string& icon) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (!Click(icon, 10, 10, 3)) return false;
    for (int look = 0; look < 5; ++look) {
      if (MenuShown()) return true;
      std::this_thread::sleep_for(Milliseconds(100));
    }
  }
  return false;
}

bool E2eTest::WaitForMenu(Milliseconds timeout) {
  for (const auto deadline = Clock::now() + timeout; !MenuShown();) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(Milliseconds(100));
  }
  return true;
}

}  // namespace vellumor::e2e
