// E2eTest: one end-to-end run of the real program as its users meet it.
//
// Each test gets a copy of the built program folder in a temporary folder, a temporary HOME and
// XDG_RUNTIME_DIR, an Xvfb display of its own (with a tray host when the test wants a
// notification area), a simulated board on a socket (E2eBoard), and the environment that points
// the program at them. Helpers find windows by name, click and type with xdotool, read the
// program's files and decode the frames the board received. Everything is torn down after the
// test, process groups included; every wait has a deadline.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BoardLeds.h"
#include "E2eBoard.h"
#include "E2eProcess.h"
#include "support/ControlClient.h"
#include "support/ProgramRun.h"

namespace vellumor::e2e {

namespace fs = std::filesystem;

// A probe report is 00 FF 00 00 00 00 00 00 00.
bool IsProbe(const std::vector<uint8_t>& report);

class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts Xvfb (and trayer when `withTray`). Skips the test when Xvfb or xdotool is missing.
  void StartDisplay(bool withTray = true);

  // The copy of the program folder and the paths the program is pointed at.
  const fs::path& ProgramFolder() const { return program_; }
  fs::path Executable() const { return program_ / "Vellumor"; }
  const fs::path& Home() const { return home_; }
  const fs::path& RuntimeFolder() const { return runtime_; }  // the program's XDG_RUNTIME_DIR
  fs::path PromptLog() const { return root_ / "prompts.log"; }
  fs::path VoiceLog() const { return root_ / "voice.log"; }
  E2eBoard& Board() { return *board_; }
  // The program's control socket (in RuntimeFolder()).
  fs::path ControlSocketPath() const { return runtime_ / "vellumor" / "control.sock"; }
  // A connection to the running program's control socket that watches its events, for waiting
  // on what the program says it did (the board gone, a save made) instead of a fixed time.
  // Connects within `timeout` of the start; fails the test when it cannot.
  std::unique_ptr<testing::ControlClient> WatchProgram(Milliseconds timeout = Milliseconds(20000));

  // Starts the program from the copied folder; several may run at once (the second start).
  ChildProcess& StartProgram(const std::vector<std::string>& arguments = {});
  // Its standard output and error so far, for failure messages.
  std::string ProgramOutput(size_t index) const;

  // The copied program folder's vellumorctl, in the test display's environment.
  CommandResult Ctl(const std::vector<std::string>& words, const CtlOptions& options = {}) const {
    return RunCtl(program_.string(), words, Environment(), options);
  }

  // The environment of everything started on the test display.
  std::vector<std::string> Environment() const;
  // Adds "NAME=value" to that environment, for programs started afterwards.
  void AddEnvironment(const std::string& entry) { extraEnvironment_.push_back(entry); }
  // The test's own temporary folder (the program folder's parent), for its other files.
  const fs::path& Root() const { return root_; }

  // The first visible window whose name matches the regular expression, waiting up to
  // `timeout`; empty when none appears.
  std::string WaitForWindow(const std::string& nameRegex, Milliseconds timeout);
  // `xdotool search --sync` with these terms, asked again after an X error until `timeout`.
  CommandResult SearchWindows(const std::vector<std::string>& terms, Milliseconds timeout);
  // Waits until no visible window's name (or, with "--class", class) matches the regular
  // expression: a box or menu closed. False when one is still shown after `timeout`.
  bool WaitForNoWindow(const std::string& regex, Milliseconds timeout,
                       const std::string& by = "--name");
  // The program's main window (visible, named "Vellumor", 420 x 512), waiting up to `timeout`;
  // empty when none is shown by then. The tray icon bears the same name, so the size decides.
  std::string WaitForMainWindow(Milliseconds timeout);
  // The program's icon embedded in the tray host, waiting up to `timeout`; empty when none.
  std::string WaitForTrayIcon(Milliseconds timeout);
  std::string WindowName(const std::string& window);
  // Clicks at window coordinates; types text or presses keys (xdotool key names) into the
  // focused window.
  bool Click(const std::string& window, int x, int y, int button = 1);
  // True while the program shows a window that is neither its main window (420 x 512) nor the
  // tray icon: its menu.
  bool MenuShown();
  // Right-clicks the tray icon until its menu opens (the icon may take a moment to answer clicks
  // after it appears). False when it did not open.
  bool OpenTrayMenu(const std::string& icon);
  // Waits up to `timeout` for the menu, after a key that opens it.
  bool WaitForMenu(Milliseconds timeout);
  // Presses keys (xdotool key names) wherever the keyboard goes, e.g. into an open menu.
  bool KeyAnywhere(const std::string& keys);
  struct WindowInfo {
    std::string id;
    int width = 0, height = 0;
  };
  // The visible windows whose name (or, with "--class", class) matches, with their sizes.
  std::vector<WindowInfo> VisibleWindows(const std::string& regex,
                                         const std::string& by = "--name");
  bool Type(const std::string& window, const std::string& text);
  bool Key(const std::string& window, const std::string& keys);

  // Grabs a window: its size and mean colour, saved as PNG when `pngFile` is given. False when
  // it cannot be grabbed.
  struct Grab {
    int width = 0, height = 0;
    double red = 0, green = 0, blue = 0;
  };
  bool GrabWindow(const std::string& window, Grab& grab, const std::string& pngFile = {});
  // How many pixels of the window at (x, y) differ from the picture file `reference`; -1 when
  // the grab failed. The grab is saved as PNG when `pngFile` is given.
  long PixelsDiffering(const std::string& window, int x, int y, const fs::path& reference,
                       const std::string& pngFile = {});
  // Grabs the window a few times a second until `done` holds for the grab.
  template <typename Done>
  bool WaitForGrab(const std::string& window, Grab& grab, Done done, Milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    do {
      if (GrabWindow(window, grab) && done()) return true;
      std::this_thread::sleep_for(Milliseconds(100));
    } while (Clock::now() < deadline);
    return false;
  }

  // Lines of the prompt log ("caption<TAB>text"), empty when the program writes none.
  std::vector<std::string> PromptLines() const;
  // Waits until the prompt log holds at least `count` lines.
  bool WaitForPrompts(size_t count, Milliseconds timeout) const;

  std::string ReadProgramFile(const std::string& relative) const;
  void WriteProgramFile(const std::string& relative, const std::string& bytes) const;

 private:
  testing::ProgramRun run_;
  fs::path root_;
  fs::path program_;
  fs::path home_;
  fs::path runtime_;
  std::string display_;
  std::unique_ptr<ChildProcess> xvfb_;
  std::unique_ptr<ChildProcess> tray_;
  std::vector<std::unique_ptr<ChildProcess>> programs_;
  std::unique_ptr<E2eBoard> board_;
  std::vector<std::string> extraEnvironment_;
};

// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const fs::path& path);

}  // namespace vellumor::e2e
