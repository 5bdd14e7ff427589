#include "platform/WindowCommands.h"

namespace vellumor {

int32_t windowDragging = 0;
DragPoint dragOrigin;

namespace {

WindowCommands& Commands() {
  static WindowCommands commands;
  return commands;
}

void Run(const std::function<void()>& command) {
  if (command) command();
}

}  // namespace

void SetWindowCommands(WindowCommands commands) { Commands() = std::move(commands); }
void StartWindowDrag() { Run(Commands().startDrag); }
void StopWindowDrag() { Run(Commands().stopDrag); }
void MinimizeMainWindow() { Run(Commands().minimize); }
void CloseMainWindow() { Run(Commands().close); }

}  // namespace vellumor
