// vellumor-test-board: a simulated LED Message Board for scripts.
//
//   vellumor-test-board FOLDER FONT TEXT [STEPS] [SECONDS] [hold]
//
// Listens on FOLDER/board.sock as the simulated-board backend expects (VELLUMOR_HID_SOCKETS=
// FOLDER), prints "listening" once it does, and ends with 0 as soon as it has received the first
// STEPS (default 20) frames of a leftward scroll of TEXT, drawn with the font file FONT; with 1
// when SECONDS (default 60) pass first, saying how many frames and probes it saw. With "hold" it
// prints "shown: ..." and stays plugged in until it is ended by a signal.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "E2eBoard.h"
#include "ExpectedFrames.h"

int main(int argc, char** argv) {
  using namespace vellumor;
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s FOLDER FONT TEXT [STEPS] [SECONDS]\n", argv[0]);
    return 2;
  }
  const std::string text = argv[3];
  const long steps = argc > 4 ? std::strtol(argv[4], nullptr, 10) : 20;
  const long seconds = argc > 5 ? std::strtol(argv[5], nullptr, 10) : 60;
  const bool hold = argc > 6 && std::strcmp(argv[6], "hold") == 0;
  if (steps <= 0 || seconds <= 0) {
    std::fprintf(stderr, "STEPS and SECONDS must be positive\n");
    return 2;
  }
  auto expected = e2e::LeftScroll(e2e::TextStrip(argv[2], text, 21));
  if (expected.size() > static_cast<size_t>(steps)) expected.resize(static_cast<size_t>(steps));

  e2e::E2eBoard board(argv[1]);
  std::printf("listening\n");
  std::fflush(stdout);
  size_t frameCount = 0;
  size_t probes = 0;
  const bool shown = board.WaitFor(
      [&](const std::vector<e2e::ReceivedReport>& reports) {
        const std::vector<board::Frame> frames = e2e::FramesIn(reports);
        board::BoardLeds model;
        probes = 0;
        for (const auto& report : reports)
          probes +=
              model.Apply(report.bytes.data(), report.bytes.size()) == board::ReportKind::Probe;
        frameCount = frames.size();
        for (size_t start = 0; start + expected.size() <= frames.size(); ++start) {
          bool all = true;
          for (size_t i = 0; i < expected.size() && all; ++i)
            all = frames[start + i] == expected[i];
          if (all) return true;
        }
        return false;
      },
      std::chrono::seconds(seconds));
  if (!shown) {
    std::fprintf(
        stderr,
        "vellumor-test-board: \"%s\" not shown in %ld s (%zu frames, %zu probes received)\n",
        text.c_str(), seconds, frameCount, probes);
    return 1;
  }
  std::printf("shown: %s (%zu frames, %zu probes)\n", text.c_str(), frameCount, probes);
  std::fflush(stdout);
  if (hold) {
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    int signalNumber = 0;
    sigwait(&ending, &signalNumber);
  }
  return 0;
}
