// Measures playback timing on the simulated board (the real socket backend, a real clock):
//
//   LEFT at 100 ms: how far each frame's arrival at the board lies from start + k x 100 ms
//                   (median, 99th percentile, worst), and the player thread's CPU time per
//                   minute of playback, extrapolated from the run.
//   LEFT at 0 ms:   frames back to back: the interval between frames and the CPU time.
//   Stop:           during an 800 ms wait, the time until the player thread has ended (the
//                   wait cut short and joined) and the whole of Stop with its 100 ms pause.
//   Grid under load: a LEFT text at 4 ms per step played by the effects (the program's pacing)
//                   while busy threads load every core, side by side with its floor, a bare loop
//                   that sends the same frames at absolute deadlines t0 + k x d, and with two
//                   earlier pacings (a new grid after a step a whole step late; a new grid from
//                   "now" after any late step), the four taking turns for several rounds.
//                   Reported per loop, as medians over the rounds: the lateness of each frame
//                   against the original grid (median, p99, worst), the longest stretch of
//                   frames more than 2 ms late, the number of new grids, and the frames sent,
//                   none of which may be missing.
//
// The player thread's CPU time is read on that thread itself, from the preview's repaint
// request, which SendFrame calls after every frame. Run on an idle machine:
//   build/bench/playback/vellumor_playback_bench [seconds-at-100ms] [busy-threads] [rounds]
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "device/HidDevice.h"
#include "device/SimulatedHidBackend.h"
#include "model/BoardModel.h"
#include "platform/Clock.h"
#include "platform/VoiceOutput.h"
#include "playback/Effects.h"
#include "playback/LedFrame.h"
#include "playback/Player.h"
#include "preview/PreviewPanel.h"
#include "support/BenchSupport.h"
#include "support/RecordSnapshot.h"
#include "support/SimulatedBoard.h"
#include "support/TempProgramFolder.h"

namespace {

using namespace std::chrono_literals;
using namespace vellumor;
using vellumor::bench::Percentile;
using Steady = std::chrono::steady_clock;

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Notes when the player thread ends a wait cut short: the silencing right after its join.
class StopTimingVoice : public VoiceOutput {
 public:
  void Play(const std::string&) override {}
  void Silence() override { silencedAt = Steady::now(); }
  Steady::time_point silencedAt;
};

struct Rig {
  testing::SimulatedBoard board;
  HidDevice device{std::make_unique<SimulatedHidBackend>(board.Folder())};
  PreviewPanel preview;
  SteadyClock clock;
  StopTimingVoice voice;
  testing::TempProgramFolder folder;
  Player player{device, preview, voice, clock, folder.Str(), nullptr};
  MessageRecord records[kMaxMessages] = {};
  int32_t speeds[kMaxMessages] = {800, 700, 600, 500, 400, 300, 200, 100};
  std::mutex storeLock;
  const testing::RecordVoices voices{records, storeLock};

  std::mutex cpuLock;
  std::vector<double> cpuAtFrame;          // the player thread's CPU seconds after each frame
  std::vector<Steady::time_point> sentAt;  // when each frame's last report had been written

  Rig() {
    device.Open(kStandardBoard.vendorId, kStandardBoard.productId, 0);
    cpuAtFrame.reserve(1 << 16);
    sentAt.reserve(1 << 16);
    preview.TogglePreview();  // repaints are requested only while the preview is shown
    preview.SetRepaintRequest([this] {
      const double cpu = ThreadCpuSeconds();
      const auto now = Steady::now();
      std::lock_guard<std::mutex> lock(cpuLock);
      if (cpuAtFrame.size() < cpuAtFrame.capacity()) cpuAtFrame.push_back(cpu);
      if (sentAt.size() < sentAt.capacity()) sentAt.push_back(now);
    });
  }

  void StartText(int characters, int speed) {
    records[0] = MessageRecord{};
    records[0].type = MessageType::TEXT;
    records[0].rollDirection = RollDirection::LEFT;
    records[0].rollSpeed = speed;
    std::memset(records[0].content, 'A', static_cast<size_t>(characters));
    {
      std::lock_guard<std::mutex> lock(cpuLock);
      cpuAtFrame.clear();
      sentAt.clear();
    }
    board.ClearReports();
    player.Start(testing::SnapshotOf(1, records, speeds, storeLock), &voices);
  }

  // Arrival of the first report of each frame.
  std::vector<Steady::time_point> FrameArrivals() {
    std::vector<Steady::time_point> arrivals;
    const auto reports = board.Reports();
    for (size_t i = 0; i + 4 <= reports.size(); i += 4) arrivals.push_back(reports[i].arrival);
    return arrivals;
  }

  double CpuOver(size_t frames, double& wallSeconds,
                 const std::vector<Steady::time_point>& arrivals) {
    std::lock_guard<std::mutex> lock(cpuLock);
    const size_t n = std::min({frames, cpuAtFrame.size(), arrivals.size()});
    if (n < 2) return 0;
    wallSeconds = std::chrono::duration<double>(arrivals[n - 1] - arrivals[0]).count();
    return cpuAtFrame[n - 1] - cpuAtFrame[0];
  }
};

void ScheduledLeft(double seconds) {
  Rig rig;
  const int steps = std::max(30, static_cast<int>(seconds * 10));
  const int characters = std::min(255, (steps - 21 + 5) / 6);
  const int total = 21 + 6 * characters;
  rig.StartText(characters, 100);
  rig.board.WaitForReports(static_cast<size_t>(4 * total),
                           std::chrono::milliseconds(200 * total + 5000));
  rig.player.Stop();
  const auto arrivals = rig.FrameArrivals();
  std::vector<double> deviations;
  for (size_t k = 1; k < arrivals.size() && k < static_cast<size_t>(total); ++k) {
    const auto due = arrivals[0] + std::chrono::milliseconds(100 * k);
    deviations.push_back(std::chrono::duration<double, std::milli>(arrivals[k] - due).count());
  }
  std::vector<double> absolute;
  for (double d : deviations) absolute.push_back(std::abs(d));
  double wall = 0;
  const double cpu = rig.CpuOver(static_cast<size_t>(total), wall, arrivals);
  std::printf("LEFT at 100 ms, %zu frames over %.1f s\n", deviations.size() + 1, wall);
  std::printf(
      "  deviation from start + k x d: median %.3f ms, p99 %.3f ms, worst %.3f ms (absolute: "
      "median %.3f, p99 %.3f)\n",
      Percentile(deviations, 0.5), Percentile(deviations, 0.99),
      *std::max_element(absolute.begin(), absolute.end()), Percentile(absolute, 0.5),
      Percentile(absolute, 0.99));
  std::printf("  player thread CPU: %.3f ms in %.1f s = %.3f s per minute (%.3f %% of a core)\n",
              cpu * 1e3, wall, cpu / wall * 60, cpu / wall * 100);
}

void BackToBackLeft() {
  Rig rig;
  rig.StartText(255, 0);  // 1551 steps, no waits
  const size_t frames = 21 + 6 * 255;
  rig.board.WaitForReports(4 * frames, 60s);
  rig.player.Stop();
  const auto arrivals = rig.FrameArrivals();
  // The board reads several reports at once at this pace, so the intervals are taken where the
  // frames leave: after each frame's last write, on the player thread.
  std::vector<double> intervals;
  {
    std::lock_guard<std::mutex> lock(rig.cpuLock);
    for (size_t k = 1; k < rig.sentAt.size() && k < frames; ++k) {
      intervals.push_back(
          std::chrono::duration<double, std::micro>(rig.sentAt[k] - rig.sentAt[k - 1]).count());
    }
  }
  double wall = 0;
  const double cpu = rig.CpuOver(frames, wall, arrivals);
  std::printf("LEFT at 0 ms, %zu frames over %.3f s (%.0f frames/s)\n", intervals.size() + 1, wall,
              static_cast<double>(intervals.size()) / wall);
  std::printf("  interval between frames sent: median %.1f us, p99 %.1f us\n",
              Percentile(intervals, 0.5), Percentile(intervals, 0.99));
  std::printf("  player thread CPU: %.1f %% of a core (it never waits at 0 ms)\n",
              cpu / wall * 100);
}

void StopDuringLongWait(int rounds) {
  Rig rig;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> pause(20, 700);
  std::vector<double> joined;
  std::vector<double> whole;
  for (int i = 0; i < rounds; ++i) {
    rig.StartText(2, 800);
    rig.board.WaitForReports(4, 5s);
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    const auto before = Steady::now();
    rig.player.Stop();
    const auto after = Steady::now();
    joined.push_back(
        std::chrono::duration<double, std::milli>(rig.voice.silencedAt - before).count());
    whole.push_back(std::chrono::duration<double, std::milli>(after - before).count());
  }
  std::printf("Stop during an 800 ms wait, %d rounds\n", rounds);
  std::printf("  until the player thread has ended: median %.3f ms, worst %.3f ms\n",
              Percentile(joined, 0.5), *std::max_element(joined.begin(), joined.end()));
  std::printf("  whole Stop, its 100 ms pause included: median %.3f ms, worst %.3f ms\n",
              Percentile(whole, 0.5), *std::max_element(whole.begin(), whole.end()));
}

// Keeps `count` threads spinning until destroyed: a loaded machine.
class BusyThreads {
 public:
  explicit BusyThreads(int count) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this] {
        volatile uint64_t x = 0;
        while (!stop_.load(std::memory_order_relaxed)) x = x + 1;
      });
    }
  }
  ~BusyThreads() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

class NoCues : public VoiceCues {
 public:
  void PlayVoice(int, int) override {}
};

CompiledMessage LeftText(int characters, int stepDelay) {
  CompiledMessage m;
  m.type = MessageType::TEXT;
  const int leadIn = kStandardBoard.columns;
  m.columnCount = leadIn + 6 * characters;
  m.columns.assign(static_cast<size_t>(m.columnCount) * kColumnBytes, 0);
  for (int k = 0; k < characters; ++k) {
    for (int c = 0; c < 5; ++c) {
      for (int r = 0; r < 7; ++r)
        m.columns[static_cast<size_t>(leadIn + 6 * k + c) * kColumnBytes + r] = 1;
    }
  }
  m.rowCount = kColumnBytes;
  m.rollDirection = RollDirection::LEFT;
  m.stepDelay = stepDelay;
  m.brightnessCode = 1;
  return m;
}

struct GridRun {
  const char* name;
  std::vector<double> lateMs;  // each frame's send against t0 + k x d
  int newGrids = -1;           // -1: the loop keeps no count
};

struct GridSummary {
  size_t frames = 0;
  double median = 0, p99 = 0, worst = 0, newGrids = -1, stretch = 0;
};

// The longest run of consecutive frames more than 2 ms late against the original grid.
double LongestLateStretch(const std::vector<double>& lateMs) {
  size_t longest = 0, run = 0;
  for (const double late : lateMs) {
    run = late > 2.0 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return static_cast<double>(longest);
}

// Medians over the rounds of each round's figures.
GridSummary Summarize(const std::vector<GridRun>& rounds) {
  std::vector<double> medians, p99s, worsts, grids, stretches;
  GridSummary summary;
  for (const GridRun& r : rounds) {
    stretches.push_back(LongestLateStretch(r.lateMs));
    medians.push_back(Percentile(r.lateMs, 0.5));
    p99s.push_back(Percentile(r.lateMs, 0.99));
    worsts.push_back(*std::max_element(r.lateMs.begin(), r.lateMs.end()));
    grids.push_back(r.newGrids);
    summary.frames = std::max(summary.frames, r.lateMs.size());
  }
  summary.median = Percentile(medians, 0.5);
  summary.p99 = Percentile(p99s, 0.5);
  summary.worst = Percentile(worsts, 0.5);
  summary.newGrids = Percentile(grids, 0.5);
  summary.stretch = Percentile(stretches, 0.5);
  return summary;
}

void PrintGridRuns(const char* name, const std::vector<GridRun>& rounds, const GridSummary& floor) {
  const GridSummary s = Summarize(rounds);
  std::printf(
      "  %-38s frames %5zu  lateness median %7.3f ms  p99 %8.3f ms  worst %8.3f ms  p99/floor "
      "%6.2f  longest stretch > 2 ms late %4.0f (/floor %5.2f; rounds:",
      name, s.frames, s.median, s.p99, s.worst, s.p99 / floor.p99, s.stretch,
      floor.stretch > 0 ? s.stretch / floor.stretch : 0.0);
  for (const GridRun& r : rounds) std::printf(" %.0f", LongestLateStretch(r.lateMs));
  std::printf(")");
  if (s.newGrids >= 0) {
    std::printf("  new grids %.0f (rounds:", s.newGrids);
    for (const GridRun& r : rounds) std::printf(" %d", r.newGrids);
    std::printf(")");
  }
  std::printf("\n");
}

void GridUnderLoad(int busyThreads, int rounds) {
  constexpr int kStepMs = 4;
  constexpr int kCharacters = 160;  // 981 steps, about 4 s
  const CompiledMessage message = LeftText(kCharacters, kStepMs);
  const size_t frames = static_cast<size_t>(message.columnCount);
  const auto step = std::chrono::milliseconds(kStepMs);

  // Each loop sends the same frames to the same simulated board; the preview's repaint request
  // notes when each frame's last report has gone.
  const auto run = [&](const char* name, const auto& loop) {
    Rig rig;
    std::vector<Steady::time_point> sent;
    sent.reserve(frames + 16);
    rig.preview.SetRepaintRequest([&sent] { sent.push_back(Steady::now()); });
    GridRun result{name, {}, -1};
    {
      BusyThreads load(busyThreads);
      std::this_thread::sleep_for(100ms);
      result.newGrids = loop(rig, sent);
    }
    rig.preview.SetRepaintRequest({});
    for (size_t k = 0; k < sent.size(); ++k) {
      result.lateMs.push_back(std::chrono::duration<double, std::milli>(
                                  sent[k] - (sent[0] + static_cast<long>(k) * step))
                                  .count());
    }
    return result;
  };

  const auto floorLoop = [&](Rig& rig, std::vector<Steady::time_point>&) {
    CompiledMessage m = message;
    StopSignal never;
    const auto start = Steady::now();
    for (int j = 0; j < m.columnCount; ++j) {
      rig.clock.WaitUntil(start + j * step, never);
      FillHorizontal(m, j);
      SendFrame(rig.device, rig.preview, *m.board, m.frame, 1);
    }
    return -1;
  };
  const auto effectsLoop = [&](Rig& rig, std::vector<Steady::time_point>&) {
    CompiledMessage compiled[1] = {message};
    MessageRecord records[1] = {};
    StopSignal never;
    StepPacer pacer(rig.clock, never);
    NoCues cues;
    EffectContext context{rig.device, rig.preview, pacer, cues};
    PlayEffect(context, compiled, records, 0);
    return pacer.NewGrids();
  };
  // The pacing before the late steps were won back: a step late by less than a whole step went
  // at once and kept the grid, an overrun of a whole step started a new grid from then.
  const auto wholeStepLoop = [&](Rig& rig, std::vector<Steady::time_point>&) {
    CompiledMessage m = message;
    StopSignal never;
    auto next = Steady::now();
    int grids = 0;
    for (int j = 0; j < m.columnCount; ++j) {
      FillHorizontal(m, j);
      SendFrame(rig.device, rig.preview, *m.board, m.frame, 1);
      next += step;
      const auto now = Steady::now();
      if (now < next) {
        rig.clock.WaitUntil(next, never);
      } else if (now - next >= step && now > next) {
        next = now;
        ++grids;
      }
    }
    return grids;
  };
  const auto formerLoop = [&](Rig& rig, std::vector<Steady::time_point>&) {
    CompiledMessage m = message;
    StopSignal never;
    auto next = Steady::now();
    int grids = 0;
    for (int j = 0; j < m.columnCount; ++j) {
      FillHorizontal(m, j);
      SendFrame(rig.device, rig.preview, *m.board, m.frame, 1);
      next += step;
      const auto now = Steady::now();
      if (now >= next) {
        if (now > next) ++grids;
        next = now;
      } else {
        rig.clock.WaitUntil(next, never);
      }
    }
    return grids;
  };

  std::vector<GridRun> floor, effects, wholeStep, former;
  for (int r = 0; r < rounds; ++r) {
    floor.push_back(run("floor", floorLoop));
    effects.push_back(run("effects", effectsLoop));
    wholeStep.push_back(run("whole step", wholeStepLoop));
    former.push_back(run("former", formerLoop));
  }
  std::printf(
      "LEFT at %d ms per step, %zu steps, %d busy threads on %u cores, medians of %d rounds\n",
      kStepMs, frames, busyThreads, std::thread::hardware_concurrency(), rounds);
  const GridSummary floorSummary = Summarize(floor);
  PrintGridRuns("floor: bare absolute deadlines", floor, floorSummary);
  PrintGridRuns("the effects' pacing", effects, floorSummary);
  PrintGridRuns("before: new grid after a whole step late", wholeStep, floorSummary);
  PrintGridRuns("former: new grid after any late step", former, floorSummary);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  const int busy =
      argc > 2 ? std::atoi(argv[2]) : static_cast<int>(std::thread::hardware_concurrency());
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  ScheduledLeft(seconds);
  BackToBackLeft();
  StopDuringLongWait(15);
  GridUnderLoad(busy, rounds);
  return 0;
}
