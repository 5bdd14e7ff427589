// A Send of 8 messages of 12 large pictures (6000 x 4000), end to end as the program does it:
// the real store, apply worker and player, with the simulated board. For each picture format,
// side by side in one run with its floors:
//
//   save         Apply to the save's outcome (the save listener), media named from outside
//                the program folder, so every file is copied into Resource/
//   floor        a plain copy of the same 96 files (read and write, 1 MB buffer, no flush) into
//                a fresh folder; also the same copy with each file flushed, as a save must
//   again        a second Send naming the same files: the save alone
//   first frame  from the end of the save to the first report at the board
//   floor        the first message's own compilation (its 12 pictures), alone
//   peak         the peak resident memory the Send adds, in a child process of its own
//
//   vellumor_send_bench [--formats=jpeg,progressive,png,gif,bmp] [--runs=N]
//
// The pictures are encoded once per format at start-up into a temporary folder (the large ones
// take a few seconds) and removed at exit. Every figure is the median of the runs (3 unless
// told), each run in a fresh child process and program folder.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GifEncoder.h"
#include "PictureEncoders.h"
#include "PictureFixtures.h"
#include "core/ApplyWorker.h"
#include "device/HidDevice.h"
#include "device/SimulatedHidBackend.h"
#include "platform/Clock.h"
#include "platform/VoiceOutput.h"
#include "playback/Player.h"
#include "preview/PreviewPanel.h"
#include "render/CompiledMessage.h"
#include "render/LedFont.h"
#include "store/MessageStore.h"
#include "support/BenchSupport.h"
#include "support/SimulatedBoard.h"

namespace {

using namespace vellumor;
using Steady = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kMessages = 8;
constexpr int kPictures = 12;

double Seconds(Steady::time_point from, Steady::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// A picture with smooth areas and sharp edges, so that its files have a realistic size.
testing::Rgb Photo(int x, int y) {
  const bool block = ((x / 40) + (y / 24)) % 3 == 0;
  return testing::Rgb{static_cast<uint8_t>(block ? 20 : (x * 7) & 0xFF),
                      static_cast<uint8_t>((y * 5) & 0xFF),
                      static_cast<uint8_t>(block ? 30 : ((x + y) * 3) & 0xFF)};
}

struct Format {
  const char* key;
  const char* name;
  const char* extension;
  std::function<std::string()> encode;
};

std::vector<Format> Formats() {
  const int w = 6000;
  const int h = 4000;
  return {
      {"jpeg", "baseline JPEG", ".jpg",
       [=] {
         return testing::MakeJpeg(w, h, Photo, {3, false, 90});
       }},
      {"progressive", "progressive JPEG", ".jpg",
       [=] {
         return testing::MakeJpeg(w, h, Photo, {3, true, 90});
       }},
      {"png", "interlaced PNG", ".png",
       [=] {
         testing::PngOptions o;
         o.interlaced = true;
         return testing::MakePng(w, h, testing::Opaque(Photo), o);
       }},
      {"gif", "interlaced GIF", ".gif",
       [=] {
         testing::GifFrame frame;
         frame.width = w;
         frame.height = h;
         frame.interlaced = true;
         frame.index = [](int x, int y) { return ((x / 40) + (y / 24) + (x ^ y) / 97) % 4; };
         return testing::MakeGif(
             w, h, {{255, 255, 255}, {20, 20, 30}, {200, 40, 40}, {40, 200, 40}}, {frame});
       }},
      {"bmp", "BMP (24 bit)", ".bmp", [=] { return testing::MakeBmp(w, h, Photo); }},
  };
}

// A plain copy of `files` into `folder`; `flush` adds an fsync of each copy.
double PlainCopy(const std::vector<std::string>& files, const fs::path& folder, bool flush) {
  fs::create_directories(folder);
  std::vector<char> buffer(1 << 20);
  const auto start = Steady::now();
  for (size_t i = 0; i < files.size(); ++i) {
    const int in = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
    const std::string to = (folder / std::to_string(i)).string();
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0) std::abort();
    for (;;) {
      const ssize_t n = ::read(in, buffer.data(), buffer.size());
      if (n <= 0) break;
      if (::write(out, buffer.data(), static_cast<size_t>(n)) != n) std::abort();
    }
    if (flush) ::fsync(out);
    ::close(in);
    ::close(out);
  }
  return Seconds(start, Steady::now());
}

struct Figures {
  double copy = 0, copyFlushed = 0;  // floors of the save
  double save = 0, again = 0;        // the first Send's save, the second's
  double firstFrame = 0;             // from the end of the save
  double compileFirst = 0;           // floor of the first frame
  double peakMb = 0;                 // added by the Send
};

class QuietVoice final : public VoiceOutput {
 public:
  void Play(const std::string&) override {}
  void Silence() override {}
};

// One run, in the calling (child) process: the copy floors, the Send, the Send again, and the
// first message's compilation alone.
Figures RunOnce(const std::vector<std::string>& media, const fs::path& scratch) {
  Figures f;
  f.copy = PlainCopy(media, scratch / "copy", false);
  f.copyFlushed = PlainCopy(media, scratch / "copy-flushed", true);
  fs::remove_all(scratch / "copy");
  fs::remove_all(scratch / "copy-flushed");

  const fs::path program = scratch / "program";
  fs::create_directories(program / "Resource");
  // Speed step 8 at 0 ms, so that a pass through all the pictures takes a moment only.
  std::ofstream(program / "LED.ini") << "[MessageInformation]\r\nMessageTotalNumber=0\r\n"
                                        "[VellumorInformation]\r\nRollSpeed8=0\r\n";

  testing::SimulatedBoard board;
  HidDevice device{std::make_unique<SimulatedHidBackend>(board.Folder())};
  device.Open(kStandardBoard.vendorId, kStandardBoard.productId, 0);
  PreviewPanel preview;
  SteadyClock clock;
  QuietVoice voice;
  MessageStore store(program.string(), nullptr);
  Player player{device, preview, voice, clock, program.string(), nullptr};
  player.Font().Load((fs::path(VELLUMOR_SOURCE_DIR) / "data" / "VellumorFont.txt").string());

  for (int m = 1; m <= kMessages; ++m) {
    store.AddMessage(MessageType::BITMAP);
    store.SetRollSpeedStep(m, 8);
  }
  auto name = [&] {
    for (int m = 0; m < kMessages; ++m)
      for (int k = 0; k < kPictures; ++k)
        store.WriteText(m + 1, RecordText::PictureFile, k + 1,
                        media[static_cast<size_t>(m * kPictures + k)]);
  };

  ApplyWorker worker(store, &player);
  std::atomic<int64_t> savedAt{0};
  worker.AddSaveListener(
      [&](const SaveOutcome&) { savedAt = Steady::now().time_since_epoch().count(); });
  auto send = [&](bool waitForFrame) {
    board.ClearReports();
    savedAt = 0;
    const auto start = Steady::now();
    worker.Apply();
    while (savedAt.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    const Steady::time_point saved{Steady::duration(savedAt.load())};
    double frame = 0;
    if (waitForFrame) {
      if (!board.WaitForReports(1, std::chrono::seconds(300))) std::abort();
      frame = Seconds(saved, board.Reports()[0].arrival);
    }
    return std::make_pair(Seconds(start, saved), frame);
  };
  name();
  const long residentBefore = bench::RssKb(getpid());
  const auto first = send(true);
  f.save = first.first;
  f.firstFrame = first.second;
  // Every message compiled and played (the last one shows), then the same files named again.
  for (int i = 0; i < 6000 && player.NowShowing().row != kMessages; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  f.peakMb = static_cast<double>(usage.ru_maxrss - residentBefore) / 1024.0;
  player.Stop();
  name();
  f.again = send(false).first;
  player.Stop();

  // The first message's compilation alone, as the player compiles it after the save.
  const PlaybackSnapshot snapshot = store.SavedSnapshot();
  CompiledMessage compiled;
  PictureSource source(program.string(), nullptr);
  const auto start = Steady::now();
  CompileMessage(compiled, snapshot.records[0], player.Font(), snapshot.rollSpeeds.data(), source);
  f.compileFirst = Seconds(start, Steady::now());
  return f;
}

// Runs RunOnce in a child process (its own peak memory) and hands its figures back.
Figures InChild(const std::vector<std::string>& media, const fs::path& scratch) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const Figures f = RunOnce(media, scratch);
    if (write(fds[1], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  Figures f;
  if (read(fds[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f))
    std::fprintf(stderr, "run failed\n");
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  fs::remove_all(scratch);
  return f;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::string wanted = "jpeg,progressive,png,gif,bmp";
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--formats=", 0) == 0) wanted = arg.substr(10);
    if (arg.rfind("--runs=", 0) == 0) runs = std::max(1, std::atoi(arg.c_str() + 7));
  }
  char pattern[] = "/tmp/vellumor-send-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path root = pattern;
  std::printf(
      "| Pictures (8 x 12, 6000 x 4000) | file | save | plain copy (flushed) | ratio | "
      "again | first frame after the save | first message's compilation | ratio | "
      "peak added |\n|---|---|---|---|---|---|---|---|---|---|\n");
  for (const Format& format : Formats()) {
    if (("," + wanted + ",").find(std::string(",") + format.key + ",") == std::string::npos)
      continue;
    const std::string bytes = format.encode();
    // 96 files, each its own: the same picture with a different last byte past its end.
    std::vector<std::string> media;
    for (int i = 0; i < kMessages * kPictures; ++i) {
      const fs::path file =
          root / "media" / (std::string("p") + std::to_string(i + 1) + format.extension);
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << bytes << static_cast<char>(i);
      media.push_back(file.string());
    }
    std::vector<Figures> all;
    for (int r = 0; r < runs; ++r) all.push_back(InChild(media, root / "run"));
    auto median = [&](double Figures::*field) {
      std::vector<double> v;
      for (const Figures& f : all) v.push_back(f.*field);
      return Median(v);
    };
    const double save = median(&Figures::save), copy = median(&Figures::copy);
    const double frame = median(&Figures::firstFrame), compile = median(&Figures::compileFirst);
    std::printf(
        "| %s | %.1f MB | %.3f s | %.3f s (%.3f s) | %.2f | %.3f s | %.3f s | %.3f s | "
        "%.2f | %.1f MB |\n",
        format.name, static_cast<double>(bytes.size()) / 1e6, save, copy,
        median(&Figures::copyFlushed), save / copy, median(&Figures::again), frame, compile,
        frame / compile, median(&Figures::peakMb));
    std::fflush(stdout);
    fs::remove_all(root / "media");
  }
  fs::remove_all(root);
  return 0;
}
