// How long the GUI thread keeps an input waiting while the connection monitor ticks against a
// board that misbehaves. An "input" is an event posted to the GUI thread every 5 ms from
// another thread, stamped when posted; its latency is the time until the GUI thread handles it,
// which is what a click or a key meets. The monitor ticks every 100 ms, as in the program.
//
// Boards (simulated backend): a working one; one that accepts but never sends its hello (every
// tick reopens and waits 200 ms for it); one that stops reading while a player thread writes
// frames to it (each write holds the device lock up to 1 s). Each runs twice: the probe and
// presence check made on the GUI thread itself (as the monitor did before: the bare floor of
// the fault), and through ConnectionMonitor (calls on its worker, a tick waits at most 25 ms).
//
//   build/bench/app/vellumor_gui_latency_bench [seconds per case, default 5]
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/ConnectionMonitor.h"
#include "device/HidDevice.h"
#include "device/SimulatedHidBackend.h"
#include "model/BoardModel.h"
#include "playback/LedFrame.h"
#include "support/SimulatedBoard.h"

namespace {

using namespace vellumor;
using Clock = std::chrono::steady_clock;

struct InputEvent : QEvent {
  static const QEvent::Type kType;
  explicit InputEvent(Clock::time_point at) : QEvent(kType), posted(at) {}
  Clock::time_point posted;
};
const QEvent::Type InputEvent::kType = static_cast<QEvent::Type>(QEvent::registerEventType());

class LatencyRecorder : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != InputEvent::kType) return QObject::event(e);
    const auto latency = Clock::now() - static_cast<InputEvent*>(e)->posted;
    samples.push_back(std::chrono::duration<double, std::milli>(latency).count());
    return true;
  }
  std::vector<double> samples;
};

enum class Board { Working, NeverAnswers, NeverReads };
enum class Probing { OnGuiThread, Monitor };

struct Result {
  double median, p99, max;
  size_t inputs;
};

Result Run(Board kind, Probing probing, int seconds) {
  testing::SimulatedBoard board;
  if (kind == Board::NeverAnswers) {
    board.SetHello("");
    board.Unplug();
    board.Plug();
  }
  HidDevice device(std::make_unique<SimulatedHidBackend>(board.Folder()));
  device.Open(kStandardBoard.vendorId, kStandardBoard.productId, 0);
  std::atomic<bool> running{true};
  std::thread player;
  if (kind == Board::NeverReads) {
    board.SetReading(false);
    player = std::thread([&] {
      const uint8_t report[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
      while (running) device.Write(report, sizeof report);
    });
  }
  ConnectionMonitor monitor(device, {});
  LatencyRecorder recorder;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (probing == Probing::Monitor) {
      monitor.Tick();
    } else {
      SendProbe(device);
      device.IsPresent();
    }
  });
  tick.start(100);
  std::thread inputs([&] {
    while (running) {
      QCoreApplication::postEvent(&recorder, new InputEvent(Clock::now()));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  QTimer::singleShot(seconds * 1000, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
  running = false;
  inputs.join();
  tick.stop();
  QCoreApplication::processEvents();
  if (player.joinable()) player.join();
  board.SetReading(true);

  std::vector<double> s = recorder.samples;
  std::sort(s.begin(), s.end());
  if (s.empty()) return {0, 0, 0, 0};
  return {s[s.size() / 2], s[std::min(s.size() - 1, s.size() * 99 / 100)], s.back(), s.size()};
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  QCoreApplication app(argc, argv);
  const struct {
    const char* name;
    Board board;
  } boards[] = {{"working board", Board::Working},
                {"board never answers its hello", Board::NeverAnswers},
                {"board never reads (player writing)", Board::NeverReads}};
  std::printf("%-38s %-22s %10s %10s %10s %8s\n", "board", "probe made", "median ms", "p99 ms",
              "max ms", "inputs");
  for (const auto& b : boards) {
    for (const Probing probing : {Probing::OnGuiThread, Probing::Monitor}) {
      const Result r = Run(b.board, probing, seconds);
      std::printf("%-38s %-22s %10.2f %10.2f %10.2f %8zu\n", b.name,
                  probing == Probing::Monitor ? "ConnectionMonitor" : "on the GUI thread", r.median,
                  r.p99, r.max, r.inputs);
      std::fflush(stdout);
    }
  }
  return 0;
}
