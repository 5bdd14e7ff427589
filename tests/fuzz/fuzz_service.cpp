// Fuzzes what a service reads from its environment and turns into log lines: the watchdog
// variables, the journal stream, the notification socket's name, the program-folder inputs,
// and any text a box may carry on its way to the log. The input is split at line breaks into
// those fields; every reader must answer without crashing, hanging or overrunning.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/LoggingUserPrompt.h"
#include "platform/ProgramLayout.h"
#include "platform/ServiceNotify.h"

namespace {

class NullLog final : public vellumor::LogSink {
 public:
  void Write(const vellumor::LogEntry& entry) override {
    lines += vellumor::FormatLogLine(entry).size();
  }
  size_t lines = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vellumor;
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n' && fields.size() < 10) {
      fields.emplace_back();
    } else {
      fields.back().push_back(static_cast<char>(data[i]));
    }
  }
  fields.resize(10);
  // Environment values cannot hold a NUL byte.
  auto env = [&](size_t i) { return fields[i].substr(0, fields[i].find('\0')); };

  setenv("WATCHDOG_USEC", env(0).c_str(), 1);
  setenv("WATCHDOG_PID", env(1).c_str(), 1);
  (void)ServiceNotifier::WatchdogInterval();
  setenv("JOURNAL_STREAM", env(2).c_str(), 1);
  (void)StandardErrorIsJournal();
  (void)ServiceNotifier(env(3)).Active();

  NullLog log;
  LoggingUserPrompt prompt(log);
  PromptRequest request;
  request.text = fields[4];
  request.caption = fields[5];
  request.file = fields[6];
  request.row = fields[7].empty() ? 0 : static_cast<unsigned char>(fields[7][0]);
  request.buttons = (size & 1) != 0 ? PromptButtons::YesNo : PromptButtons::Ok;
  request.icon = static_cast<PromptIcon>(size % 5);
  (void)prompt.Ask(request);

  LayoutInputs in;
  in.executableFolder = fields[8];
  in.stateDirectory = fields[9];
  in.xdgDataHome = fields[4];
  in.home = fields[5];
  in.sharedFolder = fields[6];
  in.executableFolderHasIni = (size & 2) != 0;
  in.executableFolderWritable = (size & 4) != 0;
  (void)DecideProgramLayout(in);

  PlaybackWatchdog watchdog(std::chrono::milliseconds(1000));
  auto now = std::chrono::steady_clock::time_point{};
  for (size_t i = 0; i < size && i < 256; ++i) {
    now += std::chrono::milliseconds(data[i]);
    (void)watchdog.Check(data[i] & 0x7F, (data[i] & 0x80) != 0, now);
  }
  return 0;
}
