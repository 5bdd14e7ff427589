// The line edits that EDIT_FIELD controls host over the skin.
//
// Each is a frameless QLineEdit child of the main window at its control's rectangle, created
// hidden (normally at SkinMessage::CREATE) and living as long as the window. It keeps its bound
// store text in step with what the user types: every change of its text, typed, pasted or set, is
// copied into the bound record field (converted to Windows-1252 and cut to the field's limit)
// through MessageStore::WriteText, which takes the store lock. Left-button presses and releases,
// and mouse moves when the field asks for them, are forwarded to the editor's dispatcher in window
// coordinates, so the controls under the field see clicks made inside it. A double click is
// reported to the field's own callback (a sound field opens ChooseMediaFile there).
//
// Paint handlers call Show, Hide and SetText on every paint; each of them changes the widget
// only when that changes something, because setting an equal text would move the caret of the
// field being typed in, and changing a child during every paint makes Qt repaint without end.
#pragma once

#include <QLineEdit>
#include <functional>
#include <string>

#include "store/MessageStore.h"
#include "ui/SkinControl.h"

namespace vellumor {

class Editor;

// The record text a field writes into; a null store writes nothing.
struct TextBinding {
  MessageStore* store = nullptr;
  int row = 0;
  RecordText field = RecordText::Content;
  int slot = 0;
};

// Longest text of a record field: 255 for Content, 259 for the paths.
int RecordTextLimit(RecordText field);

struct EditFieldOptions {
  bool forwardMoves = false;  // also forward mouse moves (with tracking) to the dispatcher
  // Called on a left double click inside the field, after the press it replaces.
  std::function<void(SkinControl& control)> onDoubleClick;
  // Chooses the bound text at the moment of each change (for fields whose target follows the
  // popup owner). When empty, the fixed binding of Bind is used.
  std::function<TextBinding()> resolveBinding;
  int maxLength = kMaxPathLength;  // characters the line edit accepts
};

class SkinEditWindow : public QLineEdit {
 public:
  // Creates the control's line edit as a hidden child of `window` and stores it in
  // control.editWindow, unless the control has one already (then that one is returned). The
  // line edit clears control.editWindow when it is destroyed. Its mouse input goes to `editor`,
  // which must outlive it.
  static SkinEditWindow* Create(Editor& editor, SkinControl& control, QWidget* window,
                                EditFieldOptions options = {});

  ~SkinEditWindow() override;

  // Binds the field to one record text and sets the line edit's length limit to that field's.
  void Bind(const TextBinding& binding);
  TextBinding Binding() const;

  // Each changes the widget only when the result differs from what it shows.
  void Show();
  void Hide();
  // Windows-1252 text; shown from its beginning unless the field has the keyboard focus.
  void SetText(const std::string& cp1252);
  bool HasFocus() const { return hasFocus(); }

  // The text as Windows-1252 ("?" for what it cannot hold).
  std::string Cp1252Text() const;

  // Typing or pasting a character that Windows-1252 lacks (LED.ini can hold no other) is
  // refused: the field keeps its text and shows this note as a tool tip beside it. Empty
  // until a character was refused. Text set by the program is not checked.
  QString RefusalNote() const { return refusalNote_; }
  void RefuseCharacter(char32_t character);

  SkinControl& Control() const { return *control_; }

  // What a double click in the field does (a media field opens its file chooser), for the
  // keyboard's Enter. False when the field has no such action.
  bool RunDoubleClickAction();

  // The font of every field (DejaVu Sans, loaded from its file so it is the same everywhere).
  static QFont FieldFont();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  SkinEditWindow(Editor& editor, SkinControl& control, QWidget* window, EditFieldOptions options);
  void Forward(int32_t message, QMouseEvent* event);
  void CopyTextToStore(const QString& text);

  Editor* editor_;
  SkinControl* control_;
  EditFieldOptions options_;
  TextBinding binding_;
  QString refusalNote_;
};

}  // namespace vellumor
