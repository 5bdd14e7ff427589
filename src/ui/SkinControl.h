// The skinned-control model: the control record, a group of controls, the event record and the
// small helpers every handler shares. The groups, the popup flags and the dispatcher belong to
// an Editor (Editor.h).
//
// Everything here lives on the GUI thread. There is no focus and no capture among skinned
// controls: every handler sees every event and decides with HitTest whether it concerns it.
//
// Handler contract: a handler receives the editor, the event and its own control, and returns
// the control's new `state`. When the result differs from `state`, the dispatcher stores it and
// invalidates the control's rectangle; a handler invalidates any other area it changes itself,
// through Editor::Invalidate. During a paint, EDIT_FIELD and CUSTOM handlers are called with
// SkinMessage::PAINT and draw through `event.painter`; their result is then ignored.
#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QPainter;
class QWidget;

namespace vellumor {

class Editor;
class SkinEditWindow;

// Message codes of SkinEventRecord::message, kept apart in a scope of their own: a system header
// may define the prefixed names as macros.
namespace SkinMessage {
enum Code : int32_t {
  CREATE = 1,
  DESTROY = 2,
  PAINT = 15,
  MOUSEMOVE = 512,
  LBUTTONDOWN = 513,
  LBUTTONUP = 514,
  LBUTTONDBLCLK = 515,  // only reported to an edit field, never dispatched
};
}  // namespace SkinMessage

enum class ControlKind : int32_t {
  IMAGE = 1,       // a picture chosen by `state` (1-based), 0 hidden
  BUTTON = 2,      // normal / "on" picture chosen by `state`
  EDIT_FIELD = 3,  // hosts a line edit (`editWindow`); the handler paints
  CUSTOM = 4,      // the handler draws itself from `images`
};

struct SkinControl;
struct SkinEventRecord;
using SkinHandler = int (*)(Editor& editor, const SkinEventRecord& event, SkinControl& control);

constexpr int kMaxSkinImages = 10;

struct SkinControl {
  int32_t imageCount;
  const char* images[kMaxSkinImages];  // skin file names; entries beyond imageCount are null
  int32_t x, y, width, height;         // main-window pixels
  int32_t id;                          // not unique in every case; see Editor::FindControl
  ControlKind kind;
  int32_t state;
  SkinHandler handler;    // may be null
  int32_t childCount;     // controls in the child group, 0 if none
  SkinControl* children;  // first control of the child group, null if none

  // Run-time fields, not part of a table's initial values.
  SkinEditWindow* editWindow =
      nullptr;        // EDIT_FIELD: its line edit, once SkinMessage::CREATE made it
  int32_t armed = 0;  // the control's own arming flag (ClickCompleted)

  QRect Rect() const { return QRect(x, y, width, height); }
};

// A contiguous array of controls.
struct ControlGroup {
  SkinControl* controls;
  int32_t count;
};

// The event offered to the controls.
struct SkinEventRecord {
  int32_t message = 0;
  uintptr_t wParam = 0;         // mouse: 0 (no handler reads buttons or keys); paint: the painter
  uint32_t lParam = 0;          // mouse: x | y << 16, both 16 bits, read unsigned
  QPainter* painter = nullptr;  // SkinMessage::PAINT only: draws into the back buffer

  int X() const { return static_cast<int>(lParam & 0xFFFFu); }
  int Y() const { return static_cast<int>(lParam >> 16); }
};

// lParam of a mouse message. Coordinates outside the window (a release after dragging out of
// it) keep their low 16 bits, so they read as large unsigned values that hit no control.
constexpr uint32_t MakeSkinLParam(int x, int y) {
  return (static_cast<uint32_t>(x) & 0xFFFFu) | ((static_cast<uint32_t>(y) & 0xFFFFu) << 16);
}

// True when x <= px <= x + width and y <= py <= y + height: both far edges count as inside.
bool HitTest(int px, int py, int x, int y, int width, int height);
inline bool HitTest(int px, int py, const SkinControl& c) {
  return HitTest(px, py, c.x, c.y, c.width, c.height);
}
// The mouse event inside the rectangle.
inline bool EventHits(const SkinEventRecord& event, const SkinControl& c) {
  return HitTest(event.X(), event.Y(), c);
}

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
// Files (*.wav)" and "All Files (*.*)", type 2 "Picture Files" (every format the import reads),
// then each of them and "All Files (*.*)"; any other type
// keeps the filters of the previous call. A chosen file replaces the buffer with its path in
// stored form (see StoredFromNativePath, cut to 259 bytes).
// Either way the field then shows the buffer. Returns 1 when a file was chosen, 0 when the dialog
// was cancelled. `owner` may be null.
int ChooseMediaFile(SkinEditWindow* owner, std::string& buffer, int type);

// The same for a field bound to a store text (see SkinEditWindow::Bind): reads the bound text,
// and writes the chosen path back into it through the store before the field shows it.
int ChooseMediaFile(SkinEditWindow& owner, int type);

}  // namespace vellumor
