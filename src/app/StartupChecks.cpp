#include "app/StartupChecks.h"

#include <sys/stat.h>

#include <cstring>

#include "platform/Paths.h"
#include "platform/SingleInstance.h"
#include "platform/UserPrompt.h"

namespace vellumor {

bool CheckStartup(SingleInstance& instance, const std::string& programFolder, UserPrompt* prompt,
                  const std::function<void()>& afterLock, const std::function<void()>& whenRunning) {
  if (!instance.Acquire()) {
    if (whenRunning) whenRunning();
    ShowMessage(prompt, "Vellumor is running!", "Error");
    return false;
  }
  if (afterLock) afterLock();
  for (const char* name : {"LED.ini", "VellumorFont.txt", "UI", "Resource"}) {
    const std::string path = JoinPath(programFolder, name);
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) {
      ShowMessage(prompt, "Can't find " + StoredFromNative(path) + " !", "Warning",
                  PromptIcon::Warning);
      return false;
    }
  }
  return true;
}

bool IsMinimizeCommandLine(int argc, const char* const* argv) {
  return argc == 2 && argv[1] != nullptr && std::strcmp(argv[1], "minimize") == 0;
}

}  // namespace vellumor
