// Several boards at once: frames a second each board takes when four share one sign, against one
// board driven alone through HidDevice (the floor), and the spread of the moments a frame's last
// report reaches the four boards; the set's direct writes side by side with its writer threads
// alone (the way every frame went before), in one run.
//
//   vellumor_boardset_bench [--frames N] [--paced-frames N] [--runs R]
//
// Each frame is four 9-byte reports, as the board takes them. "unpaced": the next frame goes as
// soon as the set is idle again; "paced": one frame every 10 ms, the shortest step the effects
// are given by the shipped speed table's fastest entries. The configurations take turns within
// each of the R runs (so the machine's load falls on all alike) and every figure is the median
// over the runs.
//
// Two arrival times per report: "in the buffer", the moment the report's last byte was handed to
// the board (the write returned; for a USB board that is the transfer's end), which is what the
// program controls; and "read", the moment the simulated board's reader thread took it, which
// adds that thread's own wake-up on a loaded machine. Figures are ratios and percentiles from
// this machine, never absolute targets.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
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
constexpr int kBoards = 4;

BoardReports FrameReports(int frame) {
  BoardReports reports;
  for (int pair = 0; pair < kReports; ++pair) {
    reports.push_back(
        {0x00, 0x02, static_cast<uint8_t>(pair * 2), static_cast<uint8_t>(frame), 0, 0, 0, 0, 0});
  }
  return reports;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// The moments the reports of one board were handed to it, in order. Written only under the
// board's handle lock (by the delivering thread or the board's writer) and read once the set is
// idle.
struct Handovers {
  std::vector<Clock::time_point> at;
  size_t kept = 0;  // reports taken by TryWrite that are still in the handle
};

// A simulated board's handle that notes when each report has left for the board.
class TimedHandle : public HidHandle {
 public:
  TimedHandle(std::unique_ptr<HidHandle> inner, Handovers& log)
      : inner_(std::move(inner)), log_(log) {}
  bool GetAttributes(uint16_t& v, uint16_t& p, uint16_t& r) override {
    return inner_->GetAttributes(v, p, r);
  }
  bool GetReportLengths(uint16_t& in, uint16_t& out) override {
    return inner_->GetReportLengths(in, out);
  }
  bool Write(const uint8_t* report, size_t length) override {
    const bool ok = inner_->Write(report, length);  // sends what was kept first
    if (ok) Note(log_.kept + 1);
    return ok;
  }
  Attempt TryWrite(const uint8_t* report, size_t length) override {
    const Attempt attempt = inner_->TryWrite(report, length);
    if (attempt == Attempt::Sent) Note(log_.kept + 1);
    if (attempt == Attempt::Kept) ++log_.kept;  // the kept bytes may hold earlier reports too
    return attempt;
  }
  bool Flush() override {
    const bool ok = inner_->Flush();
    if (ok) Note(log_.kept);
    return ok;
  }
  bool IsAlive() override { return inner_->IsAlive(); }

 private:
  void Note(size_t reports) {
    const auto now = Clock::now();
    for (size_t i = 0; i < reports; ++i) log_.at.push_back(now);
    log_.kept = 0;
  }
  std::unique_ptr<HidHandle> inner_;
  Handovers& log_;
};

class TimedBackend : public SimulatedHidBackend {
 public:
  TimedBackend(std::string folder, std::vector<Handovers>& logs, size_t reserve)
      : SimulatedHidBackend(std::move(folder)), logs_(logs), reserve_(reserve) {}
  std::unique_ptr<HidHandle> OpenPath(const std::string& path) override {
    auto inner = SimulatedHidBackend::OpenPath(path);
    if (!inner || opened_ >= logs_.size()) return inner;
    Handovers& log = logs_[opened_++];  // the folder's order, which is the places' order here
    log.at.reserve(reserve_);
    return std::make_unique<TimedHandle>(std::move(inner), log);
  }

 private:
  std::vector<Handovers>& logs_;
  size_t reserve_;
  size_t opened_ = 0;
};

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

struct Spread {
  double p50 = 0;
  double p99 = 0;
  double max = 0;
};

// The spread of each frame's last report over the boards, from per-board arrival times.
Spread SpreadOf(const std::vector<std::vector<Clock::time_point>>& arrivals, int frames) {
  std::vector<double> spreads;
  for (size_t f = 0; f < static_cast<size_t>(frames); ++f) {
    const size_t index = f * kReports + kReports - 1;
    Clock::time_point lo = arrivals[0][index];
    Clock::time_point hi = lo;
    for (const auto& list : arrivals) {
      lo = std::min(lo, list[index]);
      hi = std::max(hi, list[index]);
    }
    spreads.push_back(Micros(hi - lo));
  }
  std::sort(spreads.begin(), spreads.end());
  return {spreads[spreads.size() / 2], spreads[spreads.size() * 99 / 100], spreads.back()};
}

struct SetResult {
  double framesPerSecond = 0;  // per board, to the last read
  Spread buffer;               // in the boards' buffers
  Spread read;                 // read by the boards
  uint64_t dropped = 0;
  bool complete = false;  // every report arrived, one to one
};

SetResult FourBoards(int frames, std::chrono::microseconds step, bool directWrites) {
  SimulatedBoard first;
  std::vector<std::unique_ptr<SimulatedBoard>> others;
  for (int i = 2; i <= kBoards; ++i)
    others.push_back(
        std::make_unique<SimulatedBoard>(first.Folder(), "board" + std::to_string(i) + ".sock"));
  std::vector<Handovers> handovers(kBoards);
  const size_t expected = static_cast<size_t>(frames) * kReports;
  BoardSet set(std::make_unique<TimedBackend>(first.Folder(), handovers, expected),
               BoardsSettings{BoardMode::Span, {}}, kStandardBoard.vendorId,
               kStandardBoard.productId, BoardSetOptions{directWrites});
  set.Refresh();
  std::vector<BoardReports> sign(kBoards);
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
  set.WaitIdle(std::chrono::seconds(5));
  SetResult result;
  std::vector<SimulatedBoard*> boards = {&first};
  for (auto& other : others) boards.push_back(other.get());
  for (int place = 0; place < kBoards; ++place) result.dropped += set.Dropped(place);
  std::vector<std::vector<Clock::time_point>> read;
  for (SimulatedBoard* board : boards) {
    board->WaitForReports(expected, std::chrono::seconds(30));
    read.emplace_back();
    for (const auto& report : board->Reports()) read.back().push_back(report.arrival);
  }
  Clock::time_point last = start;
  for (const auto& list : read) last = std::max(last, list.back());
  result.framesPerSecond = frames / Seconds(last - start);
  std::vector<std::vector<Clock::time_point>> buffer;
  for (const Handovers& log : handovers) buffer.push_back(log.at);
  result.complete = result.dropped == 0;
  for (size_t b = 0; b < kBoards; ++b)
    result.complete = result.complete && read[b].size() == expected && buffer[b].size() == expected;
  if (!result.complete) return result;  // frames no longer line up one to one
  result.buffer = SpreadOf(buffer, frames);
  result.read = SpreadOf(read, frames);
  return result;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

struct Series {
  std::vector<double> fps, bufferP50, bufferP99, bufferMax, readP50, readP99, readMax;
  uint64_t dropped = 0;
  int incomplete = 0;
  void Add(const SetResult& r) {
    dropped += r.dropped;
    if (!r.complete) {
      ++incomplete;
      return;
    }
    fps.push_back(r.framesPerSecond);
    bufferP50.push_back(r.buffer.p50);
    bufferP99.push_back(r.buffer.p99);
    bufferMax.push_back(r.buffer.max);
    readP50.push_back(r.read.p50);
    readP99.push_back(r.read.p99);
    readMax.push_back(r.read.max);
  }
};

std::string List(const std::vector<double>& values) {
  std::string text;
  for (double v : values) text += (text.empty() ? "" : " ") + std::to_string(static_cast<long>(v));
  return text;
}

void Print(const char* name, const Series& s, double alone, bool paced) {
  std::printf("%s\n", name);
  if (!paced) {
    std::printf("  per board:            %8.0f frames/s (%.2f x one board alone)\n", Median(s.fps),
                Median(s.fps) / alone);
  }
  std::printf(
      "  spread in the buffer: p50 %5.0f us, p99 %5.0f us, max %5.0f us   (p99 of each run: %s)\n",
      Median(s.bufferP50), Median(s.bufferP99), Median(s.bufferMax), List(s.bufferP99).c_str());
  std::printf(
      "  spread as read:       p50 %5.0f us, p99 %5.0f us, max %5.0f us   (p99 of each run: %s)\n",
      Median(s.readP50), Median(s.readP99), Median(s.readMax), List(s.readP99).c_str());
  std::printf("  dropped %llu, runs not one to one %d\n",
              static_cast<unsigned long long>(s.dropped), s.incomplete);
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 5000;
  int pacedFrames = 500;
  int runs = 5;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0) frames = std::max(100, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--paced-frames") == 0)
      pacedFrames = std::max(100, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
  }
  std::vector<double> alone;
  Series directUnpaced, writersUnpaced, directPaced, writersPaced;
  const auto tenMs = std::chrono::microseconds(10000);
  for (int run = 0; run < runs; ++run) {
    alone.push_back(OneBoardAlone(frames));
    directUnpaced.Add(FourBoards(frames, std::chrono::microseconds(0), true));
    writersUnpaced.Add(FourBoards(frames, std::chrono::microseconds(0), false));
    directPaced.Add(FourBoards(pacedFrames, tenMs, true));
    writersPaced.Add(FourBoards(pacedFrames, tenMs, false));
    std::fprintf(stderr, "run %d of %d done\n", run + 1, runs);
  }
  const double floor = Median(alone);
  std::printf("median of %d runs; %d frames unpaced, %d paced\n", runs, frames, pacedFrames);
  std::printf("one board alone (HidDevice): %8.0f frames/s\n", floor);
  Print("four boards, direct writes, unpaced", directUnpaced, floor, false);
  Print("four boards, writer threads only, unpaced", writersUnpaced, floor, false);
  Print("four boards, direct writes, one frame each 10 ms", directPaced, floor, true);
  Print("four boards, writer threads only, one frame each 10 ms", writersPaced, floor, true);
  const bool met = Median(directPaced.bufferP99) < 1000 && directPaced.dropped == 0 &&
                   directUnpaced.dropped == 0 && directPaced.incomplete == 0;
  return met ? 0 : 1;
}
