// The skinned-control model: the control record, the ordered table of control groups that is both
// the drawing order and the order in which every event is offered, the current event, the popup
// flags, the dispatcher and the small helpers every handler shares.
//
// Everything here lives on the GUI thread. There is no focus and no capture among skinned
// controls: every handler sees every event and decides with HitTest whether it concerns it.
//
// Handler contract: a handler receives its own control and returns the control's new `state`.
// It reads the event from `SkinEvent`. When the result differs from `state`, the dispatcher
// stores it and invalidates the control's rectangle; a handler invalidates any other area it
// changes itself, through InvalidateSkinRect. During a paint, EDIT_FIELD and CUSTOM handlers are
// called with WM_PAINT and draw through `SkinEvent.painter`; their result is then ignored.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QRect>
#include <QString>
#include <QStringList>

class QPainter;
class QWidget;

namespace vellumor {

class SkinEditWindow;

// Message codes of SkinEvent.message.
constexpr int32_t WM_CREATE = 1;
constexpr int32_t WM_DESTROY = 2;
constexpr int32_t WM_PAINT = 15;
constexpr int32_t WM_MOUSEMOVE = 512;
constexpr int32_t WM_LBUTTONDOWN = 513;
constexpr int32_t WM_LBUTTONUP = 514;
constexpr int32_t WM_LBUTTONDBLCLK = 515;  // only reported to an edit field, never dispatched

enum ControlKind : int32_t {
  IMAGE = 1,       // a picture chosen by `state` (1-based), 0 hidden
  BUTTON = 2,      // normal / "on" picture chosen by `state`
  EDIT_FIELD = 3,  // hosts a line edit (`editWindow`); the handler paints
  CUSTOM = 4,      // the handler draws itself from `images`
};

struct SkinControl;
using SkinHandler = int (*)(SkinControl& control);

constexpr int kMaxSkinImages = 10;

struct SkinControl {
  int32_t imageCount;
  const char* images[kMaxSkinImages];  // skin file names; entries beyond imageCount are null
  int32_t x, y, width, height;         // main-window pixels
  int32_t id;                          // not unique in every case; see FindControlById
  ControlKind kind;
  int32_t state;
  SkinHandler handler;     // may be null
  int32_t childCount;      // controls in the child group, 0 if none
  SkinControl* children;   // first control of the child group, null if none

  // Run-time fields, not part of a table's initial values.
  SkinEditWindow* editWindow = nullptr;  // EDIT_FIELD: its line edit, once WM_CREATE made it
  int32_t armed = 0;                     // the control's own arming flag (ClickCompleted)

  QRect Rect() const { return QRect(x, y, width, height); }
};

// A contiguous array of controls.
struct ControlGroup {
  SkinControl* controls;
  int32_t count;
};

// The groups the painter and the dispatcher walk, in order. Assign the program's table once
// before the window is created (tests install small tables of their own).
extern std::vector<ControlGroup> controlGroups;

// The current event, shared by the window, the dispatcher, the painter and every handler.
struct SkinEventRecord {
  QWidget* window = nullptr;   // the main window; invalidation goes to it
  int32_t message = 0;
  uintptr_t wParam = 0;        // mouse: MK_ flags (0 when forwarded by a field); paint: the painter
  uint32_t lParam = 0;         // mouse: x | y << 16, both 16 bits, read unsigned
  QPainter* painter = nullptr; // WM_PAINT only: draws into the back buffer
};
extern SkinEventRecord SkinEvent;

constexpr uintptr_t MK_LBUTTON = 0x1;
constexpr uintptr_t MK_SHIFT = 0x4;
constexpr uintptr_t MK_CONTROL = 0x8;

// lParam of a mouse message. Coordinates outside the window (a release after dragging out of
// it) keep their low 16 bits, so they read as large unsigned values that hit no control.
constexpr uint32_t MakeSkinLParam(int x, int y) {
  return (static_cast<uint32_t>(x) & 0xFFFFu) | ((static_cast<uint32_t>(y) & 0xFFFFu) << 16);
}
inline int SkinEventX() { return static_cast<int>(SkinEvent.lParam & 0xFFFFu); }
inline int SkinEventY() { return static_cast<int>(SkinEvent.lParam >> 16); }

// Popup flags. `popupOpen`: 1 while a popup or menu is open (set by its opener, cleared by the
// popup). `popupWasOpen`: popupOpen as it was at the end of the previous dispatch; handlers test
// this one. `popupOwner`: id of the control that opened the current popup, 0 when none.
extern int32_t popupOpen;
extern int32_t popupWasOpen;
extern int32_t popupOwner;

// Clears the popup flags and the event record, and the state and armed flag of no control.
// For tests and for a window created anew.
void ResetSkinEventState();

// Offers SkinEvent to every control with a handler, in group order and then array order. A
// result that differs from `state` is stored and the control's rectangle invalidated (without
// erasing). At the end popupWasOpen takes the value of popupOpen.
void DispatchSkinEvent();

// Fills SkinEvent (window unchanged) and dispatches it.
void DispatchSkinMessage(int32_t message, uintptr_t wParam = 0, uint32_t lParam = 0);

// True when x <= px <= x + width and y <= py <= y + height: both far edges count as inside.
bool HitTest(int px, int py, int x, int y, int width, int height);
inline bool HitTest(int px, int py, const SkinControl& c) {
  return HitTest(px, py, c.x, c.y, c.width, c.height);
}
// The current mouse event inside the rectangle.
inline bool EventHits(const SkinControl& c) { return HitTest(SkinEventX(), SkinEventY(), c); }

// The first control, in group order and then array order, whose id equals `id`; null if none.
SkinControl* FindControlById(int32_t id);

// Marks a main-window area for repainting without erasing it. Handlers join several areas with
// QRect::united and invalidate the union once.
void InvalidateSkinRect(const QRect& rect);

// Tests watch invalidations through this observer (called for every InvalidateSkinRect, window
// or not). Pass an empty function to stop.
void SetSkinInvalidationObserver(std::function<void(const QRect&)> observer);

// The arming rule of every clickable control: a press inside while no popup was open arms the
// control; the next release while no popup was open disarms it and completes the click,
// wherever it happens. Returns true for that release (the caller performs its action).
bool ClickCompleted(SkinControl& control);

// The standard button (Add, Remove, Send): state 2 ("on") while armed, else 1; `action` runs on
// the release that completes a click. Returns the new state.
int StandardButton(SkinControl& control, const std::function<void()>& action);

// The open-file dialog behind ChooseMediaFile: shows a dialog owned by `owner` with the given
// filters (display texts with their patterns, "WAVE Files (*.wav)") and initial name; returns
// the chosen native path, or an empty string when cancelled. Replaceable for tests.
using OpenFileDialog =
    std::function<QString(QWidget* owner, const QString& initialName, const QStringList& filters)>;
void SetOpenFileDialog(OpenFileDialog dialog);  // an empty function restores QFileDialog

constexpr int kSoundFile = 1;
constexpr int kPictureFile = 2;

// Lets the user pick a media file for an edit field. `buffer` holds the field's stored path
// (Windows-1252, at most 259 characters) and is the dialog's initial name (a relative path is
// taken relative to the program folder) when its folder exists; otherwise the dialog starts in
// the folder of the last file chosen, or in the home folder before any. Type 1 offers "WAVE
// Files (*.wav)" and "All Files (*.*)", type 2 "BMP Files (*.bmp)", "JPEG Files (*.jpg)" and "All Files (*.*)"; any other type
// keeps the filters of the previous call. A chosen file replaces the buffer with its path in
// stored form (cut to 259 characters). Either way the field then shows the buffer. Returns 1
// when a file was chosen, 0 when the dialog was cancelled. `owner` may be null.
int ChooseMediaFile(SkinEditWindow* owner, std::string& buffer, int type);

// The same for a field bound to a store text (see SkinEditWindow::Bind): reads the bound text,
// and writes the chosen path back into it through the store before the field shows it.
int ChooseMediaFile(SkinEditWindow& owner, int type);

}  // namespace vellumor
