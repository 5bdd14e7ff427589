// Measures the control socket through the real program (offscreen, simulated board):
//   1. latency from starting `vellumorctl notify` to the notification's first frame at the board,
//      with the board idle and while a message plays, beside the floor of `vellumorctl status`
//      (the same process start and round trip, no board involved);
//   2. a burst of 10,000 notifications with mixed policies through 10 clients at once: every
//      accepted notification is accounted for (shown, replaced or dropped), each policy's order
//      holds, and the gaps between frames at the board show whether playback ever stalled.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ControlSocket.h"
#include "support/BenchSupport.h"
#include "support/SimulatedBoard.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace vellumor::bench;  // NOLINT(google-build-using-namespace)
using namespace std::chrono_literals;

struct Program {
  fs::path root, folder, runtime;
  std::vector<std::string> env;
  pid_t pid = -1;
};

// A burst through 10 clients at once, watched by an 11th connection; true when nothing was lost
// and every order held.
bool Burst(const std::string& socket, vellumor::testing::SimulatedBoard& board, int kClients,
           int kEach, bool replaces, bool left) {
  std::string error;
  vellumor::ControlConnection watcher;
  if (!watcher.Connect(socket, error) || !watcher.SendLine(R"({"command":"watch"})", 5000))
    return false;
  std::string line;
  watcher.ReadLine(line, 5000);
  // The watcher keeps the lines as they come and reads them later, so that it keeps up.
  std::vector<std::string> lines;
  std::vector<json> events;
  std::atomic<bool> watching{true};
  std::mutex eventsLock;
  std::thread reader([&] {
    std::string text;
    while (watching) {
      if (!watcher.ReadLine(text, 200)) continue;
      std::lock_guard<std::mutex> lock(eventsLock);
      lines.push_back(text);
    }
  });
  size_t parsed = 0;
  const auto parseNew = [&] {
    std::lock_guard<std::mutex> lock(eventsLock);
    for (; parsed < lines.size(); ++parsed)
      events.push_back(json::parse(lines[parsed], nullptr, false));
  };
  struct Sent {
    uint64_t id;
    int client;
    std::string policy, key;
  };
  std::vector<std::vector<Sent>> sent(kClients);
  std::atomic<int> refused{0};
  const size_t burstReports = board.ReportCount();
  const auto burstStart = Clock::now();
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      vellumor::ControlConnection conn;
      std::string e, reply;
      if (!conn.Connect(socket, e)) return;
      for (int j = 0; j < kEach; ++j) {
        json r = {{"command", "notify"},
                  {"text", left ? std::string("x") : std::to_string(c) + ":" + std::to_string(j)},
                  {"effect", left ? "left" : "stable"},
                  {"speed", 8}};
        std::string policy = "stack", key;
        if (replaces && j % 10 == 9) {
          policy = "replace";
        } else if (j % 10 >= 5) {
          policy = "key";
          key = "c" + std::to_string(c) + "-" + std::to_string(j % 3);
          r["key"] = key;
        }
        r["policy"] = policy;
        if (!conn.SendLine(r.dump(), 5000) || !conn.ReadLine(reply, 10000)) return;
        const json v = json::parse(reply, nullptr, false);
        if (!v.value("ok", false)) {
          ++refused;
          continue;
        }
        sent[static_cast<size_t>(c)].push_back(Sent{v["id"].get<uint64_t>(), c, policy, key});
      }
    });
  }
  for (auto& t : clients) t.join();
  const double sendMs = Ms(Clock::now() - burstStart);
  std::set<uint64_t> accepted;
  for (const auto& list : sent)
    for (const auto& s : list) accepted.insert(s.id);
  // Wait until every accepted notification has ended or been dropped.
  std::set<uint64_t> finished;
  const auto until = Clock::now() + 300s;
  while (Clock::now() < until) {
    parseNew();
    {
      finished.clear();
      for (const auto& e : events) {
        if (e.value("event", "") != "queue") continue;
        const std::string change = e.value("change", "");
        if (change == "ended" || change == "dropped") finished.insert(e["id"].get<uint64_t>());
      }
    }
    bool all = true;
    for (uint64_t id : accepted) all = all && finished.count(id) != 0;
    if (all) break;
    std::this_thread::sleep_for(100ms);
  }
  const auto drained = Clock::now();
  const double drainMs = Ms(drained - burstStart);
  watching = false;
  reader.join();
  parseNew();

  // The accounts.
  std::map<uint64_t, int> terminal;
  std::vector<uint64_t> startedOrder;
  std::map<uint64_t, size_t> addedAt;
  size_t index = 0;
  for (const auto& e : events) {
    ++index;
    if (e.value("event", "") != "queue") continue;
    const std::string change = e.value("change", "");
    const uint64_t id = e["id"].get<uint64_t>();
    if (change == "ended" || change == "dropped") ++terminal[id];
    if (change == "started") startedOrder.push_back(id);
    if (change == "added") addedAt[id] = index;
  }
  size_t lost = 0, twice = 0;
  for (uint64_t id : accepted) {
    if (terminal[id] == 0) ++lost;
    if (terminal[id] > 1) ++twice;
  }
  // Stack: each client's stacked notifications start in the order it sent them. Key: the same
  // for each key. Replace: nothing queued before a replace starts after it was queued.
  std::map<uint64_t, const Sent*> byId;
  for (const auto& list : sent)
    for (const auto& s : list) byId[s.id] = &s;
  size_t orderFaults = 0;
  std::map<std::string, uint64_t> lastStarted;
  for (uint64_t id : startedOrder) {
    const Sent* s = byId[id];
    if (s == nullptr) continue;
    const std::string lane =
        s->policy == "key" ? "key " + s->key : "client " + std::to_string(s->client);
    if (lastStarted[lane] > id) ++orderFaults;
    lastStarted[lane] = id;
  }
  size_t replaceFaults = 0;
  {
    size_t i = 0;
    uint64_t highestReplace = 0;
    for (const auto& e : events) {
      ++i;
      if (e.value("event", "") != "queue") continue;
      const uint64_t id = e["id"].get<uint64_t>();
      const Sent* s = byId.count(id) ? byId[id] : nullptr;
      if (e["change"] == "added" && s != nullptr && s->policy == "replace")
        highestReplace = std::max(highestReplace, id);
      if (e["change"] == "started" && id < highestReplace && s != nullptr && s->policy != "key")
        ++replaceFaults;
    }
  }
  // Gaps between frames at the board from the first notification frame to the drain.
  const auto frames = Frames(board.Reports(), burstReports);
  std::vector<double> gaps;
  for (size_t i = 1; i < frames.size() && frames[i].at <= drained; ++i) {
    gaps.push_back(Ms(frames[i].at - frames[i - 1].at));
  }
  std::printf(
      "\nburst: %d clients x %d notifications (%s)\n", kClients, kEach,
      replaces
          ? "50% stack, 40% key on 3 keys a client, 10% replace; stable, 21 steps of 5 ms"
          : "50% stack, 50% key on 3 keys a client; one character scrolled left at 1 ms a step");
  std::printf("  accepted %zu, refused %d, sent in %.0f ms, all accounted for after %.0f ms\n",
              accepted.size(), refused.load(), sendMs, drainMs);
  std::printf(
      "  shown %zu; lost %zu; ended twice %zu; order faults %zu; shown after a later replace %zu\n",
      startedOrder.size(), lost, twice, orderFaults, replaceFaults);
  std::printf(
      "  frames at the board until then %zu; gap between frames p50 %.2f ms, p99 %.2f ms, max %.2f "
      "ms\n",
      gaps.size() + 1, Percentile(gaps, .5), Percentile(gaps, .99), Percentile(gaps, 1));

  return lost == 0 && orderFaults == 0 && replaceFaults == 0;
}

}  // namespace

int main() {
  Program p;
  char pattern[] = "/tmp/vellumor-control-bench-XXXXXX";
  p.root = mkdtemp(pattern);
  p.folder = p.root / "Vellumor";
  p.runtime = p.root / "runtime";
  fs::copy(VELLUMOR_PROGRAM_DIR, p.folder, fs::copy_options::recursive);
  fs::create_directories(p.runtime);
  fs::permissions(p.runtime, fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directories(p.root / "home");
  // Step 8 at 1 ms, so that 10,000 notifications can be played through in a minute or two.
  Edit(p.folder / "LED.ini", "RollSpeed8=100", "RollSpeed8=1");
  fs::create_directories(p.root / "board");
  vellumor::testing::SimulatedBoard board((p.root / "board").string(), "board.sock");
  p.env = {"HOME=" + (p.root / "home").string(),
           "XDG_RUNTIME_DIR=" + p.runtime.string(),
           "XDG_CONFIG_HOME=" + (p.root / "home/.config").string(),
           "QT_QPA_PLATFORM=offscreen",
           "VELLUMOR_HID_SOCKETS=" + board.Folder(),
           "PATH=/usr/bin:/bin"};
  p.pid = Spawn({(p.folder / "Vellumor").string(), "minimize"}, p.env);
  const std::string socket = (p.runtime / "vellumor" / "control.sock").string();
  const std::string ctl = (p.folder / "vellumorctl").string();

  const auto deadline = Clock::now() + 30s;
  while (Frames(board.Reports()).size() < 5 && Clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  if (Frames(board.Reports()).size() < 5) {
    std::fprintf(stderr, "the program did not start playing\n");
    kill(-p.pid, SIGKILL);
    return 1;
  }

  // 1. Latency.
  const int kRuns = 60;
  std::vector<double> floor, idle, playing;
  for (int i = 0; i < kRuns; ++i) {
    const auto t0 = Clock::now();
    Run({ctl, "status"}, p.env);
    floor.push_back(Ms(Clock::now() - t0));
  }
  Run({ctl, "stop"}, p.env);
  std::this_thread::sleep_for(500ms);
  std::vector<uint8_t> reference;
  const auto firstFrameAfter = [&](size_t reportsBefore, const std::vector<uint8_t>* equal) {
    const auto until = Clock::now() + 10s;
    while (Clock::now() < until) {
      for (const auto& f : Frames(board.Reports(), reportsBefore)) {
        if (equal == nullptr || f.data == *equal) return f;
      }
      std::this_thread::sleep_for(200us);
    }
    return BoardFrame{};
  };
  for (int i = 0; i < kRuns; ++i) {
    const size_t before = board.ReportCount();
    const auto t0 = Clock::now();
    const pid_t c = Spawn({ctl, "notify", "@@@", "--effect", "stable", "--speed", "8", "--key",
                           "bench", "--repeat", "100"},
                          p.env);
    const BoardFrame f = firstFrameAfter(before, nullptr);
    idle.push_back(Ms(f.at - t0));
    if (reference.empty()) reference = f.data;
    waitpid(c, nullptr, 0);
    Run({ctl, "dismiss", "--all"}, p.env);
    std::this_thread::sleep_for(30ms);
  }
  Run({ctl, "play"}, p.env);
  std::this_thread::sleep_for(1s);
  for (int i = 0; i < kRuns; ++i) {
    const size_t before = board.ReportCount();
    const auto t0 = Clock::now();
    const pid_t c = Spawn({ctl, "notify", "@@@", "--effect", "stable", "--speed", "8", "--key",
                           "bench", "--repeat", "100"},
                          p.env);
    const BoardFrame f = firstFrameAfter(before, &reference);
    playing.push_back(Ms(f.at - t0));
    waitpid(c, nullptr, 0);
    Run({ctl, "dismiss", "--all"}, p.env);
    std::this_thread::sleep_for(250ms);  // the message plays again
  }
  std::printf("latency, %d runs each (ms)             p50      p95      max\n", kRuns);
  std::printf("  vellumorctl status (floor)       %7.2f  %7.2f  %7.2f\n", Percentile(floor, .5),
              Percentile(floor, .95), Percentile(floor, 1));
  std::printf("  notify -> first frame, idle      %7.2f  %7.2f  %7.2f\n", Percentile(idle, .5),
              Percentile(idle, .95), Percentile(idle, 1));
  std::printf("  notify -> first frame, playing   %7.2f  %7.2f  %7.2f\n", Percentile(playing, .5),
              Percentile(playing, .95), Percentile(playing, 1));

  // 2. The bursts.
  const bool mixed = Burst(socket, board, 10, 1000, true, false);
  const bool ordered = Burst(socket, board, 10, 200, false, true);

  kill(-p.pid, SIGTERM);
  waitpid(p.pid, nullptr, 0);
  std::error_code ignored;
  fs::remove_all(p.root, ignored);
  return mixed && ordered ? 0 : 1;
}
