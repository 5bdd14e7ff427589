// The fleet run: N programs, each with its own simulated board, program folder and home, on one
// mosquitto broker of the run's own on 127.0.0.1; one publisher sends M notifications to every
// board, one after another, and waits until every board shows each before sending the next.
//
// Measured: whether every board showed every notification (a new picture on the board after the
// notification was published, before the next one), the publish-to-first-frame latency (median,
// p95, max over all boards and notifications), and the CPU the broker and the programs used
// while the notifications ran, besides their idle cost before.
//
// The floors, in the same run. The bare one: a plain subscriber of the bench's own on the same
// broker, subscribed to every program's notify topic, notes when each notification reaches it
// (publish, broker, one libmosquitto client). The one with a board: beside each program a plain
// subscriber (this executable again,
// `--floor-subscriber`, a process of its own) on the same broker takes the same notification on
// a topic of its own and writes a picture made from it to a simulated board of its own, four
// reports as the program writes them: the publish, the broker, one libmosquitto client and the
// board socket, with nothing of the program's in between. The two topics are published in turn,
// the program's first for even notifications and the floor's first for odd ones.
//
//   vellumor_fleet_bench [--instances 20] [--notifications 1000] [--program PATH]
//                        [--window | --arg ARG...] [--broker-nagle] [--no-floor]
// (default: the program folder's Vellumor with --headless; --window runs the window program on
// Qt's offscreen platform instead)
//
// The notifications use the "key" policy (each replaces the one showing at its next step) and the
// stable effect at the highest speed, so a board shows one notification until the next comes.
#include <fcntl.h>
#include <mosquitto.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/BenchSupport.h"
#include "support/MqttTestSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vellumor::bench::CpuSeconds;
using vellumor::bench::Percentile;
using vellumor::testing::MosquittoBroker;
using vellumor::testing::TestClient;

namespace {

// The board side of one simulated HID interface: it says hello, then reads the framed reports
// and notes when the picture changes (a rows report with row byte 6 completes a picture).
struct Board {
  std::string folder;
  int listener = -1;
  int connection = -1;
  std::vector<uint8_t> input;
  std::vector<uint8_t> picture, lastPicture;
  std::mutex mutex;  // guards changes, lastChange
  uint64_t changes = 0;
  Clock::time_point lastChange{};
};

class Boards {
 public:
  explicit Boards(const std::vector<std::unique_ptr<Board>>& boards) : boards_(boards) {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    for (size_t i = 0; i < boards_.size(); ++i) Watch(boards_[i]->listener, i * 2);
    if (pipe2(wake_, O_CLOEXEC) != 0) std::abort();
    Watch(wake_[0], static_cast<uint64_t>(-1));
    thread_ = std::thread([this] { Run(); });
  }
  ~Boards() {
    const char stop = 1;
    if (write(wake_[1], &stop, 1) < 0) std::perror("wake");
    thread_.join();
    close(epoll_);
    close(wake_[0]);
    close(wake_[1]);
  }

 private:
  void Watch(int fd, uint64_t tag) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = tag;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
  }

  void Run() {
    epoll_event events[64];
    uint8_t buffer[65536];
    while (true) {
      const int n = epoll_wait(epoll_, events, 64, -1);
      for (int e = 0; e < n; ++e) {
        const uint64_t tag = events[e].data.u64;
        if (tag == static_cast<uint64_t>(-1)) return;
        Board& board = *boards_[tag / 2];
        if (tag % 2 == 0) {
          const int fd = accept4(board.listener, nullptr, nullptr, SOCK_CLOEXEC);
          if (fd < 0) continue;
          if (board.connection >= 0) {
            epoll_ctl(epoll_, EPOLL_CTL_DEL, board.connection, nullptr);
            close(board.connection);
          }
          board.connection = fd;
          board.input.clear();
          const char hello[] = "HID 1d34 0013 0100\n";
          if (write(fd, hello, sizeof hello - 1) < 0) std::perror("hello");
          Watch(fd, tag + 1);
          continue;
        }
        const ssize_t got = read(board.connection, buffer, sizeof buffer);
        if (got <= 0) {
          epoll_ctl(epoll_, EPOLL_CTL_DEL, board.connection, nullptr);
          close(board.connection);
          board.connection = -1;
          continue;
        }
        const Clock::time_point now = Clock::now();
        board.input.insert(board.input.end(), buffer, buffer + got);
        size_t at = 0;
        while (board.input.size() - at >= 2) {
          const size_t length = board.input[at] | (board.input[at + 1] << 8);
          if (board.input.size() - at - 2 < length) break;
          const uint8_t* report = &board.input[at + 2];
          at += 2 + length;
          if (length != 9 || report[1] == 0xFF) continue;  // probes carry no picture
          board.picture.insert(board.picture.end(), report + 2, report + 9);
          if (report[2] != 6) continue;
          if (board.picture != board.lastPicture) {
            std::lock_guard<std::mutex> lock(board.mutex);
            ++board.changes;
            board.lastChange = now;
            board.lastPicture = board.picture;
          }
          board.picture.clear();
        }
        board.input.erase(board.input.begin(), board.input.begin() + static_cast<long>(at));
      }
    }
  }

  const std::vector<std::unique_ptr<Board>>& boards_;
  int epoll_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

// The floor's subscriber: connects to its board, subscribes to `topic` and answers every message
// with a picture drawn from the payload (four rows reports, framed as the simulated board reads
// them), announcing itself on `availability` once subscribed. Runs until it is killed.
int FloorSubscriber(int port, const std::string& topic, const std::string& availability,
                    const std::string& boardSocket) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, boardSocket.c_str(), boardSocket.size() + 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 1;
  for (char c = 0; c != '\n';) {  // the board's hello line
    if (read(fd, &c, 1) != 1) return 1;
  }
  struct State {
    int fd;
    std::string topic, availability;
  } state{fd, topic, availability};
  mosquitto_lib_init();
  mosquitto* mosq = mosquitto_new(nullptr, true, &state);
  mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  mosquitto_int_option(mosq, MOSQ_OPT_TCP_NODELAY, 1);
  mosquitto_connect_v5_callback_set(
      mosq, [](mosquitto* m, void* self, int, int, const mosquitto_property*) {
        auto* st = static_cast<State*>(self);
        mosquitto_subscribe(m, nullptr, st->topic.c_str(), 1);
      });
  mosquitto_subscribe_v5_callback_set(
      mosq, [](mosquitto* m, void* self, int, int, const int*, const mosquitto_property*) {
        auto* st = static_cast<State*>(self);
        mosquitto_publish(m, nullptr, st->availability.c_str(), 6, "online", 1, true);
      });
  mosquitto_message_v5_callback_set(
      mosq,
      [](mosquitto*, void* self, const mosquitto_message* message, const mosquitto_property*) {
        auto* st = static_cast<State*>(self);
        uint64_t hash = 1469598103934665603ull;  // FNV-1a of the payload
        const auto* bytes = static_cast<const uint8_t*>(message->payload);
        for (int i = 0; i < message->payloadlen; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
        for (uint8_t row = 0; row <= 6; row += 2) {
          uint8_t framed[11] = {9, 0, 0, 2, row};
          for (int i = 0; i < 6; ++i) framed[5 + i] = static_cast<uint8_t>(hash >> (8 * i + row));
          if (write(st->fd, framed, sizeof framed) != sizeof framed) std::_Exit(1);
        }
      });
  if (mosquitto_connect(mosq, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) return 1;
  mosquitto_loop_forever(mosq, -1, 1);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "--floor-subscriber") == 0)
    return FloorSubscriber(std::atoi(argv[2]), argv[3], argv[4], argv[5]);
  int instances = 20;
  int notifications = 1000;
  std::string program = std::string(VELLUMOR_PROGRAM_DIR) + "/Vellumor";
  std::vector<std::string> extra;
  bool window = false;  // the window program, offscreen, instead of the headless one
  bool nagle = false;   // the broker as mosquitto ships, without set_tcp_nodelay
  bool floor = true;    // a plain subscriber beside each program
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--instances" && i + 1 < argc)
      instances = std::atoi(argv[++i]);
    else if (a == "--notifications" && i + 1 < argc)
      notifications = std::atoi(argv[++i]);
    else if (a == "--program" && i + 1 < argc)
      program = argv[++i];
    else if (a == "--arg" && i + 1 < argc)
      extra.push_back(argv[++i]);
    else if (a == "--window")
      window = true;
    else if (a == "--broker-nagle")
      nagle = true;
    else if (a == "--no-floor")
      floor = false;
    else {
      std::fprintf(stderr,
                   "usage: %s [--instances N] [--notifications M] [--program PATH] [--window | "
                   "--arg ARG...] [--broker-nagle] [--no-floor]\n",
                   argv[0]);
      return 2;
    }
  }
  if (extra.empty() && !window) extra.push_back("--headless");
  signal(SIGPIPE, SIG_IGN);

  MosquittoBroker broker;
  if (nagle) broker.KeepNagle();
  if (!broker.Start()) {
    std::fprintf(stderr, "broker: %s\n", broker.StartError().c_str());
    return 1;
  }

  char pattern[] = "/tmp/vellumor-fleet-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path root = pattern;
  const fs::path built = fs::path(program).parent_path();

  std::vector<std::unique_ptr<Board>> boards;
  std::vector<pid_t> pids;
  auto makeBoard = [&](const fs::path& folder) {
    fs::create_directories(folder);
    auto board = std::make_unique<Board>();
    board->folder = folder.string();
    board->listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = board->folder + "/board.sock";
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (bind(board->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(board->listener, 4) != 0) {
      std::perror("board socket");
      return false;
    }
    boards.push_back(std::move(board));
    return true;
  };
  for (int i = 0; i < instances; ++i) {
    const fs::path dir = root / ("board" + std::to_string(i));
    fs::create_directories(dir / "home/.config/vellumor");
    fs::create_directories(dir / "runtime");
    fs::permissions(dir / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    fs::copy(built, dir / "Vellumor", fs::copy_options::recursive);
    std::ofstream(dir / "home/.config/vellumor/vellumor.conf")
        << "[mqtt]\nhost=127.0.0.1\nport=" << broker.Port() << "\ntopic_prefix=fleet/" << i
        << "\ndiscovery=no\n";
    if (!makeBoard(dir / "hid")) return 1;
  }
  // The floor's boards follow the programs' in `boards`: board instances + i is floor i's.
  const int floors = floor ? instances : 0;
  for (int i = 0; i < floors; ++i) {
    if (!makeBoard(root / ("floor" + std::to_string(i)))) return 1;
  }
  Boards listening(boards);

  for (int i = 0; i < instances; ++i) {
    const fs::path dir = root / ("board" + std::to_string(i));
    const pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      const std::string home = (dir / "home").string();
      setenv("HOME", home.c_str(), 1);
      setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
      setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
      setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
      setenv("VELLUMOR_HID_SOCKETS", boards[i]->folder.c_str(), 1);
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      const std::string log = (dir / "program.log").string();
      if (FILE* out = std::fopen(log.c_str(), "w")) {
        dup2(fileno(out), 1);
        dup2(fileno(out), 2);
      }
      const std::string exe = (dir / "Vellumor" / fs::path(program).filename()).string();
      std::vector<char*> args = {const_cast<char*>(exe.c_str())};
      for (auto& a : extra) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(exe.c_str(), args.data());
      _exit(127);
    }
    pids.push_back(pid);
  }
  std::vector<pid_t> floorPids;
  for (int i = 0; i < floors; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      const std::string n = std::to_string(i), port = std::to_string(broker.Port());
      const std::string topic = "floor/" + n + "/cmd/notify",
                        online = "floor/" + n + "/availability";
      const std::string socketPath = boards[instances + i]->folder + "/board.sock";
      execl("/proc/self/exe", "vellumor_fleet_bench", "--floor-subscriber", port.c_str(),
            topic.c_str(), online.c_str(), socketPath.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    floorPids.push_back(pid);
  }

  TestClient publisher(broker.Port(), "fleet-publisher");
  TestClient plain(broker.Port(), "fleet-plain-subscriber");
  if (!plain.Connect() || !plain.Subscribe("fleet/+/cmd/notify")) return 1;
  if (!publisher.Connect() || !publisher.Subscribe("fleet/+/availability") ||
      !publisher.Subscribe("floor/+/availability"))
    return 1;
  const bool online = publisher.WaitUntil(
      [&](const std::vector<TestClient::Message>& all) {
        std::vector<bool> seen(instances + floors);
        int count = 0;
        for (const auto& m : all) {
          const bool ofFloor = m.topic.rfind("floor/", 0) == 0;
          const int i = std::atoi(m.topic.c_str() + 6) + (ofFloor ? instances : 0);
          if (m.payload == "online" && i >= 0 && i < instances + floors && !seen[i])
            seen[i] = true, ++count;
        }
        return count == instances + floors;
      },
      std::chrono::milliseconds(60000));
  if (!online) {
    std::fprintf(stderr, "not every program came online; see %s/board*/program.log\n",
                 root.c_str());
    return 1;
  }

  // Each board's latency counts from the publish of its own topic.
  const int all = instances + floors;
  std::vector<Clock::time_point> sentAt(all);
  // The publish times of the programs' topics, per notification (the first, the settling one,
  // included), for the plain subscriber's receipts.
  std::vector<std::vector<Clock::time_point>> publishedAt;
  auto publishAll = [&](const std::string& text, bool floorFirst) {
    const std::string payload = "{\"text\":\"" + text +
                                "\",\"effect\":\"stable\",\"speed\":8,"
                                "\"policy\":\"key\",\"key\":\"fleet\",\"duration\":3600}";
    auto publish = [&](int board) {
      const bool ofFloor = board >= instances;
      const int n = ofFloor ? board - instances : board;
      sentAt[board] = Clock::now();
      publisher.Publish((ofFloor ? "floor/" : "fleet/") + std::to_string(n) + "/cmd/notify",
                        payload);
    };
    for (int i = 0; i < instances; ++i) {
      if (floorFirst && i < floors) publish(instances + i);
      publish(i);
      if (!floorFirst && i < floors) publish(instances + i);
    }
    publishedAt.emplace_back(sentAt.begin(), sentAt.begin() + instances);
  };
  // A first notification stops every board's message loop; the run starts from still pictures.
  publishAll("...", false);
  std::this_thread::sleep_for(3s);

  auto cpuOf = [&](const std::vector<pid_t>& which) {
    double sum = 0;
    for (pid_t p : which) sum += CpuSeconds(p);
    return sum;
  };
  uint64_t idleChanges = 0;
  for (auto& b : boards) {
    std::lock_guard<std::mutex> lock(b->mutex);
    idleChanges -= b->changes;
  }
  const double idleStartPrograms = cpuOf(pids), idleStartBroker = CpuSeconds(broker.Pid());
  const auto idleStart = Clock::now();
  std::this_thread::sleep_for(5s);
  const double idleSeconds = std::chrono::duration<double>(Clock::now() - idleStart).count();
  const double idlePrograms = (cpuOf(pids) - idleStartPrograms) / idleSeconds;
  const double idleBroker = (CpuSeconds(broker.Pid()) - idleStartBroker) / idleSeconds;
  for (auto& b : boards) {
    std::lock_guard<std::mutex> lock(b->mutex);
    idleChanges += b->changes;
  }
  if (idleChanges != 0) {
    std::fprintf(stderr,
                 "the boards' pictures changed %" PRIu64
                 " times while nothing was sent: "
                 "the notification does not hold still, so the figures would be wrong\n",
                 idleChanges);
    return 4;
  }

  std::vector<double> latencies, floorLatencies;
  int missed = 0, floorMissed = 0;
  const double runStartPrograms = cpuOf(pids), runStartBroker = CpuSeconds(broker.Pid());
  const auto runStart = Clock::now();
  for (int k = 0; k < notifications; ++k) {
    std::vector<uint64_t> before(all);
    for (int i = 0; i < all; ++i) {
      std::lock_guard<std::mutex> lock(boards[i]->mutex);
      before[i] = boards[i]->changes;
    }
    char text[8];
    std::snprintf(text, sizeof text, "%03d", k % 1000);
    const auto sent = Clock::now();
    publishAll(text, k % 2 == 1);
    std::vector<bool> shown(all, false);
    int waiting = all;
    const auto deadline = sent + 3s;
    while (waiting > 0 && Clock::now() < deadline) {
      for (int i = 0; i < all; ++i) {
        if (shown[i]) continue;
        std::lock_guard<std::mutex> lock(boards[i]->mutex);
        if (boards[i]->changes > before[i]) {
          shown[i] = true;
          --waiting;
          (i < instances ? latencies : floorLatencies)
              .push_back(
                  std::chrono::duration<double, std::milli>(boards[i]->lastChange - sentAt[i])
                      .count());
        }
      }
      std::this_thread::sleep_for(200us);
    }
    for (int i = 0; i < all; ++i) {
      if (!shown[i]) ++(i < instances ? missed : floorMissed);
    }
    // Let the new picture settle, so the next change is the next notification's.
    std::this_thread::sleep_for(5ms);
  }
  // The plain subscriber's receipts: the n-th message on program i's topic is notification n.
  std::vector<double> plainLatencies;
  {
    std::vector<size_t> seen(instances, 0);
    for (const auto& m : plain.Messages()) {
      const int i = std::atoi(m.topic.c_str() + 6);
      if (i < 0 || i >= instances) continue;
      const size_t n = seen[i]++;
      if (n == 0 || n >= publishedAt.size()) continue;  // the settling notification
      plainLatencies.push_back(
          std::chrono::duration<double, std::milli>(m.at - publishedAt[n][i]).count());
    }
  }
  const double runSeconds = std::chrono::duration<double>(Clock::now() - runStart).count();
  const double runPrograms = (cpuOf(pids) - runStartPrograms) / runSeconds;
  const double runBroker = (CpuSeconds(broker.Pid()) - runStartBroker) / runSeconds;

  std::printf("fleet: %d programs (%s", instances, program.c_str());
  for (auto& a : extra) std::printf(" %s", a.c_str());
  std::printf("), %d notifications each, one broker%s\n", notifications,
              nagle ? " with Nagle's algorithm (mosquitto's default)" : " with set_tcp_nodelay");
  std::printf("shown: %zu of %d (missed %d)\n", latencies.size(), instances * notifications,
              missed);
  std::printf("publish-to-first-frame latency ms: median %.2f, p95 %.2f, max %.1f\n",
              Percentile(latencies, 0.5), Percentile(latencies, 0.95), Percentile(latencies, 1.0));
  std::printf("floor, the plain subscriber's receipt: %zu of %d; median %.2f, p95 %.2f, max %.1f\n",
              plainLatencies.size(), instances * notifications, Percentile(plainLatencies, 0.5),
              Percentile(plainLatencies, 0.95), Percentile(plainLatencies, 1.0));
  std::printf("against it: median %.2f, p95 %.2f\n",
              Percentile(latencies, 0.5) / Percentile(plainLatencies, 0.5),
              Percentile(latencies, 0.95) / Percentile(plainLatencies, 0.95));
  if (floors > 0) {
    std::printf(
        "floor, a plain subscriber beside each: shown %zu of %d (missed %d); median %.2f, p95 "
        "%.2f, "
        "max %.1f\n",
        floorLatencies.size(), floors * notifications, floorMissed, Percentile(floorLatencies, 0.5),
        Percentile(floorLatencies, 0.95), Percentile(floorLatencies, 1.0));
    std::printf("against the floor: median %.2f, p95 %.2f\n",
                Percentile(latencies, 0.5) / Percentile(floorLatencies, 0.5),
                Percentile(latencies, 0.95) / Percentile(floorLatencies, 0.95));
  }
  std::printf("run: %.1f s; CPU (%% of one core): programs %.1f (%.2f each), broker %.1f\n",
              runSeconds, runPrograms * 100, runPrograms * 100 / instances, runBroker * 100);
  std::printf("idle before: CPU programs %.2f (%.3f each), broker %.2f\n", idlePrograms * 100,
              idlePrograms * 100 / instances, idleBroker * 100);

  for (pid_t p : floorPids) {
    kill(-p, SIGKILL);
    waitpid(p, nullptr, 0);
  }
  for (pid_t p : pids) kill(-p, SIGTERM);
  for (pid_t p : pids) {
    int status = 0;
    for (int t = 0; t < 500 && waitpid(p, &status, WNOHANG) == 0; ++t)
      std::this_thread::sleep_for(10ms);
    kill(-p, SIGKILL);
    waitpid(p, &status, WNOHANG);
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return missed == 0 ? 0 : 3;
}
