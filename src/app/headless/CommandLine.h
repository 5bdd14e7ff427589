// CommandLine: what the arguments ask for, before any window system is touched.
//
// The options are --headless, --help (-h) and --version (-v); "minimize" as the only argument
// still starts the window hidden (IsMinimizeCommandLine, read after Qt has taken its own
// options). The window program leaves every other argument to Qt and ignores the rest, as it
// always has; the headless program refuses what it does not know. Needs QtCore only, and no
// application object.
#pragma once

#include <string>

namespace vellumor {

struct CommandLine {
  enum class Action { Run, Help, Version, Refuse };
  Action action = Action::Run;
  bool headless = false;  // --headless, or the headless executable itself
  std::string error;      // for Refuse: the first argument it could not take, explained
};

// Reads argv. `headlessProgram` is true for the executable that has no window at all: there
// --headless is implied and any unknown argument is refused.
CommandLine ParseCommandLine(int argc, const char* const* argv, bool headlessProgram);

// The text --help prints (ends with a line break), for the program named `programName`.
std::string CommandLineHelp(const std::string& programName, bool headlessProgram);

// "Vellumor 1.0\n".
std::string VersionText();

}  // namespace vellumor
