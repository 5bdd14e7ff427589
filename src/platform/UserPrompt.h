// UserPrompt: the modal message boxes through which the program talks to its user.
//
// Texts and captions are Windows-1252. Ask may be called from any thread and returns the
// button the user pressed. A question with a choice blocks its caller until then (but an
// implementation never blocks the GUI thread on behalf of another thread); a box with only an
// OK button may be shown without waiting, returning Ok at once, so that no thread (the apply
// run, the player start) ever stops for a person. When the GUI is shutting down, a pending prompt is
// answered with its default button: Ok, or No for a Yes/No question.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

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
};

class UserPrompt {
 public:
  virtual ~UserPrompt() = default;
  virtual PromptAnswer Ask(const PromptRequest& request) = 0;
};

// Shows a box with an OK button; does nothing when `prompt` is null.
void ShowMessage(UserPrompt* prompt, const std::string& text, const std::string& caption,
                 PromptIcon icon = PromptIcon::None, PromptOwner owner = PromptOwner::None);

// The warnings already shown for one state of the messages. When the messages change (a new
// fingerprint), everything is forgotten and may be shown again. Thread-safe.
class ShownWarnings {
 public:
  // True the first time `text` is offered for this fingerprint; false for a repeat.
  bool FirstShowing(uint64_t messagesFingerprint, const std::string& text);

 private:
  std::mutex lock_;  // guards both fields
  uint64_t fingerprint_ = 0;
  std::set<std::string> shown_;
};

// Gathers the OK-only messages of one operation (a save, the compilation of the messages) and
// shows them as one box when Flush is called or the batch ends, every message on its own line
// (one message alone keeps its text). A message already shown for the same messages (`shown`,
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

}  // namespace vellumor
