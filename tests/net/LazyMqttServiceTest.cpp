// The shells' MQTT loader: where it looks for the module, that it loads nothing until the
// configuration names a broker (at start or written later), and that a module that cannot be
// loaded is reported once and leaves MQTT off.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "net/LazyMqttService.h"
#include "support/MqttTestSupport.h"
#include "support/TempProgramFolder.h"

namespace vellumor {
namespace {

using namespace std::chrono_literals;
using testing::FakeCommandPort;
using testing::TempProgramFolder;

struct Lines {
  std::mutex mutex;
  std::vector<std::string> lines;
  MqttModuleLog Function() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex);
      lines.push_back(line);
    };
  }
  std::vector<std::string> Get() {
    std::lock_guard<std::mutex> lock(mutex);
    return lines;
  }
};

// Waits, up to a bound only a hang exceeds, for `done`.
template <typename F>
bool WaitFor(F done) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(LazyMqttServiceTest, TheModuleIsLookedForBesideTheExecutableThenInTheInstalledLibraryFolder) {
  EXPECT_EQ(MqttModuleCandidates("/opt/v/bin"),
            (std::vector<std::string>{"/opt/v/bin/vellumor-mqtt.so",
                                      "/opt/v/bin/../lib/vellumor/vellumor-mqtt.so"}));
  EXPECT_TRUE(MqttModuleCandidates("").empty());
}

TEST(LazyMqttServiceTest, NothingIsLoadedUntilABrokerIsNamedAndAnUnloadableModuleIsReportedOnce) {
  TempProgramFolder program;
  program.Write("vellumor-mqtt.so", "not a shared object");
  TempProgramFolder config;
  FakeCommandPort port;
  Lines log;
  LazyMqttService service(port, log.Function(), MqttModuleCandidates(program.Str()), config.Str());

  // A file without a host is no broker: nothing is tried, nothing said.
  config.Write("vellumor.conf", "[mqtt]\nport=1883\n");
  service.Start();
  config.Write("vellumor.conf", "[mqtt]\nport=1884\n");
  std::this_thread::sleep_for(300ms);  // past the watch's settling time; a load would show
  EXPECT_TRUE(log.Get().empty());
  EXPECT_FALSE(service.Loaded());

  // A host written while running: the module is tried, and fails with one line.
  config.Write("vellumor.conf", "[mqtt]\nhost=127.0.0.1\nport=1884\n");
  ASSERT_TRUE(WaitFor([&] { return !log.Get().empty(); }));
  const auto lines = log.Get();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("MQTT is off: the MQTT module cannot be loaded"), std::string::npos)
      << lines[0];
  EXPECT_FALSE(service.Loaded());
  service.Stop();
  service.Stop();

  // Configured at start: tried at once (and, having failed, reported once per run).
  Lines again;
  LazyMqttService configured(port, again.Function(), MqttModuleCandidates(program.Str()),
                             config.Str());
  configured.Start();
  ASSERT_TRUE(WaitFor([&] { return !again.Get().empty(); }));
  configured.Stop();
  EXPECT_EQ(again.Get().size(), 1u);
  EXPECT_FALSE(configured.Loaded());
}

}  // namespace
// A fresh account has no ~/.config yet: nothing is made there, nothing is said, and a broker
// written later is still seen, however many folders come with it.
TEST(LazyMqttServiceTest, AConfigurationFolderWhoseParentIsMissingIsWatchedWithoutBeingMade) {
  TempProgramFolder program;
  program.Write("vellumor-mqtt.so", "not a shared object");
  TempProgramFolder home;
  const std::string folder = (home.Path() / ".config" / "vellumor").string();
  FakeCommandPort port;
  Lines log;
  LazyMqttService service(port, log.Function(), MqttModuleCandidates(program.Str()), folder);
  service.Start();
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(log.Get().empty()) << log.Get().front();
  EXPECT_FALSE(std::filesystem::exists(home.Path() / ".config"));
  home.Write(".config/vellumor/vellumor.conf", "[mqtt]\nhost=127.0.0.1\n");
  ASSERT_TRUE(WaitFor([&] { return !log.Get().empty(); }));
  EXPECT_NE(log.Get().front().find("the MQTT module cannot be loaded"), std::string::npos)
      << log.Get().front();
  service.Stop();
}

}  // namespace vellumor
