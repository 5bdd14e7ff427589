#pragma once

// What the benches that drive the real programs share: starting a program, the frames the
// simulated board received, an edit of a settings file, percentiles, and a process's CPU time and
// memory from /proc.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/SimulatedBoard.h"

namespace vellumor::bench {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The p-th percentile (0..1) by nearest rank; 0 for no samples.
inline double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i =
      std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

// Starts argv[0] with exactly `env`, in a process group of its own; `quiet` sends its output to
// /dev/null.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   bool quiet = true) {
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    if (quiet) {
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
    }
    std::vector<char*> a, e;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    e.push_back(nullptr);
    execve(a[0], a.data(), e.data());
    _exit(127);
  }
  return pid;
}

// Runs a program to its end; its exit status, -1 when it did not exit.
inline int Run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  int status = 0;
  waitpid(Spawn(argv, env), &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Frames at the board: the reports up to each one with row byte 6, data bytes only.
struct BoardFrame {
  std::vector<uint8_t> data;
  Clock::time_point at;
};
inline std::vector<BoardFrame> Frames(
    const std::vector<vellumor::testing::SimulatedBoard::Report>& reports, size_t from = 0) {
  std::vector<BoardFrame> frames;
  BoardFrame f;
  for (size_t i = from; i < reports.size(); ++i) {
    const auto& r = reports[i].bytes;
    if (r.size() != 9 || r[1] == 0xFF) continue;  // probes
    f.data.insert(f.data.end(), r.begin() + 2, r.end());
    if (r[2] == 6) {
      f.at = reports[i].arrival;
      frames.push_back(std::move(f));
      f = BoardFrame{};
    }
  }
  return frames;
}

// Replaces the first `from` in a file by `to`.
inline void Edit(const std::filesystem::path& file, const std::string& from,
                 const std::string& to) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// CPU seconds (utime + stime) of a process; 0 when it is gone.
inline double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 > text.size()) return 0;  // the process is gone
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Resident memory of a process, kB.
inline long RssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

}  // namespace vellumor::bench
