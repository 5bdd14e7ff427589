// Log: where a program without a window says what it would have shown, with a level.
//
// A log line carries a level, the text, and the message row and file it concerns when there
// are any. Under systemd (JOURNAL_STREAM names this process's standard error) the lines go to
// the journal as structured entries (PRIORITY, MESSAGE, VELLUMOR_ROW, VELLUMOR_FILE); otherwise
// to standard error as one line each: "vellumor: warning: <text> (row 2, file Resource\x.bmp)".
// Line breaks inside a text become " / " so one event stays one line. Write may be called from
// any thread; lines never interleave.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vellumor {

// The syslog priorities.
enum class LogLevel { Error = 3, Warning = 4, Notice = 5, Info = 6, Debug = 7 };

const char* LogLevelName(LogLevel level);

struct LogEntry {
  LogLevel level = LogLevel::Info;
  std::string text = {};  // UTF-8
  int row = 0;            // 1..8, 0 for none
  std::string file = {};  // UTF-8, empty for none
};

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Write(const LogEntry& entry) = 0;
};

// The one line standard error gets for `entry` (no line break at the end).
std::string FormatLogLine(const LogEntry& entry);

// The journal when this process's standard error is the journal stream systemd set up, else
// standard error.
std::unique_ptr<LogSink> CreateLogSink();

// Where the journal takes structured entries.
inline constexpr char kJournalSocket[] = "/run/systemd/journal/socket";

// A sink writing structured entries to the journal socket at `socketPath` (one datagram each:
// MESSAGE, PRIORITY, VELLUMOR_ROW, VELLUMOR_FILE, SYSLOG_IDENTIFIER); an entry it cannot send
// goes to standard error as its line.
std::unique_ptr<LogSink> CreateJournalSink(const std::string& socketPath);

// True when JOURNAL_STREAM ("device:inode") names the file open on standard error.
bool StandardErrorIsJournal();

}  // namespace vellumor
