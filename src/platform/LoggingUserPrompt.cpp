#include "platform/LoggingUserPrompt.h"

#include "platform/CodePage.h"

namespace vellumor {

LogEntry LoggingUserPrompt::EntryFor(const PromptRequest& request) {
  LogEntry entry;
  switch (request.icon) {
    case PromptIcon::Stop:
      entry.level = LogLevel::Error;
      break;
    case PromptIcon::Warning:
      entry.level = LogLevel::Warning;
      break;
    default:
      entry.level = LogLevel::Notice;
      break;
  }
  // "Warning" and "Error" as captions say what the level says already.
  if (request.caption == "Warning" && entry.level == LogLevel::Notice)
    entry.level = LogLevel::Warning;
  if (request.caption == "Error") entry.level = LogLevel::Error;
  const bool captionSaysLevel =
      request.caption.empty() || request.caption == "Warning" || request.caption == "Error";
  entry.text =
      Utf8FromCp1252(captionSaysLevel ? request.text : request.caption + ": " + request.text);
  if (request.buttons == PromptButtons::YesNo) entry.text += " [answered No]";
  entry.row = request.row;
  entry.file = Utf8FromCp1252(request.file);
  return entry;
}

PromptAnswer LoggingUserPrompt::Ask(const PromptRequest& request) {
  log_.Write(EntryFor(request));
  return request.buttons == PromptButtons::YesNo ? PromptAnswer::No : PromptAnswer::Ok;
}

}  // namespace vellumor
