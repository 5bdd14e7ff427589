// LoggingUserPrompt: the UserPrompt of a program that nobody watches.
//
// Every box becomes one log line (its icon gives the level: a stop sign is an error, an
// exclamation mark a warning, anything else a notice; the caption leads the text) with the row
// and file the box is about, and Ask returns the box's default answer at once: Ok, or No for a
// Yes/No question. Nothing here ever waits for a person. Messages gathered into one box for a
// window (WarningBatch) arrive here one by one. Any thread.
#pragma once

#include "platform/Log.h"
#include "platform/UserPrompt.h"

namespace vellumor {

class LoggingUserPrompt final : public UserPrompt {
 public:
  explicit LoggingUserPrompt(LogSink& log) : log_(log) {}
  PromptAnswer Ask(const PromptRequest& request) override;
  // Every message is a line of its own, with its own row and file.
  bool TakesMessagesOneByOne() const override { return true; }

  // The log entry a box becomes.
  static LogEntry EntryFor(const PromptRequest& request);

 private:
  LogSink& log_;
};

}  // namespace vellumor
