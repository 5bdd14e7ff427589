// Several boards at once: frames a second each board takes when four share one sign, against one
// board driven alone through HidDevice (the floor), and the spread of the moments a frame's last
// report reaches the four boards.
//
//   vellumor_boardset_bench [--frames N]
//
// Each frame is four 9-byte reports, as the board takes them. "unpaced": the next frame goes as
// soon as every board has the last; "paced": one frame every 10 ms, the shortest step the
// effects are given by the shipped speed table's fastest entries. Figures are ratios and
// percentiles from this machine, never absolute targets.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/BoardSet.h"
#include "device/HidDevice.h"
#include "device/SimulatedHidBackend.h"
#include "support/SimulatedBoard.h"

namespace {

using namespace vellumor;
using testing::SimulatedBoard;
using Clock = std::chrono::steady_clock;

constexpr int kReports = 4;

BoardReports FrameReports(int frame) {
  BoardReports reports;
  for (int pair = 0; pair < kReports; ++pair) {
    reports.push_back(
        {0x00, 0x02, static_cast<uint8_t>(pair * 2), static_cast<uint8_t>(frame), 0, 0, 0, 0, 0});
  }
  return reports;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double OneBoardAlone(int frames) {
  SimulatedBoard board;
  HidDevice device(std::make_unique<SimulatedHidBackend>(board.Folder()));
  device.Open(kStandardBoard.vendorId, kStandardBoard.productId, 0);
  const auto start = Clock::now();
  for (int f = 0; f < frames; ++f) {
    for (const auto& report : FrameReports(f)) device.Write(report.data(), report.size());
  }
  board.WaitForReports(static_cast<size_t>(frames) * kReports, std::chrono::seconds(30));
  return frames / Seconds(board.Reports().back().arrival - start);
}

struct SetResult {
  double framesPerSecond = 0;  // per board
  double p50Us = 0;
  double p99Us = 0;
  double maxUs = 0;
  uint64_t dropped = 0;
};

SetResult FourBoards(int frames, std::chrono::microseconds step) {
  SimulatedBoard first;
  std::vector<std::unique_ptr<SimulatedBoard>> others;
  for (int i = 2; i <= 4; ++i)
    others.push_back(
        std::make_unique<SimulatedBoard>(first.Folder(), "board" + std::to_string(i) + ".sock"));
  BoardSet set(std::make_unique<SimulatedHidBackend>(first.Folder()),
               BoardsSettings{BoardMode::Span, {}}, kStandardBoard.vendorId,
               kStandardBoard.productId);
  set.Refresh();
  std::vector<BoardReports> sign(4);
  const auto start = Clock::now();
  auto next = start;
  for (int f = 0; f < frames; ++f) {
    for (auto& place : sign) place = FrameReports(f);
    set.WriteFrame(sign);
    if (step.count() > 0) {
      next += step;
      std::this_thread::sleep_until(next);
    } else {
      set.WaitIdle(std::chrono::seconds(5));
    }
  }
  SetResult result;
  std::vector<SimulatedBoard*> boards = {&first};
  for (auto& other : others) boards.push_back(other.get());
  for (int place = 0; place < 4; ++place) result.dropped += set.Dropped(place);
  const size_t expected = static_cast<size_t>(frames) * kReports;
  for (SimulatedBoard* board : boards) board->WaitForReports(expected, std::chrono::seconds(30));
  std::vector<std::vector<SimulatedBoard::Report>> reports;
  for (SimulatedBoard* board : boards) reports.push_back(board->Reports());
  Clock::time_point last = start;
  for (const auto& list : reports) last = std::max(last, list.back().arrival);
  result.framesPerSecond = frames / Seconds(last - start);
  if (result.dropped != 0) return result;  // frames no longer line up one to one
  std::vector<double> spreads;
  for (size_t f = 0; f < static_cast<size_t>(frames); ++f) {
    const size_t index = f * kReports + kReports - 1;
    Clock::time_point lo = reports[0][index].arrival;
    Clock::time_point hi = lo;
    for (const auto& list : reports) {
      lo = std::min(lo, list[index].arrival);
      hi = std::max(hi, list[index].arrival);
    }
    spreads.push_back(std::chrono::duration<double, std::micro>(hi - lo).count());
  }
  std::sort(spreads.begin(), spreads.end());
  result.p50Us = spreads[spreads.size() / 2];
  result.p99Us = spreads[spreads.size() * 99 / 100];
  result.maxUs = spreads.back();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 5000;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0) frames = std::max(100, std::atoi(argv[i + 1]));
  }
  const double alone = OneBoardAlone(frames);
  std::printf("one board alone (HidDevice):       %8.0f frames/s\n", alone);
  const SetResult unpaced = FourBoards(frames, std::chrono::microseconds(0));
  std::printf("four boards, unpaced, per board:   %8.0f frames/s  (%.2f x one board alone)\n",
              unpaced.framesPerSecond, unpaced.framesPerSecond / alone);
  std::printf("  spread of arrivals: p50 %.0f us, p99 %.0f us, max %.0f us; dropped %llu\n",
              unpaced.p50Us, unpaced.p99Us, unpaced.maxUs,
              static_cast<unsigned long long>(unpaced.dropped));
  const int pacedFrames = std::min(frames, 1000);
  const SetResult paced = FourBoards(pacedFrames, std::chrono::microseconds(10000));
  std::printf(
      "four boards, one frame each 10 ms: spread p50 %.0f us, p99 %.0f us, max %.0f us; "
      "dropped %llu\n",
      paced.p50Us, paced.p99Us, paced.maxUs, static_cast<unsigned long long>(paced.dropped));
  return paced.p99Us < 1000 && unpaced.dropped == 0 ? 0 : 1;
}
