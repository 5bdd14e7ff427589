// MqttService: runs the MQTT bridge as the configuration says, in either shell, and follows the
// configuration file while the program runs.
//
// Start reads vellumor.conf in the configuration folder (MqttConfig.h). Without a [mqtt] host
// MQTT is off and nothing is made, not even the device id. Otherwise the device id is read or
// made, the password read from its file (a warning logged when other users can read it), and the
// bridge started; configuration errors are logged, one line each, and leave it off.
//
// The folder is then watched (inotify; no wakeups while nothing changes). When the file changes
// (vellumorctl mqtt, an editor) it is read again and, if that changes anything, the running
// bridge is stopped and the new one started. Removing the broker (no host, or no file) or
// changing what identifies the board's topics (prefix, discovery, device id) clears the old
// retained topics, so Home Assistant drops the old device; other changes leave them and mark
// the board offline until the new connection.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <string>
#include <thread>

#include "net/ConfigFileWatch.h"
#include "net/MqttBridge.h"
#include "platform/Mutex.h"

namespace vellumor {

class CommandPort;

class MqttService {
 public:
  // `version` "" means the program's; `folder` "" means MqttConfigFolder(), decided now; an
  // empty `log` writes to standard error.
  MqttService(CommandPort& port, std::string version, MqttBridge::LogFunction log,
              std::string folder = "");
  ~MqttService();  // Stop()
  MqttService(const MqttService&) = delete;
  MqttService& operator=(const MqttService&) = delete;

  // Applies the configuration and starts watching it. Never waits for the network.
  void Start() EXCLUDES(mutex_);
  // Stops watching and stops the bridge (marking the board offline). Safe to call twice.
  void Stop() EXCLUDES(mutex_);

  // Whether a bridge runs now, and how many times the configuration has been applied, each
  // counted once its bridge is stopped and started (for tests).
  bool Running() const EXCLUDES(mutex_);
  int Applied() const EXCLUDES(mutex_);
  MqttBridge::Counters Counters() const EXCLUDES(mutex_);

 private:
  void Apply() EXCLUDES(mutex_);
  void Log(const std::string& line) const;

  CommandPort& port_;
  const std::string version_;
  const MqttBridge::LogFunction log_;
  const std::string folder_;

  mutable Mutex mutex_;
  std::unique_ptr<MqttBridge> bridge_ GUARDED_BY(mutex_);
  // What the running bridge's retained topics are named by.
  std::string identity_ GUARDED_BY(mutex_);
  // Everything the running bridge was started with, password included.
  std::string settings_ GUARDED_BY(mutex_);
  int applied_ GUARDED_BY(mutex_) = 0;

  ConfigFileWatch watch_;  // follows vellumor.conf; calls Apply on its thread
};

}  // namespace vellumor
