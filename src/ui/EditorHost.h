// EditorHost: what the message editor needs from the window it lives in.
//
// The shell's main window (src/app/MainWindow) implements this interface, owns the Editor
// (Editor.h) and installs itself as the editor's host before its DispatchCreate, so that the
// SkinMessage::CREATE dispatch finds the editor's controls and creates their line edits. The editor
// never includes a header of the shell; everything it asks of the window goes through here.
#pragma once

#include <QPoint>

namespace vellumor {

class MessageStore;
class UserPrompt;

struct EditorHost {
  virtual ~EditorHost();

  // The store the editor shows and edits; it outlives the window.
  virtual MessageStore& Store() = 0;
  // Where the save question at closing goes ("Do you want to save these messages?", owner the
  // main window). Null: no question is asked and nothing is saved.
  virtual UserPrompt* Prompt() = 0;

  // The skinned minimize button, on its press: hide the window into the notification area, or
  // minimize it where the desktop has none (the host decides, at each call).
  virtual void MinimizeWindow() = 0;
  // The skinned exit button, on its press: close and destroy the main window, which dispatches
  // SkinMessage::DESTROY (the save question). The editor calls it from the event loop, never from
  // inside a dispatch, so the host may close at once.
  virtual void CloseWindow() = 0;
  // A press on the free part of the title bar: the window follows the cursor from `screenPos`
  // (the press in screen coordinates) until StopWindowDrag.
  virtual void StartWindowDrag(QPoint screenPos) = 0;
  // Every left-button release that reaches the window: the drag, if any, ends.
  virtual void StopWindowDrag() = 0;
  // Send was clicked (by the mouse, the keys or assistive technology): the host saves the
  // messages and plays them (it hands the Send to the apply worker, which returns at once), and
  // may tell the user how it ends.
  virtual void Send() = 0;
};

}  // namespace vellumor
