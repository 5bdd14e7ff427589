// The board end of a simulated-board socket for the end-to-end tests: greets each connection
// as the LED Message Board, records every report with its arrival time, and can be unplugged
// (connections closed, socket file removed) and plugged in again. Served by a thread of its own
// so that the test thread can wait on it; waits are condition-variable waits with deadlines.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vellumor::e2e {

using Clock = std::chrono::steady_clock;

struct ReceivedReport {
  Clock::time_point at;
  std::vector<uint8_t> bytes;
  int connection;  // 1 for the first connection accepted, 2 for the next, ...
};

class E2eBoard {
 public:
  explicit E2eBoard(std::string folder, std::string name = "board.sock");
  ~E2eBoard();
  E2eBoard(const E2eBoard&) = delete;
  E2eBoard& operator=(const E2eBoard&) = delete;

  bool Plug();
  void Unplug();

  std::vector<ReceivedReport> Reports() const;
  int Connections() const;

  // Waits until `done` holds for the reports received so far, or the deadline passes.
  bool WaitFor(const std::function<bool(const std::vector<ReceivedReport>&)>& done,
               std::chrono::milliseconds timeout) const;

  const std::string& Folder() const { return folder_; }

 private:
  enum class Command { None, Plug, Unplug, Quit };
  void Serve();
  bool RunCommand(Command command);

  std::string folder_;
  std::string path_;
  int wake_[2] = {-1, -1};

  mutable std::mutex mutex_;  // guards everything below
  mutable std::condition_variable changed_;
  std::vector<ReceivedReport> reports_;
  int connections_ = 0;
  Command command_ = Command::None;
  bool commandResult_ = false;
  std::thread thread_;
};

}  // namespace vellumor::e2e
