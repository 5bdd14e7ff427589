// Editor: the skinned interface of one main window as one object.
//
// It holds what every handler shares: the ordered control groups (the drawing order and the
// order in which every event is offered), the popup flags, the editor's own memories between
// events (EditorState) and the host the editor works for. The dispatcher, the painter and the
// handlers receive it as a parameter; nothing of it is global, so two editors (tests build one
// each) never see each other.
//
// An Editor starts empty: no groups, no host. Install(host) builds the 24 groups of the main
// screen, the eight message rows and their popups, every control at its initial state, resets
// the state and the popup flags, and starts the row selection (RowSelection.h) over the host's
// store, which it follows from then on; Uninstall empties the groups, ends the selection and
// forgets the host (the controls stay alive for the line edits that still point at them). Tests of
// the skin machinery put small tables of their own into `groups` instead.
//
// The window (SkinWindow) registers itself as the editor's window; invalidations go to it, and
// it becomes null by itself when the window goes. Everything here runs on the GUI thread.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ui/SkinControl.h"

namespace vellumor {

class MessageStore;
class RowSelection;
struct EditorHost;

namespace editor {
struct Tables;  // the control arrays of an installed editor (ControlTables.cpp)
}

// `open`: 1 while a popup or menu is open (set by its opener, cleared by the popup). `wasOpen`:
// `open` as it was at the end of the previous dispatch; handlers test this one. `owner`: id of
// the control that opened the current popup, 0 when none.
struct PopupState {
  int32_t open = 0;
  int32_t wasOpen = 0;
  int32_t owner = 0;
};

// The memories the editor's handlers keep besides the controls' own `armed` flags.
struct EditorState {
  int32_t backgroundPressed = 0;
  int32_t directionBand = 0;  // kept from one opening of the direction popup to the next
  int32_t speedBand = 0;
};

class Editor {
 public:
  Editor();
  explicit Editor(EditorHost& host);  // Editor, then Install(host)
  ~Editor();                          // deletes the line edits of its own controls
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  // See the header comment. Install may be called again (tests do): it starts over with fresh
  // tables. The host must outlive the window's SkinMessage::DESTROY dispatch.
  void Install(EditorHost& host);
  void Uninstall();
  // The installed host, or null.
  EditorHost* InstalledHost() const { return host_; }
  // The host and its store; only the installed tables' handlers call them, so a host is there.
  EditorHost& Host() const { return *host_; }
  MessageStore& Store() const;
  // The selected message row, kept by the editor (the store holds none); while installed.
  RowSelection& Selection() const { return *selection_; }

  QWidget* Window() const { return window_; }
  void SetWindow(QWidget* window) { window_ = window; }

  // Clears the popup flags, and the state and armed flag of no control.
  void ResetPopup() { popup = PopupState{}; }

  // Offers `event` to every control with a handler, in group order and then array order. A
  // result that differs from `state` is stored and the control's rectangle invalidated (without
  // erasing). At the end popup.wasOpen takes the value of popup.open.
  void Dispatch(const SkinEventRecord& event);
  void Dispatch(int32_t message, uintptr_t wParam = 0, uint32_t lParam = 0);

  // The first control, in group order and then array order, whose id equals `id`; null if none.
  SkinControl* FindControl(int32_t id) const;

  // Marks a main-window area for repainting without erasing it. Handlers join several areas
  // with QRect::united and invalidate the union once.
  void Invalidate(const QRect& rect) const;
  // Tests watch invalidations through this observer (called for every Invalidate, window or
  // not). Pass an empty function to stop.
  void SetInvalidationObserver(std::function<void(const QRect&)> observer);

  std::vector<ControlGroup> groups;
  PopupState popup;
  EditorState state;
  // The About card's press (app/AboutDialog): kept from one card to the next, so it is not part
  // of the state Install resets.
  int32_t aboutPressed = 0;

 private:
  EditorHost* host_ = nullptr;
  QPointer<QWidget> window_;
  std::function<void(const QRect&)> observer_;
  std::unique_ptr<editor::Tables> tables_;
  std::unique_ptr<RowSelection> selection_;
};

// The arming rule of every clickable control: a press inside while no popup was open arms the
// control; the next release while no popup was open disarms it and completes the click,
// wherever it happens. Returns true for that release (the caller performs its action).
bool ClickCompleted(const Editor& editor, const SkinEventRecord& event, SkinControl& control);

// The standard button (Add, Remove, Send): state 2 ("on") while armed, else 1; `action` runs on
// the release that completes a click. Returns the new state.
int StandardButton(const Editor& editor, const SkinEventRecord& event, SkinControl& control,
                   const std::function<void()>& action);

}  // namespace vellumor
