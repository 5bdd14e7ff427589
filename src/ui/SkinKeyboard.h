// The main window without a mouse: a keyboard focus among the skinned controls, its mark, and
// keys that act as the clicks and drags a mouse would make.
//
// Tab and Shift+Tab move through the focusable items of SkinItems.h in reading order (the
// buttons, then each message's controls, then the title-bar buttons; while the picture list is
// open, its fields and its closing button), into the line edits as well. A mouse press moves
// the keyboard's place too: onto the control or field it hit, or before the first control when
// it hit none, so Tab goes on from where the mouse was. While the keyboard is
// in use (after a Tab, an arrow or an activation key) a thin outline in the skin's accent colour
// marks the focused control over the skin; any mouse press in the window hides it, so a mouse
// user never sees a pixel of it.
//
// Every action is a click, a hover or a drag fed to the same editor dispatcher the mouse feeds,
// at the control's own point, so keyboard and mouse cannot behave differently:
// - Space or Enter on a control clicks it: Add opens its menu, a direction or speed indicator
//   its chooser, the picture button the picture list, the flash box toggles, the brightness
//   cycles, Send sends.
// - In the Add menu Up and Down hover its halves (text, picture) and Enter clicks the one
//   chosen; in a chooser Up and Down move through its bands and Enter applies the band; Escape
//   closes either with a click outside it, changing nothing. Escape closes the picture list as
//   its button does; Enter in one of its fields, or in a message's sound field, opens the file
//   chooser as a double click does.
// - A direction or speed chooser opened from the keyboard starts on the message's value. A
//   message added from the Add menu takes the focus at its first control.
// - Left and Right move the focus as Tab and Shift+Tab do.
// - Delete on a message's control (not in a text field) removes the message: a click on its
//   strip, then on Remove. Alt+Up and Alt+Down move it: a press on its strip released on the
//   strip above or below. Ctrl+Enter clicks Send, wherever the focus is. What was added,
//   removed or moved is announced to assistive technology (SkinAccessible.h).
// The window's own accelerators (Ctrl+Z, Alt+/, Alt+?) are not touched. GUI thread only.
#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <cstdint>

class QKeyEvent;
class QPainter;
class QWidget;

namespace vellumor {

class Editor;
struct SkinItem;

class SkinKeyboard final : public QObject {
 public:
  // `window` shows `editor`; both outlive this object.
  SkinKeyboard(QWidget& window, Editor& editor);
  ~SkinKeyboard() override;

  // A key the window and its fields did not take (the window's keyPressEvent). True when it
  // was one of the keys above.
  bool Key(QKeyEvent* event);
  // Tab (forward) or Shift+Tab.
  void MoveFocus(bool forward);
  // Gives the focus to the item with this key (accessibility's "grab focus"); false when no
  // such item can take it.
  bool FocusItem(int32_t key);
  // Clicks the item with this key as Space would; false when there is none.
  bool Activate(int32_t key);

  // The key of the focused item (SkinItems.h), 0 when none.
  int32_t FocusKey() const { return focusKey_; }
  bool MarkShown() const { return markShown_; }
  // Where the mark is drawn now (window coordinates), empty when hidden.
  QRect MarkRect() const;
  // Draws the mark over what the window painted in `area` (call after the skin's paint).
  void PaintMark(QPainter& painter, const QRect& area) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Press(QPoint at);
  void Release(QPoint at);
  void Hover(QPoint at);
  void Click(QPoint at);
  void Settle();
  bool PopupKey(QKeyEvent* event, int32_t popupKey);
  bool RowKey(QKeyEvent* event, const SkinItem& item);
  void SetFocusKey(int32_t key, bool giveFocus);
  // After a click made for the keys or an accessibility action: an added message takes the
  // focus (its first control), and an added or removed message is announced.
  void Followed(int countBefore, int selectedBefore);
  void ShowMark(bool shown);
  void Changed(const QRect& markBefore);
  bool InWindow(QObject* object) const;

  QWidget& window_;
  Editor& editor_;
  int32_t focusKey_ = 0;
  bool markShown_ = false;
};

}  // namespace vellumor
