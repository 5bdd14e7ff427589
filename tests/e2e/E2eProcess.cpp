#include "E2eProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace vellumor::e2e {

namespace {

int PidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

std::vector<char*> CStrings(const std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (const auto& s : strings) result.push_back(const_cast<char*>(s.c_str()));
  result.push_back(nullptr);
  return result;
}

}  // namespace

ChildProcess::~ChildProcess() { Stop(); }

bool ChildProcess::Start(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment, const std::string& stdoutFile,
                         const std::string& stderrFile, int fd3) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1,
                                   stdoutFile.empty() ? "/dev/null" : stdoutFile.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_addopen(&actions, 2,
                                   stderrFile.empty() ? "/dev/null" : stderrFile.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  auto args = CStrings(argv);
  auto env = CStrings(environment);
  pid_t pid = -1;
  // posix_spawnp searches the PATH of the test process, not of `environment`.
  const int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    error_ = "cannot start " + argv[0] + ": " + std::strerror(rc);
    return false;
  }
  pid_ = pid;
  pidfd_ = PidfdOpen(pid);
  ended_ = false;
  exitCode_ = -1;
  return true;
}

void ChildProcess::Reap(int status) {
  ended_ = true;
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (pidfd_ >= 0) close(pidfd_);
  pidfd_ = -1;
}

bool ChildProcess::WaitExit(Milliseconds timeout) {
  if (pid_ < 0 || ended_) return true;
  if (pidfd_ >= 0) {
    pollfd p{pidfd_, POLLIN, 0};
    int rc;
    do {
      rc = poll(&p, 1, static_cast<int>(timeout.count()));
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) return false;
  }
  int status = 0;
  if (waitpid(pid_, &status, 0) == pid_) Reap(status);
  return ended_;
}

bool ChildProcess::Running() { return pid_ >= 0 && !WaitExit(Milliseconds(0)); }

void ChildProcess::Stop(Milliseconds grace) {
  if (pid_ < 0) return;
  if (!ended_) {
    kill(-pid_, SIGTERM);
    if (!WaitExit(grace)) {
      kill(-pid_, SIGKILL);
      WaitExit(Milliseconds(5000));
    }
  }
  // Whatever the process left running in its group goes too.
  kill(-pid_, SIGKILL);
  if (pidfd_ >= 0) close(pidfd_);
  pidfd_ = -1;
  pid_ = -1;
}

bool ChildProcess::Kill() {
  if (pid_ < 0) return false;
  if (!ended_) kill(-pid_, SIGKILL);
  return WaitExit(Milliseconds(5000));
}

CommandResult RunCommand(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment, Milliseconds timeout) {
  CommandResult result;
  char name[] = "/tmp/vellumor-e2e-out-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return result;
  close(fd);
  {
    ChildProcess child;
    if (child.Start(argv, environment, name, {})) {
      if (child.WaitExit(timeout)) result.exitCode = child.ExitCode();
      child.Stop(Milliseconds(500));
    }
  }
  std::ifstream in(name, std::ios::binary);
  result.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  unlink(name);
  return result;
}

CommandResult RunCtl(const std::string& programFolder, const std::vector<std::string>& words,
                     const std::vector<std::string>& environment, const CtlOptions& options) {
  std::vector<std::string> argv;
  // The shell only joins the two streams; the words reach vellumorctl as they are.
  if (options.withErrors) argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1"};
  argv.push_back(programFolder + "/vellumorctl");
  if (options.json) argv.push_back("--json");
  argv.insert(argv.end(), words.begin(), words.end());
  return RunCommand(argv, environment, options.timeout);
}

bool HaveProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace vellumor::e2e
