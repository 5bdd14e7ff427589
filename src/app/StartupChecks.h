// The checks that decide whether the program may start, and its one command-line argument.
#pragma once

#include <functional>
#include <string>

namespace vellumor {

class SingleInstance;
class UserPrompt;

// In this order, the first failure ending it: takes the single-instance lock (another copy
// running: "Vellumor is running!", caption "Error"); runs `afterLock` (the staging recovery,
// which must not run beside another copy); then checks that LED.ini, VellumorFont.txt, UI and
// Resource exist in `programFolder`, as files or folders ("Can't find <full path> !", caption
// "Warning", warning icon, for the first one missing). True when the program may run; on false
// the user has been told. The boxes have no owner. `whenRunning`, if given, runs before the
// "running" box (the running copy is asked to show its window).
bool CheckStartup(SingleInstance& instance, const std::string& programFolder, UserPrompt* prompt,
                  const std::function<void()>& afterLock,
                  const std::function<void()>& whenRunning = {});

// True when the arguments after the program name are exactly the one word "minimize" (case
// matters; nothing before or after it).
bool IsMinimizeCommandLine(int argc, const char* const* argv);

}  // namespace vellumor
