// LazyMqttService: MqttService for the shells, with libmosquitto loaded only when it is needed.
//
// Most runs have no broker configured, yet linking the MQTT client brings libmosquitto, libssl
// and libcrypto into every start. So the shells link none of them: the bridge and MqttService
// are a loadable module beside the executable (MqttModule.h), and this loader brings it in once
// vellumor.conf in the configuration folder names a [mqtt] host: at Start, or later, when the
// file is written while the program runs (the folder is watched with inotify until then, no
// wakeups while nothing changes). From then on the module's MqttService follows the file itself,
// including a broker removed again. A module that cannot be loaded is logged once and leaves
// MQTT off for the rest of the run.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/ConfigFileWatch.h"
#include "net/MqttModule.h"
#include "platform/Mutex.h"

namespace vellumor {

class LazyMqttService {
 public:
  // `candidates`: where the module is looked for, in order (MqttModuleCandidates); `folder` ""
  // means MqttConfigFolder(), decided now; an empty `log` writes to standard error.
  LazyMqttService(CommandPort& port, MqttModuleLog log, std::vector<std::string> candidates,
                  std::string folder = "");
  ~LazyMqttService();  // Stop()
  LazyMqttService(const LazyMqttService&) = delete;
  LazyMqttService& operator=(const LazyMqttService&) = delete;

  // Loads the module and starts its service if a broker is configured; otherwise watches the
  // folder until one is. All of that runs on a thread of its own, so that whatever the
  // configuration names (a slow disk, a file that is not one) never holds up the caller's thread
  // or its handling of SIGTERM; Start returns at once.
  void Start() EXCLUDES(mutex_);
  // Stops watching and stops the service, if loaded (after a start still running has ended).
  // Safe to call twice.
  void Stop() EXCLUDES(mutex_);

  // True once the module has been loaded and its service made.
  bool Loaded() const { return loaded_.load(); }

 private:
  void StartNow() EXCLUDES(mutex_);  // Start's work, on starter_
  bool BrokerConfigured() const;
  void LoadAndStart() EXCLUDES(mutex_);  // once; on the thread that finds the broker
  void Log(const std::string& line) const;

  CommandPort& port_;
  const MqttModuleLog log_;
  const std::vector<std::string> candidates_;
  const std::string folder_;

  Mutex mutex_;
  std::unique_ptr<MqttModuleService> service_ GUARDED_BY(mutex_);
  bool tried_ GUARDED_BY(mutex_) = false;
  std::atomic<bool> loaded_{false};

  ConfigFileWatch watch_;  // until a broker is configured; then the module's service watches
  std::thread starter_;    // Start and Stop only, on the one thread that calls them
};

// The file name of the MQTT module, and where it is looked for: beside the executable, then in
// ../lib/vellumor/ from it (an installed program).
constexpr const char* kMqttModuleName = "vellumor-mqtt.so";
std::vector<std::string> MqttModuleCandidates(const std::string& executableFolder);

}  // namespace vellumor
