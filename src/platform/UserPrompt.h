// UserPrompt: the modal message boxes through which the program talks to its user.
//
// Texts and captions are Windows-1252. Ask may be called from any thread and returns the
// button the user pressed. A question with a choice blocks its caller until then (but an
// implementation never blocks the GUI thread on behalf of another thread); a box with only an
// OK button may be shown without waiting, returning Ok at once, so that no thread (the apply
// run, the player start) ever stops for a person. When the GUI is shutting down, a pending prompt
// is answered with its default button: Ok, or No for a Yes/No question.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/Problem.h"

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
  // True when gathered messages should reach this prompt one by one, each with its own row and
  // file (a log), instead of joined into one box (a window).
  virtual bool TakesMessagesOneByOne() const { return false; }
};

// Shows a box with an OK button; does nothing when `prompt` is null.
void ShowMessage(UserPrompt* prompt, const std::string& text, const std::string& caption,
                 PromptIcon icon = PromptIcon::None, PromptOwner owner = PromptOwner::None);

// Gathers the OK-only messages of one operation (a save, the compilation of the messages) and
// shows them as one box when Flush is called or the batch ends, every message on its own line
// (one message alone keeps its text); a target that takes messages one by one gets each as it
// was raised. A message already shown for the same messages (`shown`,
// may be null) is left out. A question with a choice is not gathered: it goes straight to the
// target and waits for its answer as before. Used by one thread.
class WarningBatch final : public UserPrompt {
 public:
  WarningBatch(UserPrompt* target, ShownWarnings* shown, uint64_t messagesFingerprint);
  ~WarningBatch() override;  // Flush

  WarningBatch(const WarningBatch&) = delete;
  WarningBatch& operator=(const WarningBatch&) = delete;

  PromptAnswer Ask(const PromptRequest& request) override;
  void Flush();

 private:
  UserPrompt* target_;
  ShownWarnings* shown_;
  uint64_t fingerprint_;
  std::vector<PromptRequest> gathered_;
};

// The box a window shows for `problem`: its text, caption, icon and owner, with its row and file.
PromptRequest ProblemRequest(const Problem& problem);

// Shows `problems` (what a reader, a compilation or a save handed back) the way the shells show
// gathered messages: one box, every message on its own line, or one by one for a target that
// takes them so (a log). Does nothing when `prompt` is null or there is no problem.
void ShowProblems(UserPrompt* prompt, const Problems& problems);

// A report that shows every batch of problems through `prompt` as ShowProblems does (nothing
// when it is null); the prompt must outlive it.
ProblemReport ReportTo(UserPrompt* prompt);

}  // namespace vellumor
