#include "platform/Log.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/Mutex.h"
#include "platform/ServiceNotify.h"
#include "platform/UniqueFd.h"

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

// The journal's own protocol, spoken by hand as the notifications are (ServiceNotify.cpp): one
// datagram of "FIELD=value" lines to the journal's socket. The values are one line each
// (OneLine), so the simple form of the protocol holds them. Linking libsystemd for this would
// map it and the five libraries it brings at every start.
class JournalSink final : public LogSink {
 public:
  explicit JournalSink(std::string socketPath)
      : fd_(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)), path_(std::move(socketPath)) {}

  void Write(const LogEntry& entry) override {
    std::string datagram = "MESSAGE=" + OneLine(entry.text) +
                           "\nPRIORITY=" + std::to_string(static_cast<int>(entry.level)) + "\n";
    if (entry.row > 0) datagram += "VELLUMOR_ROW=" + std::to_string(entry.row) + "\n";
    if (!entry.file.empty()) datagram += "VELLUMOR_FILE=" + OneLine(entry.file) + "\n";
    datagram += "SYSLOG_IDENTIFIER=vellumor\n";
    if (Send(datagram)) return;
    // Too long for one datagram, or the journal went away: standard error is still the journal's
    // stream, so the line arrives, without its fields.
    fallback_.Write(entry);
  }

 private:
  bool Send(const std::string& datagram) { return SendUnixDatagram(fd_.Get(), path_, datagram); }

  UniqueFd fd_;
  const std::string path_;
  StderrSink fallback_;
};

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
  if (StandardErrorIsJournal()) return CreateJournalSink(kJournalSocket);
  return std::make_unique<StderrSink>();
}

std::unique_ptr<LogSink> CreateJournalSink(const std::string& socketPath) {
  return std::make_unique<JournalSink>(socketPath);
}

}  // namespace vellumor
