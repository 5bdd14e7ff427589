// The board for the end-to-end tests: the shared SimulatedBoard (greets as the LED Message
// Board, records every report with its arrival time, unplugs and plugs in again), plus a wait
// for any condition on the reports received so far. The wait wakes on each new report and has
// a deadline, so it never spins.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "BoardLeds.h"
#include "support/SimulatedBoard.h"

namespace vellumor::e2e {

using Clock = std::chrono::steady_clock;
using ReceivedReport = vellumor::testing::SimulatedBoard::Report;

// One frame as the board received it.
struct DecodedFrame {
  Clock::time_point at;  // arrival of its last row pair
  board::Frame leds;     // frame orientation: column 3 leftmost, row 0 at the bottom
  int brightness;
  size_t probesBefore;  // probe reports received before this frame completed
};

// The frames carried by `reports`, in order, as the board shows them: one per report with row
// byte 6 (the last row pair of a frame), with when each came. The one decoder of the
// end-to-end and headless tests.
inline std::vector<DecodedFrame> DecodeFrames(const std::vector<ReceivedReport>& reports) {
  std::vector<DecodedFrame> frames;
  board::BoardLeds model;
  size_t probes = 0;
  for (const auto& report : reports) {
    const auto kind = model.Apply(report.bytes.data(), report.bytes.size());
    if (kind == board::ReportKind::Probe) ++probes;
    if (kind == board::ReportKind::Rows && report.bytes[2] == 6)
      frames.push_back({report.arrival, model.Leds(), model.LastBrightness(), probes});
  }
  return frames;
}

// The same frames, their LEDs only.
inline std::vector<board::Frame> FramesIn(const std::vector<ReceivedReport>& reports) {
  std::vector<board::Frame> frames;
  for (auto& frame : DecodeFrames(reports)) frames.push_back(std::move(frame.leds));
  return frames;
}

class E2eBoard {
 public:
  // A board named "board.sock" in `folder` (created), plugged in.
  explicit E2eBoard(const std::string& folder) : board_(MakeFolder(folder), "board.sock") {}

  void Plug() { board_.Plug(); }
  // The greeting sent to each new connection ("DNY ..." plays a board that may not be opened).
  void SetHello(const std::string& hello) { board_.SetHello(hello); }
  // With `removeSocketFile` false the socket file stays and connecting to it is refused.
  void Unplug(bool removeSocketFile = true) { board_.Unplug(removeSocketFile); }
  bool IsPlugged() const { return board_.IsPlugged(); }
  // Unplugged and plugged in again at once: the connections are closed, but the board is never
  // missing for the program to see.
  void Replug() { board_.Replug(); }
  // A board that keeps its connection but stops reading (false), or reads again (true).
  void SetReading(bool reading) { board_.SetReading(reading); }

  std::vector<ReceivedReport> Reports() const { return board_.Reports(); }
  int Connections() const { return board_.ConnectionCount(); }
  // True once `count` connections have been accepted in all.
  bool WaitForConnections(int count, std::chrono::milliseconds timeout) {
    return board_.WaitForConnections(count, timeout);
  }
  const std::string& Folder() const { return board_.Folder(); }

  // Waits until `done` holds for the reports received so far, or the deadline passes.
  bool WaitFor(const std::function<bool(const std::vector<ReceivedReport>&)>& done,
               std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const auto reports = board_.Reports();
      if (done(reports)) return true;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      board_.WaitForReports(reports.size() + 1, left);
    }
  }

 private:
  static std::string MakeFolder(const std::string& folder) {
    std::filesystem::create_directories(folder);
    return folder;
  }

  vellumor::testing::SimulatedBoard board_;
};

}  // namespace vellumor::e2e
