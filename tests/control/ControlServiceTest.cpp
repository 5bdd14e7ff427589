// The shell core without Qt: store commands run on the "main thread" only (here: the test's own
// queue, pumped by the test), notifications reach the player, and the socket serves the port.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>

#include "core/ApplyWorker.h"
#include "core/ControlService.h"
#include "platform/ControlSocket.h"
#include "playback/Notification.h"
#include "playback/Player.h"
#include "playback/RecordingBackend.h"
#include "preview/PreviewPanel.h"
#include "store/MessageStore.h"
#include "support/RecordingVoiceOutput.h"
#include "support/TempProgramFolder.h"

namespace vellumor {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

struct ServiceRig {
  testing::TempProgramFolder folder;
  SteadyClock clock;
  testing::ReportLog log{&clock};
  std::unique_ptr<HidDevice> device = testing::MakeRecordingDevice(log);
  PreviewPanel preview;
  testing::RecordingVoiceOutput voice{&clock};
  NotificationQueue queue;
  std::unique_ptr<Player> player;
  std::unique_ptr<MessageStore> store;
  std::unique_ptr<ApplyWorker> worker;
  std::unique_ptr<ControlService> service;

  std::mutex postedLock;
  std::deque<std::function<void()>> posted;
  int repaints = 0;

  ServiceRig() {
    std::filesystem::copy_file(std::string(VELLUMOR_SOURCE_DATA) + "/LED.ini", folder / "LED.ini");
    player = std::make_unique<Player>(*device, preview, voice, clock, folder.Str(), nullptr);
    store = std::make_unique<MessageStore>(folder.Str(), nullptr);
    worker = std::make_unique<ApplyWorker>(*store, player.get());
    ControlShell shell;
    shell.post = [this](std::function<void()> work) {
      std::lock_guard<std::mutex> lock(postedLock);
      posted.push_back(std::move(work));
    };
    shell.storeChanged = [this] { ++repaints; };
    service = std::make_unique<ControlService>(*store, *worker, *player, queue, preview,
                                               std::move(shell));
  }
  ~ServiceRig() {
    service.reset();
    worker.reset();
    player->Stop();
  }

  // Runs what was posted to the main thread so far.
  size_t Pump() {
    std::deque<std::function<void()>> work;
    {
      std::lock_guard<std::mutex> lock(postedLock);
      work.swap(posted);
    }
    for (auto& w : work) w();
    return work.size();
  }

  // Submits a request through the port and pumps the main thread until it is answered.
  json Run(const json& request) {
    std::string reply;
    std::mutex m;
    service->Port().Submit(request.dump(), [&](std::string r) {
      std::lock_guard<std::mutex> lock(m);
      reply = std::move(r);
    });
    for (int i = 0; i < 1000; ++i) {
      {
        std::lock_guard<std::mutex> lock(m);
        if (!reply.empty()) return json::parse(reply);
      }
      Pump();
    }
    return json();
  }
};

TEST(ControlService, StoreCommandsWaitForTheMainThreadAndUseTheStoresOwnOperations) {
  ServiceRig rig;
  std::string reply;
  rig.service->Port().Submit(R"({"command":"add","type":"text","text":"from a script","speed":8})",
                             [&](std::string r) { reply = std::move(r); });
  EXPECT_TRUE(reply.empty()) << "nothing happens to the store off the main thread";
  EXPECT_EQ(rig.store->Count(), 2);
  EXPECT_EQ(rig.Pump(), 1u);
  ASSERT_FALSE(reply.empty());
  EXPECT_EQ(json::parse(reply)["row"], 3);
  EXPECT_STREQ(rig.store->Records()[2].content, "from a script");
  EXPECT_EQ(rig.store->GetRollSpeedStep(3), 8);
  EXPECT_EQ(rig.repaints, 1);

  EXPECT_EQ(rig.Run({{"command", "message_set"},
                     {"row", 3},
                     {"text", "\u00c0 bient\u00f4t"}})["message"]["text"],
            "\u00c0 bient\u00f4t");
  EXPECT_STREQ(rig.store->Records()[2].content, "\xC0 bient\xF4t");
  EXPECT_EQ(rig.Run({{"command", "swap"}, {"row", 3}, {"with", 1}})["ok"], true);
  EXPECT_STREQ(rig.store->Records()[0].content, "\xC0 bient\xF4t");
  EXPECT_EQ(rig.Run({{"command", "remove"}, {"row", 2}})["count"], 2);
  EXPECT_EQ(rig.Run({{"command", "brightness"}, {"level", "low"}})["brightness"], "low");
  EXPECT_EQ(rig.store->GetBrightnessLevel(), 0);
  const json list = rig.Run({{"command", "messages"}});
  ASSERT_EQ(list["count"], 2);
  EXPECT_EQ(list["messages"][1]["text"], "Welcome to Vellumor!");
  EXPECT_EQ(rig.Run({{"command", "message"}, {"row", 3}})["error"]["code"], "not_found");
  EXPECT_EQ(rig.Run({{"command", "show"}})["error"]["code"], "refused") << "no window here";
}

TEST(ControlService, ANotificationReachesTheBoardWithoutTheMainThread) {
  ServiceRig rig;
  rig.player->Font().Load(std::string(VELLUMOR_SOURCE_DATA) + "/VellumorFont.txt");
  rig.service->BoardState(true);
  std::string reply;
  rig.service->Port().Submit(
      R"({"command":"notify","text":"OK","effect":"stable","speed":8,"key":"k"})",
      [&](std::string r) { reply = std::move(r); });
  ASSERT_FALSE(reply.empty()) << "answered at once";
  EXPECT_EQ(json::parse(reply)["key"], "k");
  // 21 steps of 5 ms; the player shows it alone (no messages were started). The picture stays,
  // so it goes out at the first step and again 100 ms later.
  for (int i = 0; i < 400 && rig.log.Count() < 2 * 4; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_GE(rig.log.Count(), 2u * 4);
  for (int i = 0; i < 400 && rig.queue.Current().has_value(); ++i) std::this_thread::sleep_for(5ms);
  const json status = rig.Run({{"command", "status"}});
  EXPECT_EQ(status["queue"], 0);
  EXPECT_EQ(status["connected"], true);
  EXPECT_EQ(status["playing"], false);
  EXPECT_EQ(status["showing"], nullptr);
  EXPECT_EQ(rig.Pump(), 0u) << "a notification never needs the main thread";
}

TEST(ControlService, TheSocketServesThePortAndWatchersGetEvents) {
  ServiceRig rig;
  const std::string path = (rig.folder / "run" / "control.sock").string();
  std::string error;
  ASSERT_TRUE(rig.service->StartServer(path, error)) << error;
  ControlConnection watcher;
  ASSERT_TRUE(watcher.Connect(path, error));
  ASSERT_TRUE(watcher.SendLine(R"({"command":"watch"})", 5000));
  std::string line;
  ASSERT_TRUE(watcher.ReadLine(line, 5000));
  EXPECT_EQ(json::parse(line)["watching"], true);
  rig.service->BoardState(false);
  ASSERT_TRUE(watcher.ReadLine(line, 5000));
  EXPECT_EQ(line, R"({"event":"disconnected"})");
  ASSERT_TRUE(watcher.SendLine(R"({"command":"status","request_id":"s"})", 5000));
  ASSERT_TRUE(watcher.ReadLine(line, 5000));
  EXPECT_EQ(json::parse(line)["request_id"], "s");
  rig.service->StopServer();
  EXPECT_FALSE(watcher.ReadLine(line, 2000)) << "closed with the server";
}

}  // namespace
}  // namespace vellumor
