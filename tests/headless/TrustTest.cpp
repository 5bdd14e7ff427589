// The headless program against what other users and hostile clients put in its way: a runtime
// folder another user made first, request lines that nest without end or never end, and files
// in vellumor.conf that are not files.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>

#include "HeadlessFixture.h"
#include "platform/ControlSocket.h"
#include "support/MqttTestSupport.h"

namespace vellumor::headless {
namespace {

constexpr uid_t kOtherUser = 65534;

// A process of another user listening on `path`, answering every connection with a forged
// "ok" status. Only system calls after the fork: the test runs threads.
class Squatter {
 public:
  explicit Squatter(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      if (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) _exit(3);
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          listen(fd, 16) != 0)
        _exit(4);
      (void)!write(ready[1], "1", 1);
      const char forged[] =
          "{\"ok\":true,\"request_id\":null,\"version\":1,\"connected\":true,\"playing\":true,"
          "\"forged\":true}\n";
      for (;;) {
        const int client = accept(fd, nullptr, nullptr);
        if (client < 0) continue;
        char request[4096];
        (void)!read(client, request, sizeof request);
        (void)!send(client, forged, sizeof forged - 1, MSG_NOSIGNAL);
        close(client);
      }
    }
    close(ready[1]);
    char answer = 0;
    listening_ = read(ready[0], &answer, 1) == 1;
    close(ready[0]);
  }
  ~Squatter() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Listening() const { return listening_; }

 private:
  pid_t pid_ = -1;
  bool listening_ = false;
};

class TrustTest : public HeadlessTest {
 protected:
  // The fixture's environment without XDG_RUNTIME_DIR, and with a /tmp of the test's own.
  std::vector<std::string> WithoutRuntimeFolder() const {
    std::vector<std::string> env;
    for (const auto& entry : Environment()) {
      if (entry.rfind("XDG_RUNTIME_DIR=", 0) != 0) env.push_back(entry);
    }
    env.push_back("TMPDIR=" + (root_ / "tmp").string());
    return env;
  }

  ChildProcess& StartWith(const std::vector<std::string>& environment) {
    const size_t index = programs_.size();
    programs_.push_back(std::make_unique<ChildProcess>());
    auto& program = *programs_.back();
    EXPECT_TRUE(program.Start({(program_ / "Vellumor").string(), "--headless"}, environment, {},
                              LogPath(index).string()))
        << program.Error();
    return program;
  }

  // vellumorctl with its standard error in the output, in `environment`.
  e2e::CommandResult Ctl(const std::vector<std::string>& environment,
                         const std::vector<std::string>& words) const {
    return e2e::RunCtl(program_.string(), words, environment, e2e::CtlOptions().WithErrors());
  }
};

TEST_F(TrustTest, AnotherUsersRuntimeFolderIsNeitherTrustedNorInTheWay) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // Another user was first to make the folder this user's program would take in /tmp.
  const fs::path tmp = root_ / "tmp";
  fs::create_directories(tmp);
  chmod(root_.c_str(), 0711);
  chmod(tmp.c_str(), 01777);
  const fs::path squatted = tmp / ("vellumor-" + std::to_string(geteuid()));
  fs::create_directories(squatted);
  ASSERT_EQ(chown(squatted.c_str(), kOtherUser, kOtherUser), 0);
  chmod(squatted.c_str(), 0755);
  Squatter squatter((squatted / "control.sock").string());
  ASSERT_TRUE(squatter.Listening());
  const auto env = WithoutRuntimeFolder();

  // The client tells nothing to the squatter and believes none of its answers, whether it finds
  // the squatter's socket itself or is sent there.
  auto ctl = Ctl(env, {"--json", "status"});
  EXPECT_EQ(ctl.exitCode, 3) << ctl.output;
  EXPECT_NE(ctl.output.find("not running"), std::string::npos) << ctl.output;
  const std::string there = (squatted / "control.sock").string();
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--socket", there, "--json", "status"},
        std::vector<std::string>{"--socket", there, "notify", "secret"}}) {
    ctl = Ctl(env, words);
    EXPECT_EQ(ctl.exitCode, 4) << ctl.output;
    EXPECT_EQ(ctl.output.find("forged"), std::string::npos) << ctl.output;
    EXPECT_NE(ctl.output.find("belongs to another user, nobody (uid 65534)"), std::string::npos)
        << ctl.output;
  }

  // The program takes a folder of its own under the home folder and plays.
  WriteFile(program_ / "LED.ini", FastSettings());
  auto& first = StartWith(env);
  ASSERT_TRUE(notify_->WaitFor("READY=1", 1, 30s)) << Log(0);
  EXPECT_TRUE(WaitForRun(Scroll("Welcome to Vellumor!", 5), 60s)) << Log(0);
  const fs::path own = home_ / ".local/state/vellumor/runtime";
  EXPECT_TRUE(fs::exists(own / "control.sock")) << Log(0);
  EXPECT_TRUE(fs::exists(own / "Vellumor.lock")) << Log(0);
  EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);
  ctl = Ctl(env, {"--json", "status"});
  EXPECT_EQ(ctl.exitCode, 0) << ctl.output << Log(0);
  EXPECT_EQ(ctl.output.find("forged"), std::string::npos) << ctl.output;
  EXPECT_NE(ctl.output.find("\"connected\":true"), std::string::npos) << ctl.output;

  // And it still runs only once.
  auto& second = StartWith(env);
  ASSERT_TRUE(second.WaitExit(30s));
  EXPECT_EQ(second.ExitCode(), 1);
  EXPECT_NE(Log(1).find("Vellumor is running!"), std::string::npos) << Log(1);
  EXPECT_TRUE(first.Running());
}

TEST_F(TrustTest, ARequestNestedBeyondReasonIsRefusedWithoutHarmOnASmallStack) {
  WriteFile(program_ / "LED.ini", FastSettings());
  // A stack of 4 MiB for the program and its threads, as on many small boards.
  rlimit saved{};
  getrlimit(RLIMIT_STACK, &saved);
  rlimit small = saved;
  small.rlim_cur = 4u << 20;
  setrlimit(RLIMIT_STACK, &small);
  auto& program = Start();
  setrlimit(RLIMIT_STACK, &saved);
  ASSERT_TRUE(notify_->WaitFor("READY=1", 1, 30s)) << Log();

  const size_t depth = 32748;  // the line stays within 64 KiB
  const std::string bare = std::string(depth, '[') + std::string(depth, ']');
  const size_t inner = depth - 20;
  const std::string asId = R"({"command":"status","request_id":)" + std::string(inner, '[') +
                           std::string(inner, ']') + "}";
  for (const std::string* line : {&bare, &asId}) {
    ControlConnection connection;
    std::string error, reply;
    ASSERT_TRUE(connection.Connect((runtime_ / "vellumor/control.sock").string(), error)) << error;
    ASSERT_TRUE(connection.SendLine(*line, 10000));
    ASSERT_TRUE(connection.ReadLine(reply, 10000)) << Log();
    EXPECT_NE(reply.find("\"bad_json\""), std::string::npos) << reply.substr(0, 300);
    EXPECT_NE(reply.find("levels deep"), std::string::npos) << reply.substr(0, 300);
  }
  ASSERT_TRUE(program.Running()) << Log();
  ControlConnection connection;
  std::string error, reply;
  ASSERT_TRUE(connection.Connect((runtime_ / "vellumor/control.sock").string(), error)) << error;
  ASSERT_TRUE(connection.SendLine(R"({"command":"status","request_id":[[[1]]]})", 10000));
  ASSERT_TRUE(connection.ReadLine(reply, 10000));
  EXPECT_NE(reply.find("\"ok\":true"), std::string::npos) << reply;
  EXPECT_NE(reply.find("[[[1]]]"), std::string::npos) << reply;
}

TEST_F(TrustTest, ConnectionsThatNeverFinishALineAreClosedAndAWatchStays) {
  WriteFile(program_ / "LED.ini", FastSettings());
  Start();
  ASSERT_TRUE(notify_->WaitFor("READY=1", 1, 30s)) << Log();
  const std::string path = (runtime_ / "vellumor/control.sock").string();
  ControlConnection watcher;
  std::string error, line;
  ASSERT_TRUE(watcher.Connect(path, error)) << error;
  ASSERT_TRUE(watcher.SendLine(R"({"command":"watch"})", 10000));
  ASSERT_TRUE(watcher.ReadLine(line, 10000));
  EXPECT_NE(line.find("\"ok\":true"), std::string::npos) << line;

  // Every other place is taken by a client that starts a line and never ends it.
  std::vector<std::unique_ptr<ControlConnection>> stuck;
  for (int i = 1; i < ControlServer::kMaxClients; ++i) {
    stuck.push_back(std::make_unique<ControlConnection>());
    ASSERT_TRUE(stuck.back()->Connect(path, error)) << error;
    // Half of a request, without its line break.
    ASSERT_EQ(send(stuck.back()->Fd(), "{\"command\":", 11, MSG_NOSIGNAL), 11);
  }
  // A full program answers busy and closes at once, maybe before the request is written: its
  // line is read whether or not the request went out.
  std::string reply;
  ControlConnection extra;
  ASSERT_TRUE(extra.Connect(path, error)) << error;
  (void)extra.SendLine(R"({"command":"status"})", 10000);
  ASSERT_TRUE(extra.ReadLine(reply, 10000));
  EXPECT_NE(reply.find("\"busy\""), std::string::npos) << reply;

  // A few seconds on, the stuck ones are told and gone, and the program answers again.
  const auto deadline = Clock::now() + 30s;
  for (size_t i = 0; i < stuck.size(); ++i) {
    const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()).count();
    ASSERT_TRUE(stuck[i]->ReadLine(line, static_cast<int>(left > 0 ? left : 0)))
        << "connection " << i + 1 << " of the stuck ones was not told";
    EXPECT_NE(line.find("\"timeout\""), std::string::npos) << i << ": " << line;
  }
  // Each is closed right after its line, so a place may be free a moment after it.
  bool answered = false;
  while (!answered) {
    answered = ControlRequest(path, R"({"command":"status"})", reply, 10000) &&
               reply.find("\"ok\":true") != std::string::npos;
    if (answered || Clock::now() >= deadline) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(answered) << reply;

  // The watch saw all of that through and still gets its events.
  ASSERT_TRUE(ControlRequest(path, R"({"command":"stop"})", reply, 10000));
  bool stopped = false;
  while (!stopped && watcher.ReadLine(line, 10000)) {
    stopped = line.find("\"event\":\"playing\"") != std::string::npos;
  }
  EXPECT_TRUE(stopped) << line;
}

TEST_F(TrustTest, APipeNamedByTheConfigurationNeitherDarkensTheBoardNorHoldsUpSigterm) {
  const fs::path config = home_ / ".config" / "vellumor";
  fs::create_directories(config);
  const fs::path pipe = config / "ca.pem";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  WriteFile(config / "vellumor.conf",
            "[mqtt]\nhost=127.0.0.1\nport=1\ntls=yes\nca_file=" + pipe.string() + "\n");
  WriteFile(program_ / "LED.ini", FastSettings());
  auto& program = Start();
  ASSERT_TRUE(notify_->WaitFor("READY=1", 1, 30s)) << Log();
  EXPECT_TRUE(WaitForRun(Scroll("Welcome to Vellumor!", 5), 60s)) << Log();
  EXPECT_TRUE(WaitForLog("ca_file cannot be used: " + pipe.string() + ": not a regular file", 30s))
      << Log();

  const auto asked = Clock::now();
  ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  ASSERT_TRUE(program.WaitExit(10s)) << Log();
  EXPECT_LT(Clock::now() - asked, 2s);
  EXPECT_EQ(program.ExitCode(), 0) << Log();
}

TEST_F(TrustTest, WithoutMqttNothingIsMadeInTheHomeFolderAndABrokerWrittenLaterIsSeen) {
  WriteFile(program_ / "LED.ini", FastSettings());
  Start();
  ASSERT_TRUE(notify_->WaitFor("READY=1", 1, 30s)) << Log();
  ASSERT_TRUE(WaitForRun(Scroll("Welcome to Vellumor!", 5), 60s)) << Log();
  // The HTTP server, on by default, keeps its token there; MQTT makes nothing.
  std::vector<std::string> made;
  for (const auto& entry : fs::recursive_directory_iterator(home_))
    made.push_back(fs::relative(entry.path(), home_).string());
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, (std::vector<std::string>{".config", ".config/vellumor",
                                            ".config/vellumor/http-token"}))
      << Log();

  testing::MosquittoBroker broker;
  ASSERT_TRUE(broker.Start()) << broker.StartError();
  testing::TestClient client(broker.Port());
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(client.Subscribe("#"));
  WriteFile(home_ / ".config" / "vellumor" / "vellumor.conf",
            "[mqtt]\nhost=127.0.0.1\nport=" + std::to_string(broker.Port()) +
                "\ntopic_prefix=late/board\n");
  EXPECT_EQ(client.WaitFor("late/board/availability", "online").payload, "online")
      << Log() << broker.Log();
}

}  // namespace
}  // namespace vellumor::headless
