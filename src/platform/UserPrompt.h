// UserPrompt: the modal message boxes through which the program talks to its user.
//
// Texts and captions are Windows-1252. Ask may be called from any thread and returns the
// button the user pressed; it blocks its caller until then (but an implementation never blocks
// the GUI thread on behalf of another thread). When the GUI is shutting down, a pending prompt is
// answered with its default button: Ok, or No for a Yes/No question.
#pragma once

#include <string>

namespace vellumor {

enum class PromptButtons { Ok, YesNo };

enum class PromptIcon {
  None,
  Information,
  Warning,  // the exclamation mark
  Stop,     // the stop sign of errors
  Question,
};

// Which window the box belongs to: none, the main window, or whatever window is active on the
// GUI thread (none when the caller is another thread).
enum class PromptOwner { None, MainWindow, ActiveWindow };

enum class PromptAnswer { Ok, Yes, No };

struct PromptRequest {
  std::string text;
  std::string caption;
  PromptButtons buttons = PromptButtons::Ok;
  PromptIcon icon = PromptIcon::None;
  PromptOwner owner = PromptOwner::None;
  // What the box is about, for a log that cannot point at a window: the message row (1..8, 0
  // for none) and the file (stored form, empty for none). ShowMessage fills them from the
  // calling thread's PromptSubject.
  int row = 0;
  std::string file = {};
};

// Names the row and file that the boxes raised on this thread are about, until it is destroyed
// (the previous subject then holds again). Work on one message row or one media file opens one.
class PromptSubject {
 public:
  explicit PromptSubject(int row, std::string file = {});
  ~PromptSubject();
  PromptSubject(const PromptSubject&) = delete;
  PromptSubject& operator=(const PromptSubject&) = delete;

  // The innermost subject of the calling thread: row 0 and no file when there is none.
  static int CurrentRow();
  static const std::string& CurrentFile();

 private:
  int row_;
  std::string file_;
  const PromptSubject* outer_;
};

class UserPrompt {
 public:
  virtual ~UserPrompt() = default;
  virtual PromptAnswer Ask(const PromptRequest& request) = 0;
};

// Shows a box with an OK button; does nothing when `prompt` is null.
void ShowMessage(UserPrompt* prompt, const std::string& text, const std::string& caption,
                 PromptIcon icon = PromptIcon::None, PromptOwner owner = PromptOwner::None);

}  // namespace vellumor
