#include "platform/Log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/Mutex.h"

#if VELLUMOR_HAVE_SD_JOURNAL
#include <syslog.h>
#include <systemd/sd-journal.h>
#endif

namespace vellumor {
namespace {

std::string OneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      // A trailing break adds nothing.
      if (i + 1 < text.size()) out += " / ";
    } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
      out += '?';
    } else {
      out += c;
    }
  }
  return out;
}

class StderrSink final : public LogSink {
 public:
  void Write(const LogEntry& entry) override {
    std::string line = FormatLogLine(entry);
    line += '\n';
    MutexLock lock(lock_);
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
  }

 private:
  Mutex lock_;  // guards no field: it keeps lines from two threads whole
};

#if VELLUMOR_HAVE_SD_JOURNAL
class JournalSink final : public LogSink {
 public:
  void Write(const LogEntry& entry) override {
    const std::string text = OneLine(entry.text);
    const int priority = static_cast<int>(entry.level);
    if (entry.row > 0 && !entry.file.empty()) {
      sd_journal_send("MESSAGE=%s", text.c_str(), "PRIORITY=%d", priority, "VELLUMOR_ROW=%d",
                      entry.row, "VELLUMOR_FILE=%s", OneLine(entry.file).c_str(), nullptr);
    } else if (entry.row > 0) {
      sd_journal_send("MESSAGE=%s", text.c_str(), "PRIORITY=%d", priority, "VELLUMOR_ROW=%d",
                      entry.row, nullptr);
    } else if (!entry.file.empty()) {
      sd_journal_send("MESSAGE=%s", text.c_str(), "PRIORITY=%d", priority, "VELLUMOR_FILE=%s",
                      OneLine(entry.file).c_str(), nullptr);
    } else {
      sd_journal_send("MESSAGE=%s", text.c_str(), "PRIORITY=%d", priority, nullptr);
    }
  }
};
#endif

}  // namespace

const char* LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Error:
      return "error";
    case LogLevel::Warning:
      return "warning";
    case LogLevel::Notice:
      return "notice";
    case LogLevel::Info:
      return "info";
    case LogLevel::Debug:
      return "debug";
  }
  return "info";
}

std::string FormatLogLine(const LogEntry& entry) {
  std::string line = "vellumor: ";
  line += LogLevelName(entry.level);
  line += ": ";
  line += OneLine(entry.text);
  if (entry.row > 0 || !entry.file.empty()) {
    line += " (";
    if (entry.row > 0) line += "row " + std::to_string(entry.row);
    if (entry.row > 0 && !entry.file.empty()) line += ", ";
    if (!entry.file.empty()) line += "file " + OneLine(entry.file);
    line += ")";
  }
  return line;
}

bool StandardErrorIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr) return false;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
  struct stat st {};
  if (fstat(STDERR_FILENO, &st) != 0) return false;
  return static_cast<unsigned long long>(st.st_dev) == device &&
         static_cast<unsigned long long>(st.st_ino) == inode;
}

std::unique_ptr<LogSink> CreateLogSink() {
#if VELLUMOR_HAVE_SD_JOURNAL
  if (StandardErrorIsJournal()) return std::make_unique<JournalSink>();
#endif
  return std::make_unique<StderrSink>();
}

}  // namespace vellumor
