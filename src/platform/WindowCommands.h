// The main window's own operations that the skinned controls start: moving the window while
// its title bar is held down, the minimize button and the exit button.
//
// The shell installs the handlers when it creates the main window and removes them when it is
// gone; without handlers every call does nothing. The skinned controls call these on the GUI
// thread only. Plain C++, so the skinned interface needs no header of the shell.
#pragma once

#include <cstdint>
#include <functional>

namespace vellumor {

// 1 while the title bar is held down. GUI thread only.
extern int32_t windowDragging;

// The cursor's screen position at the last step of a drag. GUI thread only.
struct DragPoint {
  int x = 0;
  int y = 0;
};
extern DragPoint dragOrigin;

struct WindowCommands {
  std::function<void()> startDrag;  // sets windowDragging and dragOrigin, starts the moves
  std::function<void()> stopDrag;   // clears windowDragging, ends the moves
  std::function<void()> minimize;   // as the system's minimize
  std::function<void()> close;      // the destruction sequence of the main window
};

// Installs (or, with empty functions, removes) the handlers.
void SetWindowCommands(WindowCommands commands);

// A press on the title bar: windowDragging = 1, dragOrigin = the cursor, the window follows
// the cursor (timer 2 at 1 ms, or the window system's own move where a window cannot be moved
// by position) until StopWindowDrag.
void StartWindowDrag();
// The release: windowDragging = 0 and the moves end.
void StopWindowDrag();
// The skinned minimize button.
void MinimizeMainWindow();
// The skinned exit button: the main window is destroyed (the save question comes up there).
void CloseMainWindow();

}  // namespace vellumor
