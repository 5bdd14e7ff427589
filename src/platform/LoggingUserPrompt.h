// LoggingUserPrompt: the UserPrompt of a program that nobody watches.
//
// Every box becomes one log line (its icon gives the level: a stop sign is an error, an
// exclamation mark a warning, anything else a notice; the caption leads the text) with the row
// and file the box is about, and Ask returns the box's default answer at once: Ok, or No for a
// Yes/No question. Nothing here ever waits for a person. Any thread.
#pragma once

#include "platform/Log.h"
#include "platform/UserPrompt.h"

namespace vellumor {

class LoggingUserPrompt final : public UserPrompt {
 public:
  explicit LoggingUserPrompt(LogSink& log) : log_(log) {}
  PromptAnswer Ask(const PromptRequest& request) override;

  // The log entry a box becomes.
  static LogEntry EntryFor(const PromptRequest& request);

 private:
  LogSink& log_;
};

}  // namespace vellumor
