// Measures the HTTP API through the real headless program (vellumord, simulated board):
//   1. latency from sending POST /api/v1/notify (one kept-alive connection) to the
//      notification's first frame at the board while a message plays, beside the floor of
//      GET /api/v1/status on the same connection;
//   2. the program's CPU (utime + stime) and resident memory while its messages scroll at 5 ms a
//      step, with no event stream open and with 50 streams watching every frame (?frames=1),
//      as ratios.
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/BenchSupport.h"
#include "support/LoopbackPort.h"
#include "support/SimulatedBoard.h"

namespace {

namespace fs = std::filesystem;
using namespace vellumor::bench;  // NOLINT(google-build-using-namespace)
using namespace std::chrono_literals;

}  // namespace

int main() {
  char pattern[] = "/tmp/vellumor-http-bench-XXXXXX";
  const fs::path root = mkdtemp(pattern);
  const fs::path folder = root / "Vellumor";
  const fs::path runtime = root / "runtime";
  fs::copy(VELLUMOR_PROGRAM_DIR, folder, fs::copy_options::recursive);
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  const fs::path config = root / "home" / ".config" / "vellumor";
  fs::create_directories(config);
  const int port = vellumor::testing::FreeLoopbackPort();
  std::ofstream(config / "vellumor.conf")
      << "[http]\nlisten=127.0.0.1:" << port << "\nrequests_per_second=100000\n";
  // Both shipped messages at step 8, 5 ms a step: 200 frames a second.
  Edit(folder / "LED.ini", "RollSpeed8=100", "RollSpeed8=5");
  Edit(folder / "LED.ini", "MessageRollSpeed1=200", "MessageRollSpeed1=5");
  Edit(folder / "LED.ini", "MessageRollSpeed2=300", "MessageRollSpeed2=5");
  fs::create_directories(root / "board");
  vellumor::testing::SimulatedBoard board((root / "board").string(), "board.sock");
  const std::vector<std::string> env = {
      "HOME=" + (root / "home").string(), "XDG_RUNTIME_DIR=" + runtime.string(),
      "VELLUMOR_HID_SOCKETS=" + board.Folder(), "PATH=/usr/bin:/bin"};
  const pid_t pid = Spawn({(folder / "vellumord").string()}, env);
  const auto stop = [&](int code) {
    kill(-pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return code;
  };

  const auto deadline = Clock::now() + 30s;
  while (Frames(board.Reports()).size() < 5 && Clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  std::string token;
  std::ifstream(config / "http-token") >> token;
  if (Frames(board.Reports()).size() < 5 || token.empty()) {
    std::fprintf(stderr, "the program did not start playing or serving\n");
    return stop(1);
  }
  const httplib::Headers auth = {{"Authorization", "Bearer " + token}};
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  // As curl and browsers do: the request's body must not wait for the acknowledgement of its
  // headers.
  client.set_tcp_nodelay(true);

  // 1. Latency, while the messages play.
  const int kRuns = 100;
  std::vector<double> floor, latency;
  for (int i = 0; i < kRuns; ++i) {
    const auto t0 = Clock::now();
    client.Get("/api/v1/status", auth);
    floor.push_back(Ms(Clock::now() - t0));
  }
  std::vector<uint8_t> reference;
  const std::string body =
      R"({"text": "@@@", "effect": "stable", "speed": 8, "key": "bench", "repeat": 100})";
  for (int i = 0; i < kRuns + 1; ++i) {
    const size_t before = board.ReportCount();
    const auto t0 = Clock::now();
    const auto result = client.Post("/api/v1/notify", auth, body, "application/json");
    if (!result || result->status != 200) {
      std::fprintf(stderr, "notify failed\n");
      return stop(1);
    }
    BoardFrame frame;
    for (const auto until = Clock::now() + 10s; frame.data.empty() && Clock::now() < until;) {
      for (const auto& f : Frames(board.Reports(), before)) {
        if (reference.empty() ? i == 0 : f.data == reference) {
          frame = f;
          break;
        }
      }
      if (frame.data.empty()) std::this_thread::sleep_for(100us);
    }
    if (i == 0) {
      // The first run finds the notification's frame: the last of the frames since, once it
      // holds still.
      std::this_thread::sleep_for(200ms);
      reference = Frames(board.Reports(), before).back().data;
    } else {
      latency.push_back(Ms(frame.at - t0));
    }
    client.Post("/api/v1/dismiss", auth, R"({"all": true})", "application/json");
    std::this_thread::sleep_for(60ms);
  }
  std::printf("latency, %d runs (ms)                        p50      p95      max\n", kRuns);
  std::printf("  GET status (floor)                       %7.2f  %7.2f  %7.2f\n",
              Percentile(floor, .5), Percentile(floor, .95), Percentile(floor, 1));
  std::printf("  POST notify -> first frame, playing      %7.2f  %7.2f  %7.2f\n",
              Percentile(latency, .5), Percentile(latency, .95), Percentile(latency, 1));

  // 2. CPU and memory: no watcher, then 50 streams of every frame.
  const auto measure = [&](const char* what, int streams) {
    std::atomic<bool> done{false};
    std::atomic<long> frames{0};
    std::vector<std::unique_ptr<httplib::Client>> clients;
    std::vector<std::thread> readers;
    for (int i = 0; i < streams; ++i) {
      clients.push_back(std::make_unique<httplib::Client>("127.0.0.1", port));
      httplib::Client* c = clients.back().get();
      readers.emplace_back([&, c] {
        c->set_read_timeout(30);
        c->Get("/api/v1/events?frames=1", auth, [&](const char* data, size_t length) {
          for (const char* at = data; (at = static_cast<const char*>(
                                           memmem(at, length - (at - data), "event: frame", 12)));
               ++at) {
            ++frames;
          }
          return !done.load();
        });
      });
    }
    std::this_thread::sleep_for(2s);
    const size_t boardBefore = Frames(board.Reports()).size();
    const double cpu0 = CpuSeconds(pid);
    const long framesBefore = frames.load();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(15s);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = (CpuSeconds(pid) - cpu0) / seconds * 100.0;
    const long rss = RssKb(pid);
    const size_t boardFrames = Frames(board.Reports()).size() - boardBefore;
    const long streamed = frames.load() - framesBefore;
    done = true;
    for (auto& c : clients) c->stop();
    for (auto& t : readers) t.join();
    std::printf(
        "  %-28s CPU %6.2f %% of a core, RSS %6.1f MB, board %5.0f frames/s, "
        "streamed %7.0f frames/s (%.2f per stream per board frame)\n",
        what, cpu, static_cast<double>(rss) / 1024.0, static_cast<double>(boardFrames) / seconds,
        static_cast<double>(streamed) / seconds,
        streams > 0 && boardFrames > 0
            ? static_cast<double>(streamed) / static_cast<double>(streams) /
                  static_cast<double>(boardFrames)
            : 0.0);
    return std::make_pair(cpu, rss);
  };
  std::printf("the program while its messages scroll at 5 ms a step, 15 s each:\n");
  const auto none = measure("no event stream", 0);
  const auto fifty = measure("50 streams of every frame", 50);
  std::printf("  ratios, 50 streams / none: CPU %.2f, RSS %.2f\n", fifty.first / none.first,
              static_cast<double>(fifty.second) / static_cast<double>(none.second));
  return stop(0);
}
