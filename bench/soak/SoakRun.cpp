// Soak run: hours of playback at 0 ms per step against the simulated board, to show that memory,
// descriptors and threads stay flat while the player, the device link and their recovery paths
// run without pause. Meant for the address + undefined sanitizer build (scripts/soak.sh).
//
// What runs, all in this process:
// - a board on a Unix socket that answers the simulated backend's hello, then reads and counts
//   the framed reports it receives, checking the framing, without keeping them;
// - HidDevice over SimulatedHidBackend, a Player with the shipped LED font, playing a TEXT
//   LEFT, a TEXT STABLE, a flashing TEXT RIGHT, a BITMAP LEFT (BMP and JPEG pictures written
//   into a temporary program folder) and a BITMAP DOWN, every step at 0 ms;
// - a monitor thread doing what the connection monitor does every 100 ms: the probe write and
//   the presence check, stopping the player when the board is gone and starting it again when
//   the board is back;
// - every cycle (default 5 minutes) the board unplugged for 3 s and plugged in again, a quick
//   unplug and replug between two monitor ticks, and a plain restart (Start again).
// Every sample period (default 10 s) resident memory, the bytes in live heap allocations, open
// descriptors and threads go into a CSV;
// at the end the first, last and largest values and the least-squares slopes are printed.
//
//   vellumor_soak [--minutes M] [--cycle-minutes C] [--sample-seconds S] [--csv FILE]
//                 [--font FILE]
// Exit status: 0 when playback resumed after every replug and the board saw no framing error.
#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define VELLUMOR_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELLUMOR_SOAK_ASAN 1
#endif
#endif
#ifdef VELLUMOR_SOAK_ASAN
// The sanitizer runtime's own count of live heap bytes (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "device/HidDevice.h"
#include "device/SimulatedHidBackend.h"
#include "model/BoardModel.h"
#include "platform/Clock.h"
#include "platform/VoiceOutput.h"
#include "playback/LedFrame.h"
#include "playback/Player.h"
#include "preview/PreviewPanel.h"
#include "render/PictureFixtures.h"
#include "support/BoardListener.h"
#include "support/RecordSnapshot.h"
#include "support/TempProgramFolder.h"

namespace {

using namespace std::chrono_literals;
using namespace vellumor;
using Steady = std::chrono::steady_clock;

// The board side of the link, counting only: nothing is stored per report, so the harness adds
// no memory of its own as the reports pile up.
struct CountingConnection {
  int position = 0;  // within the 11-byte frame: 2 length bytes, 9 report bytes
};

class CountingBoard : private testing::BoardListener<CountingConnection> {
 public:
  explicit CountingBoard(std::string folder) : path_(std::move(folder) + "/board.sock") { Plug(); }
  ~CountingBoard() override { Unplug(); }

  void Plug() { Listen(path_, 4); }

  // Closes the connection and the listener and removes the socket file, as pulling the cable
  // makes the interface disappear.
  void Unplug() {
    if (!Listening()) return;
    Stop();
    ::unlink(path_.c_str());
  }

  uint64_t Reports() const { return reports_.load(); }
  uint64_t FramingErrors() const { return framingErrors_.load(); }
  uint64_t Connections() const { return connections_.load(); }

 private:
  void Accepted(Connection& c, size_t) override {
    static const char kHello[] = "HID 1d34 0013 0100\n";
    ::send(c.fd, kHello, sizeof kHello - 1, MSG_NOSIGNAL);
    ++connections_;
  }

  bool Readable(Connection& connection) override {
    CountingConnection& c = connection.state;
    const ssize_t got = ::recv(connection.fd, buffer_, sizeof buffer_, MSG_DONTWAIT);
    if (got == 0) return false;
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    uint64_t complete = 0;
    for (ssize_t i = 0; i < got; ++i) {
      // Every report of the board is 9 bytes: the length prefix is always 09 00.
      if (c.position == 0 && buffer_[i] != 9) ++framingErrors_;
      if (c.position == 1 && buffer_[i] != 0) ++framingErrors_;
      if (++c.position == 11) {
        c.position = 0;
        ++complete;
      }
    }
    reports_ += complete;
    return true;
  }

  const std::string path_;
  uint8_t buffer_[65536];
  std::atomic<uint64_t> reports_{0};
  std::atomic<uint64_t> framingErrors_{0};
  std::atomic<uint64_t> connections_{0};
};

struct Sample {
  double seconds;
  long rssKb;
  long heapKb;
  long fds;
  long threads;
  uint64_t reports;
};

long StatusField(const char* name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t length = std::strlen(name);
  while (std::getline(in, line)) {
    if (line.compare(0, length, name) == 0 && line.size() > length && line[length] == ':') {
      return std::atol(line.c_str() + length + 1);
    }
  }
  return -1;
}

// The bytes the program holds in live allocations, whatever the allocator keeps around them:
// under the address sanitizer its own count (freed blocks in quarantine excluded), otherwise
// glibc's. Resident memory moves with the allocator's caches; this moves only with the program.
long HeapKb() {
#ifdef VELLUMOR_SOAK_ASAN
  return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
  const struct mallinfo2 info = mallinfo2();
  return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
#endif
}

long OpenDescriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  long count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count - 1;  // the listing's own descriptor
}

// Least-squares slope of y over x, per hour when x is in seconds.
double SlopePerHour(const std::vector<Sample>& samples, size_t from, long Sample::*field) {
  const size_t n = samples.size() - from;
  if (samples.size() <= from || n < 2) return 0;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = from; i < samples.size(); ++i) {
    const double x = samples[i].seconds, y = static_cast<double>(samples[i].*field);
    sx += x, sy += y, sxx += x * x, sxy += x * y;
  }
  const double d = static_cast<double>(n) * sxx - sx * sx;
  return d == 0 ? 0 : (static_cast<double>(n) * sxy - sx * sy) / d * 3600.0;
}

void Summarise(const std::vector<Sample>& samples, const char* label, const char* unit,
               long Sample::*field) {
  if (samples.empty()) return;
  long max = samples.front().*field;
  for (const Sample& s : samples) max = std::max(max, s.*field);
  const size_t half = samples.size() / 2;
  std::printf(
      "%-8s first %ld, last %ld, max %ld %s; slope %+.1f %s/h overall, %+.1f %s/h over "
      "the second half\n",
      label, samples.front().*field, samples.back().*field, max, unit,
      SlopePerHour(samples, 0, field), unit, SlopePerHour(samples, half, field), unit);
}

std::string Arg(int argc, char** argv, const char* name, const char* fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  }
  return fallback;
}

void SetText(MessageRecord& r, RollDirection::Code direction, int32_t speed, const char* text,
             int ray) {
  r = MessageRecord{};
  r.type = MessageType::TEXT;
  r.rollDirection = direction;
  r.rollSpeed = speed;
  r.brightness = 0;
  r.ray = ray;
  std::snprintf(r.content, sizeof r.content, "%s", text);
  // A voice path makes every cue build its path; the voice output plays nothing.
  std::snprintf(r.voiceFile, sizeof r.voiceFile, "Resource\\cue.wav");
}

void SetBitmap(MessageRecord& r, RollDirection::Code direction, int32_t speed,
               const std::vector<std::string>& pictures) {
  r = MessageRecord{};
  r.type = MessageType::BITMAP;
  r.rollDirection = direction;
  r.rollSpeed = speed;
  std::snprintf(r.content, sizeof r.content, "pictures");
  r.pictureCount = static_cast<int32_t>(pictures.size());
  for (size_t i = 0; i < pictures.size(); ++i) {
    std::snprintf(r.pictures[i].pictureFile, kPathSize, "%s", pictures[i].c_str());
    std::snprintf(r.pictures[i].voiceFile, kPathSize, "Resource\\cue%zu.wav", i);
    r.pictures[i].pictureIndex = static_cast<int32_t>(i + 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const double minutes = std::atof(Arg(argc, argv, "--minutes", "60").c_str());
  const double cycleMinutes = std::atof(Arg(argc, argv, "--cycle-minutes", "5").c_str());
  double sampleSeconds = std::atof(Arg(argc, argv, "--sample-seconds", "10").c_str());
  if (!(sampleSeconds >= 0.1)) sampleSeconds = 10;
  const std::string csvPath = Arg(argc, argv, "--csv", "soak.csv");
  const std::string fontPath = Arg(argc, argv, "--font", VELLUMOR_SOURCE_DATA "/VellumorFont.txt");

  testing::TempProgramFolder folder;
  {
    using testing::Rgb;
    auto stripes = [](int x, int y) {
      return ((x + y) % 3 == 0) ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
    };
    folder.Write("Resource/one.bmp", testing::MakeBmp(21, 7, stripes));
    folder.Write("Resource/two.jpg", testing::MakeJpeg(40, 14, testing::Noise));
    folder.Write("Resource/three.bmp", testing::MakeBmp(64, 32, testing::Noise));
  }
  const std::string socketFolder = folder.Str() + "/hid";
  std::filesystem::create_directory(socketFolder);
  if (socketFolder.size() > 90) {
    std::fprintf(stderr, "soak: temporary folder path too long for a socket\n");
    return 2;
  }

  CountingBoard board(socketFolder);
  HidDevice device(std::make_unique<SimulatedHidBackend>(socketFolder));
  PreviewPanel preview;
  NullVoiceOutput voice;
  SteadyClock clock;
  Player player(device, preview, voice, clock, folder.Str(), nullptr);
  player.Font().Load(fontPath);
  if (player.Font().Glyph('A')[0] == 0 && player.Font().Glyph('A')[1] == 0 &&
      player.Font().Glyph('A')[8] == 0) {
    std::fprintf(stderr, "soak: the font %s did not load\n", fontPath.c_str());
    return 2;
  }

  // The store's table with its fastest entry at 0 ms. LEFT, RIGHT and DOWN step at their
  // rollSpeed; STABLE takes its delay from the entry's place in the table, and a speed found
  // nowhere in it gives 0.
  const int32_t rollSpeeds[kMaxMessages] = {800, 700, 600, 500, 400, 300, 200, 0};
  MessageRecord records[kMaxMessages] = {};
  std::mutex storeLock;
  SetText(records[0], RollDirection::LEFT, 0, "Soak: every step at 0 ms, 0123456789 !?", 0);
  SetText(records[1], RollDirection::STABLE, 1, "STABLE", 0);
  SetText(records[2], RollDirection::RIGHT, 0, "flash", 1);
  SetBitmap(records[3], RollDirection::LEFT, 0,
            {"Resource\\one.bmp", "Resource\\two.jpg", "Resource\\three.bmp"});
  SetBitmap(records[4], RollDirection::DOWN, 0, {"Resource\\two.jpg", "Resource\\one.bmp"});
  const int count = 5;

  const testing::RecordVoices voices(records, storeLock);
  std::mutex playerCalls;  // the real program calls Start and Stop from the GUI thread only
  std::atomic<uint64_t> starts{0};
  auto start = [&] {
    std::lock_guard<std::mutex> guard(playerCalls);
    player.Start(testing::SnapshotOf(count, records, rollSpeeds, storeLock), &voices);
    ++starts;
  };

  device.Open(kStandardBoard.vendorId, kStandardBoard.productId, 0);
  start();

  // The connection monitor, every 100 ms: the probe, the presence check, and stop or start.
  std::atomic<bool> quit{false};
  std::atomic<uint64_t> ticks{0};
  std::atomic<uint64_t> absentTicks{0};
  std::thread monitor([&] {
    bool playing = true;
    auto next = Steady::now();
    while (!quit.load()) {
      next += 100ms;
      std::this_thread::sleep_until(next);
      SendProbe(device);
      const bool present = device.IsPresent();
      ++ticks;
      if (!present) ++absentTicks;
      if (!present && playing) {
        std::lock_guard<std::mutex> guard(playerCalls);
        player.Stop();
        playing = false;
      } else if (present && !playing) {
        start();
        playing = true;
      }
    }
  });

  std::FILE* csv = std::fopen(csvPath.c_str(), "w");
  if (csv == nullptr) {
    std::perror(csvPath.c_str());
    return 2;
  }
  std::fprintf(csv,
               "seconds,rss_kb,heap_kb,fds,threads,reports,connections,starts,monitor_ticks\n");

  // Reserved up front: a growing sample list would show as heap growth of the run itself.
  std::vector<Sample> samples;
  samples.reserve(static_cast<size_t>(minutes * 60 / sampleSeconds) + 16);
  const auto began = Steady::now();
  const auto end = began + std::chrono::duration_cast<Steady::duration>(
                               std::chrono::duration<double>(minutes * 60));
  const auto cycle = std::chrono::duration_cast<Steady::duration>(
      std::chrono::duration<double>(cycleMinutes * 60));
  const auto samplePeriod =
      std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(sampleSeconds));
  auto nextSample = began;
  auto nextCycle = began + cycle;
  int cycles = 0;
  int stalls = 0;

  // True when the board receives reports again within 5 s.
  auto resumes = [&] {
    const uint64_t before = board.Reports();
    const auto deadline = Steady::now() + 5s;
    while (Steady::now() < deadline) {
      std::this_thread::sleep_for(50ms);
      if (board.Reports() > before + 100) return true;
    }
    return false;
  };

  while (Steady::now() < end) {
    const auto now = Steady::now();
    if (now >= nextSample) {
      Sample s{std::chrono::duration<double>(now - began).count(),
               StatusField("VmRSS"),
               HeapKb(),
               OpenDescriptors(),
               StatusField("Threads"),
               board.Reports()};
      samples.push_back(s);
      std::fprintf(csv, "%.1f,%ld,%ld,%ld,%ld,%llu,%llu,%llu,%llu\n", s.seconds, s.rssKb, s.heapKb,
                   s.fds, s.threads, static_cast<unsigned long long>(s.reports),
                   static_cast<unsigned long long>(board.Connections()),
                   static_cast<unsigned long long>(starts.load()),
                   static_cast<unsigned long long>(ticks.load()));
      std::fflush(csv);
      nextSample += samplePeriod;
    }
    if (now >= nextCycle) {
      ++cycles;
      // Unplugged long enough for the monitor to notice and stop, then back: it starts again.
      board.Unplug();
      std::this_thread::sleep_for(3s);
      board.Plug();
      if (!resumes()) {
        ++stalls;
        std::fprintf(stderr, "soak: cycle %d: no reports within 5 s of the replug\n", cycles);
      }
      // Out and back between two ticks: the next write fails, reopens and goes on.
      board.Unplug();
      std::this_thread::sleep_for(30ms);
      board.Plug();
      if (!resumes()) {
        ++stalls;
        std::fprintf(stderr, "soak: cycle %d: no reports within 5 s of the quick replug\n", cycles);
      }
      // A restart with the same messages, as a Send does.
      start();
      if (!resumes()) {
        ++stalls;
        std::fprintf(stderr, "soak: cycle %d: no reports within 5 s of the restart\n", cycles);
      }
      nextCycle += cycle;
    }
    std::this_thread::sleep_until(std::min(nextSample, std::min(nextCycle, end)));
  }

  quit = true;
  monitor.join();
  {
    std::lock_guard<std::mutex> guard(playerCalls);
    player.Stop();
  }
  std::fclose(csv);

  const double seconds = std::chrono::duration<double>(Steady::now() - began).count();
  std::printf(
      "soak: %.1f min, %llu reports (%.0f per second), %llu connections, %llu starts, "
      "%d unplug cycles, %llu monitor ticks (%llu absent), %d stalls, %llu framing errors\n",
      seconds / 60, static_cast<unsigned long long>(board.Reports()),
      static_cast<double>(board.Reports()) / seconds,
      static_cast<unsigned long long>(board.Connections()),
      static_cast<unsigned long long>(starts.load()), cycles,
      static_cast<unsigned long long>(ticks.load()),
      static_cast<unsigned long long>(absentTicks.load()), stalls,
      static_cast<unsigned long long>(board.FramingErrors()));
  std::printf("samples: %zu every %.0f s, in %s\n", samples.size(), sampleSeconds, csvPath.c_str());
  Summarise(samples, "VmRSS", "kB", &Sample::rssKb);
  Summarise(samples, "heap", "kB", &Sample::heapKb);
  Summarise(samples, "fds", "", &Sample::fds);
  Summarise(samples, "threads", "", &Sample::threads);
  return stalls == 0 && board.FramingErrors() == 0 ? 0 : 1;
}
