#include "app/StartupChecks.h"

#include <sys/stat.h>

#include <cstring>

#include "platform/Paths.h"
#include "platform/ProgramLayout.h"
#include "platform/SingleInstance.h"
#include "platform/UserPrompt.h"

namespace vellumor {

bool CheckStartup(SingleInstance& instance, const ProgramLayout& layout, UserPrompt* prompt,
                  const std::function<void()>& afterLock,
                  const std::function<void()>& whenRunning) {
  if (!instance.Acquire()) {
    if (whenRunning) whenRunning();
    ShowMessage(prompt, "Vellumor is running!", "Error");
    return false;
  }
  if (!instance.Problem().empty()) {
    // Running on is better than not running, but a second copy would not be kept out now.
    ShowMessage(prompt,
                "Vellumor cannot make sure it runs only once: " + instance.Problem() +
                    ". Do not start it a second time.",
                "Warning", PromptIcon::Warning);
  }
  if (afterLock) afterLock();
  for (const std::string& path :
       {JoinPath(layout.programFolder, "LED.ini"), layout.fontFile, JoinPath(layout.skinBase, "UI"),
        JoinPath(layout.programFolder, "Resource")}) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
      ShowMessage(prompt, "Can't find " + StoredFromNative(path) + " !", "Warning",
                  PromptIcon::Warning);
      return false;
    }
  }
  return true;
}

bool CheckStartup(SingleInstance& instance, const std::string& programFolder, UserPrompt* prompt,
                  const std::function<void()>& afterLock,
                  const std::function<void()>& whenRunning) {
  ProgramLayout layout;
  layout.programFolder = programFolder;
  layout.skinBase = programFolder;
  layout.fontFile = JoinPath(programFolder, "VellumorFont.txt");
  return CheckStartup(instance, layout, prompt, afterLock, whenRunning);
}

bool IsMinimizeCommandLine(int argc, const char* const* argv) {
  return argc == 2 && argv[1] != nullptr && std::strcmp(argv[1], "minimize") == 0;
}

}  // namespace vellumor
