#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/ControlSocket.h"
#include "support/ConnectAsOtherUser.h"
#include "support/TempProgramFolder.h"

namespace vellumor {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A server that answers every line with "echo:" and the line, and counts the long ones.
struct EchoServer {
  testing::TempProgramFolder temp;
  std::string path = (temp.Path() / "run" / "control.sock").string();
  std::atomic<int> tooLong{0};
  std::atomic<int> closed{0};
  std::unique_ptr<ControlServer> server;

  EchoServer() {
    ControlServer::Handlers h;
    h.line = [this](int client, std::string line) { server->Send(client, "echo:" + line, false); };
    h.tooLong = [this](int client) {
      ++tooLong;
      server->Send(client, "too long", false);
    };
    h.closed = [this](int) { ++closed; };
    server = std::make_unique<ControlServer>(std::move(h));
    std::string error;
    EXPECT_TRUE(server->Start(path, error)) << error;
  }
};

std::string Ask(ControlConnection& c, const std::string& line) {
  std::string reply;
  if (!c.SendLine(line, 5000) || !c.ReadLine(reply, 5000)) return "(no reply)";
  return reply;
}

TEST(ControlSocket, TheFolderAndTheSocketAreTheUsersOwn) {
  EchoServer echo;
  struct stat st {};
  ASSERT_EQ(stat((echo.temp.Path() / "run").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(lstat(echo.path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A folder in the way is refused, never repaired: a link, one open to others, a file.
  testing::TempProgramFolder other;
  fs::create_directory(other / "open");
  chmod((other / "open").c_str(), 0755);
  fs::create_directory_symlink(other / "open", other / "link");
  other.Write("file", "x");
  for (const char* name : {"open", "link", "file"}) {
    std::string error;
    EXPECT_FALSE(PreparePrivateFolder((other / name).string(), error)) << name;
    EXPECT_FALSE(error.empty());
  }
  std::string error;
  EXPECT_TRUE(PreparePrivateFolder((other / "new").string(), error)) << error;

  // Something else at the socket's path is left alone.
  other.Write("private/control.sock", "not a socket");
  chmod((other / "private").c_str(), 0700);
  ControlServer second(ControlServer::Handlers{});
  EXPECT_FALSE(second.Start((other / "private" / "control.sock").string(), error));
  EXPECT_EQ(other.Read("private/control.sock"), "not a socket");
}

TEST(ControlSocket, ALineTooLongIsAnsweredAndTheConnectionStaysUsable) {
  EchoServer echo;
  ControlConnection c;
  std::string error;
  ASSERT_TRUE(c.Connect(echo.path, error)) << error;
  EXPECT_EQ(Ask(c, "first"), "echo:first");
  const std::string huge(ControlServer::kMaxLineBytes + 10, 'x');
  EXPECT_TRUE(Ask(c, huge) == "too long");
  ASSERT_TRUE(c.SendLine(huge.substr(0, 1000), 5000));  // a long line that arrives in pieces
  ASSERT_TRUE(c.SendLine(huge, 5000));
  std::string piece;
  ASSERT_TRUE(c.ReadLine(piece, 5000));
  EXPECT_EQ(piece.size(), 1005u);
  EXPECT_TRUE(c.ReadLine(piece, 5000) && piece == "too long");
  EXPECT_EQ(Ask(c, "after"), "echo:after");
  // Several lines in one write, a CR LF ending, and blank lines that are skipped.
  ASSERT_TRUE(c.SendLine("a\nb\r\n\n  \nc", 5000));
  std::string line;
  for (const char* expected : {"echo:a", "echo:b", "echo:c"}) {
    ASSERT_TRUE(c.ReadLine(line, 5000));
    EXPECT_EQ(line, expected);
  }
  EXPECT_EQ(echo.tooLong, 2);
}

TEST(ControlSocket, AClientThatNeverReadsStallsNoOneAndLosesItsEventsOrItsConnection) {
  EchoServer echo;
  ControlConnection idle, busy;
  std::string error;
  ASSERT_TRUE(idle.Connect(echo.path, error));
  ASSERT_TRUE(busy.Connect(echo.path, error));
  ASSERT_EQ(Ask(idle, "hello"), "echo:hello");  // the server knows it now
  // Far more events than its output may hold: they are dropped, nothing waits for it.
  const std::string event(1000, 'e');
  for (int i = 0; i < 3000; ++i) {
    for (int id = 1; id <= 2; ++id) echo.server->Send(id, event, true);
  }
  EXPECT_GT(echo.server->DroppedEvents(), 0u);
  const auto start = std::chrono::steady_clock::now();
  // The other client's events arrived (it reads) and its requests are answered.
  ASSERT_TRUE(busy.SendLine("still here", 5000));
  std::string line;
  int events = 0;
  while (busy.ReadLine(line, 5000) && line != "echo:still here") ++events;
  EXPECT_TRUE(line == "echo:still here") << "its request is answered behind its events";
  EXPECT_GT(events, 100);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);

  // Replies it never reads past the limit close it.
  const std::string big(100000, 'r');
  for (int i = 0; i < 40; ++i) echo.server->Send(1, big, false);
  for (int i = 0; i < 2000 && echo.closed == 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(echo.closed, 1);
  EXPECT_EQ(echo.server->ClientCount(), 1);
}

TEST(ControlSocket, AHundredClientsAtOnceAreAllAnswered) {
  EchoServer echo;
  std::vector<std::unique_ptr<ControlConnection>> clients;
  for (int i = 0; i < 100; ++i) {
    clients.push_back(std::make_unique<ControlConnection>());
    std::string error;
    ASSERT_TRUE(clients.back()->Connect(echo.path, error)) << i << ": " << error;
  }
  for (int i = 0; i < 100; ++i)
    ASSERT_TRUE(clients[static_cast<size_t>(i)]->SendLine("n" + std::to_string(i), 5000));
  for (int i = 0; i < 100; ++i) {
    std::string line;
    ASSERT_TRUE(clients[static_cast<size_t>(i)]->ReadLine(line, 5000)) << i;
    EXPECT_EQ(line, "echo:n" + std::to_string(i));
  }
  EXPECT_EQ(echo.server->ClientCount(), 100);
  clients.clear();
  for (int i = 0; i < 2000 && echo.server->ClientCount() > 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(echo.closed, 100);
}

TEST(ControlSocket, APeerOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start a child as another user";
  EchoServer echo;
  EXPECT_EQ(testing::ConnectAsOtherUser(echo.path), 2)
      << "the folder and the socket keep other users out";
  // Even where the permissions would let it in, the peer's user is checked.
  chmod(echo.temp.Str().c_str(), 0755);
  chmod((echo.temp.Path() / "run").c_str(), 0777);
  chmod(echo.path.c_str(), 0666);
  EXPECT_EQ(testing::ConnectAsOtherUser(echo.path), 0);
  ControlConnection own;
  std::string error;
  ASSERT_TRUE(own.Connect(echo.path, error));
  EXPECT_EQ(Ask(own, "mine"), "echo:mine");
}

TEST(ControlSocket, AGroupSharedSocketServesItsMembersAndRootAndRefusesOthers) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start a child as another user";
  // The group of a system account: "daemon" (gid 1) on Debian; any group nobody is a member of.
  const gid_t group = 1;
  const ::group* entry = getgrgid(group);
  ASSERT_NE(entry, nullptr);
  setenv("VELLUMOR_CONTROL_GROUP", entry->gr_name, 1);
  EchoServer echo;
  unsetenv("VELLUMOR_CONTROL_GROUP");
  chmod(echo.temp.Str().c_str(), 0755);
  struct stat st {};
  ASSERT_EQ(stat((echo.temp.Path() / "run").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  EXPECT_EQ(st.st_gid, group);
  ASSERT_EQ(lstat(echo.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  EXPECT_EQ(st.st_gid, group);

  EXPECT_EQ(testing::ConnectAsOtherUser(echo.path, 65534, 65534, group), 1)
      << "a member by a supplementary group (usermod -aG)";
  EXPECT_EQ(testing::ConnectAsOtherUser(echo.path, 65534, group), 1) << "by its primary group";
  EXPECT_EQ(testing::ConnectAsOtherUser(echo.path, 0, 0), 1) << "root";
  EXPECT_EQ(testing::ConnectAsOtherUser(echo.path, 65534, 65534), 2) << "no member";
  chmod(echo.path.c_str(), 0666);
  EXPECT_EQ(testing::ConnectAsOtherUser(echo.path, 65534, 65534), 2) << "the folder keeps it out";
  chmod((echo.temp.Path() / "run").c_str(), 0755);
  EXPECT_EQ(testing::ConnectAsOtherUser(echo.path, 65534, 65534), 0) << "and the peer check";

  setenv("VELLUMOR_CONTROL_GROUP", "no-such-group-here", 1);
  ControlServer other({});
  std::string error;
  EXPECT_FALSE(other.Start((echo.temp.Path() / "other" / "control.sock").string(), error));
  EXPECT_NE(error.find("no-such-group-here"), std::string::npos) << error;
  unsetenv("VELLUMOR_CONTROL_GROUP");
}

TEST(ControlSocket, ThePathFollowsTheRuntimeFolderOrFallsBackToAFolderOfTheUsersOwn) {
  testing::TempProgramFolder temp;
  const std::string uid = std::to_string(geteuid());
  unsetenv("VELLUMOR_CONTROL_SOCKET");
  setenv("XDG_RUNTIME_DIR", temp.Str().c_str(), 1);
  EXPECT_EQ(ControlSocketPath(), temp.Str() + "/vellumor/control.sock");
  setenv("XDG_RUNTIME_DIR", (temp.Str() + "/gone").c_str(), 1);
  EXPECT_EQ(ControlSocketPath(), "/tmp/vellumor-" + uid + "/control.sock");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(ControlSocketPath(), "/tmp/vellumor-" + uid + "/control.sock");
  setenv("VELLUMOR_CONTROL_SOCKET", "/somewhere/else.sock", 1);
  EXPECT_EQ(ControlSocketPath(), "/somewhere/else.sock");
  unsetenv("VELLUMOR_CONTROL_SOCKET");

  // Whatever is in the place of the folder in the temporary folder sends both sides home,
  // unless it is the user's own private folder.
  const std::string shared = temp.Str() + "/vellumor-" + uid;
  const std::string own = temp.Str() + "/home/.local/state/vellumor/runtime";
  const char* home = std::getenv("HOME");
  const std::string savedHome = home != nullptr ? home : "";
  setenv("TMPDIR", temp.Str().c_str(), 1);
  setenv("HOME", (temp.Str() + "/home").c_str(), 1);
  EXPECT_EQ(PrivateRuntimeFolder(), shared) << "missing: the program makes it";
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"open to others", [&] { mkdir(shared.c_str(), 0755); }},
      {"a file", [&] { close(open(shared.c_str(), O_CREAT | O_WRONLY, 0600)); }},
      {"a link to a private folder",
       [&] {
         mkdir((temp.Str() + "/mine").c_str(), 0700);
         symlink((temp.Str() + "/mine").c_str(), shared.c_str());
       }},
  };
  for (const auto& [name, make] : cases) {
    make();
    EXPECT_EQ(PrivateRuntimeFolder(), own) << name;
    EXPECT_EQ(ControlSocketPath(), own + "/control.sock") << name;
    std::filesystem::remove_all(shared);
  }
  mkdir(shared.c_str(), 0700);
  EXPECT_EQ(PrivateRuntimeFolder(), shared);
  std::string error;
  EXPECT_TRUE(PreparePrivateFolder(own, error)) << error << ": the folders above it are made";
  unsetenv("TMPDIR");
  setenv("HOME", savedHome.c_str(), 1);
}

TEST(ControlSocket, NoProgramIsToldApartFromOtherFailures) {
  testing::TempProgramFolder temp;
  ControlConnection c;
  std::string error;
  EXPECT_FALSE(c.Connect((temp.Path() / "none.sock").string(), error));
  EXPECT_TRUE(c.NoProgram());
  EXPECT_NE(error.find("not running"), std::string::npos) << error;
  std::string reply;
  EXPECT_FALSE(ControlRequest((temp.Path() / "none.sock").string(), "{}", reply, 500));
}

}  // namespace
}  // namespace vellumor
