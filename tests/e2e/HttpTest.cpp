// HTTP in the window program: off unless vellumor.conf enables it (so neither the module nor
// cpp-httplib and the TLS libraries are mapped), and with enabled=yes the same API the headless
// program serves, reaching the board.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>

#include <fstream>

#include "E2eFixtures.h"
#include "support/LoopbackPort.h"

namespace vellumor::e2e {
namespace {

bool Maps(pid_t pid, const std::string& text) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  const std::string maps((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return maps.find(text) != std::string::npos;
}

class HttpWindowTest : public FastBoardTest {};

TEST_F(HttpWindowTest, OffByDefaultAndServingTheApiOnceEnabled) {
  const fs::path folder = Home() / ".config" / "vellumor";
  fs::create_directories(folder);
  {
    ChildProcess& program = StartProgram();
    ASSERT_GE(WaitForFrames(5, 20s).size(), 5u);
    EXPECT_FALSE(Maps(program.Pid(), "vellumor-http.so"));
    EXPECT_FALSE(Maps(program.Pid(), "libcpp-httplib"));
    EXPECT_FALSE(fs::exists(folder / "http-token")) << "no token while HTTP is off";
    program.Stop();
  }

  const int port = testing::FreeLoopbackPort();
  std::ofstream(folder / "vellumor.conf")
      << "[http]\nenabled=yes\nlisten=127.0.0.1:" << port << "\n";
  const ChildProcess& program = StartProgram();
  std::string token;
  httplib::Client client("127.0.0.1", port);
  int code = 0;
  std::string body;
  for (const auto until = std::chrono::steady_clock::now() + 20s;
       code == 0 && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(50ms)) {
    std::ifstream(folder / "http-token") >> token;
    if (token.empty()) continue;
    if (auto status = client.Get("/api/v1/status", {{"Authorization", "Bearer " + token}})) {
      code = status->status;
      body = status->body;
    }
  }
  ASSERT_NE(code, 0) << "the window program does not serve HTTP\n" << ProgramOutput(1);
  EXPECT_EQ(code, 200) << body;
  EXPECT_TRUE(Maps(program.Pid(), "vellumor-http.so"));
  const auto shown = client.Post("/api/v1/notify", {{"Authorization", "Bearer " + token}},
                                 R"({"text": "Door!", "effect": "stable"})", "application/json");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->status, 200) << shown->body;
}

}  // namespace
}  // namespace vellumor::e2e
