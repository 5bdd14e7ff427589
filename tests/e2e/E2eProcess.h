// Child processes for the end-to-end tests: each runs in a process group of its own with an
// environment given in full, is waited for with a deadline (a pidfd, so nothing spins), and is
// ended with its whole group when the test is over, so no stray Xvfb or program survives a test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace vellumor::e2e {

using Milliseconds = std::chrono::milliseconds;

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // Stop
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts argv (argv[0] is searched on PATH when it has no '/') with `environment` as its
  // whole environment. Its standard output and error go to the named files (empty: /dev/null);
  // `fd3`, when not -1, becomes its descriptor 3. False (and `Error()` says why) on failure.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
             const std::string& stdoutFile = {}, const std::string& stderrFile = {}, int fd3 = -1);

  // Waits until the process ends or `timeout` passes. True when it has ended.
  bool WaitExit(Milliseconds timeout);
  bool Running();
  // The exit code once ended; 128 + signal number when a signal ended it; -1 before.
  int ExitCode() const { return exitCode_; }
  pid_t Pid() const { return pid_; }
  const std::string& Error() const { return error_; }

  // SIGTERM to the group, then SIGKILL to it after `grace`; reaps the process.
  void Stop(Milliseconds grace = Milliseconds(2000));
  // SIGKILL to the group at once, as a crash or a power cut ends a program: nothing of it
  // runs afterwards. Reaps the process; true when it has ended.
  bool Kill();

 private:
  void Reap(int status);

  pid_t pid_ = -1;
  int pidfd_ = -1;
  bool ended_ = false;
  int exitCode_ = -1;
  std::string error_;
};

struct CommandResult {
  int exitCode = -1;   // -1 when it had to be killed at the deadline
  std::string output;  // its standard output
};

// Runs a command to its end, killing it at the deadline.
CommandResult RunCommand(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment, Milliseconds timeout);

// How the tests run the built vellumorctl: with --json before the words, with its standard
// error folded into the output (the words a user reads on a refusal), and the deadline.
struct CtlOptions {
  bool json = false;
  bool withErrors = false;
  Milliseconds timeout = Milliseconds(30000);

  CtlOptions& Json() {
    json = true;
    return *this;
  }
  CtlOptions& WithErrors() {
    withErrors = true;
    return *this;
  }
  CtlOptions& Timeout(Milliseconds limit) {
    timeout = limit;
    return *this;
  }
};

// `<programFolder>/vellumorctl [--json] words...` in `environment`, run to its end.
CommandResult RunCtl(const std::string& programFolder, const std::vector<std::string>& words,
                     const std::vector<std::string>& environment, const CtlOptions& options = {});

// True when `name` is an executable on PATH.
bool HaveProgram(const std::string& name);

}  // namespace vellumor::e2e
