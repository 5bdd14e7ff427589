#include "net/MqttService.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/IniFile.h"

namespace vellumor {

namespace {

constexpr const char* kFileName = "vellumor.conf";

}  // namespace

MqttService::MqttService(CommandPort& port, std::string version, MqttBridge::LogFunction log,
                         std::string folder)
    : port_(port),
      version_(version.empty() ? VELLUMOR_VERSION : std::move(version)),
      log_(std::move(log)),
      folder_(folder.empty() ? MqttConfigFolder() : std::move(folder)) {}

MqttService::~MqttService() { Stop(); }

void MqttService::Log(const std::string& line) const {
  if (log_) {
    log_(line);
  } else {
    std::fprintf(stderr, "Vellumor: %s\n", line.c_str());
  }
}

void MqttService::Start() {
  if (folder_.empty() || watch_.Running()) return;
  Apply();
  std::string error;
  if (!watch_.Start(
          folder_, kFileName,
          [this] {
            Apply();
            return true;
          },
          &error)) {
    Log(std::string("MQTT: changes to ") + MqttConfigFile(folder_) +
        " apply at the next start (cannot watch the folder: " + error + ").");
  }
}

void MqttService::Stop() {
  watch_.Stop();
  std::unique_ptr<MqttBridge> bridge;
  {
    MutexLock lock(mutex_);
    bridge = std::move(bridge_);
  }
  if (bridge) bridge->Stop(MqttBridge::StopMode::Keep);
}

void MqttService::Apply() {
  // Counted when done, so that a caller who sees the count move sees the new state.
  struct Done {
    MqttService& service;
    ~Done() {
      MutexLock lock(service.mutex_);
      ++service.applied_;
    }
  } done{*this};
  const std::string file = MqttConfigFile(folder_);
  IniFile ini;
  const bool present = ini.Load(file);
  const bool wanted = present && !ini.Get("mqtt", "host").empty();

  MqttBridge::Options options;
  std::string identity, settings, problem;
  bool enabled = false;
  if (wanted) {
    std::string error;
    const std::string deviceId = LoadOrCreateDeviceId(folder_, &error);
    if (deviceId.empty()) {
      problem = "MQTT is off: " + error + ".";
    } else {
      MqttConfigResult read = ReadMqttConfig(ini, deviceId, folder_);
      if (!read.enabled) {
        for (const std::string& line : read.errors) {
          std::string text = "MQTT is off: ";
          text += file;
          text += ": ";
          text += line;
          Log(text);
        }
      } else {
        options.config = read.config;
        options.version = version_;
        options.log = log_;
        options.frameIntervalMs = read.config.frameIntervalMs;
        enabled = true;
        for (const auto& [key, path] :
             {std::pair<const char*, const std::string&>{"ca_file", read.config.caFile},
              {"cert_file", read.config.certFile},
              {"key_file", read.config.keyFile}}) {
          if (enabled && !path.empty() && !IsReadableRegularFile(path, &error)) {
            problem = std::string("MQTT is off: ") + key + " cannot be used: " + error + ".";
            enabled = false;
          }
        }
        if (enabled && !read.config.passwordFile.empty()) {
          std::string warning;
          if (!ReadSecretFile(read.config.passwordFile, &options.password, &error, &warning)) {
            problem = "MQTT is off: the password file cannot be used: " + error + ".";
            enabled = false;
          } else if (!warning.empty()) {
            Log("MQTT: " + warning);
          }
        }
        const MqttConfig& c = read.config;
        identity = c.deviceId + '\n' + c.topicPrefix + '\n' + (c.discovery ? "1" : "0") + '\n' +
                   c.discoveryPrefix + '\n' + c.name;
        settings = identity + '\n' + c.host + '\n' + std::to_string(c.port) + '\n' +
                   (c.tls ? "1" : "0") + '\n' + c.caFile + '\n' + c.certFile + '\n' + c.keyFile +
                   '\n' + c.username + '\n' + options.password + '\n' + c.clientId + '\n' +
                   std::to_string(c.keepalive) + '\n' + std::to_string(c.frameIntervalMs) + '\n' +
                   (c.allowHostPaths ? "1" : "0");
      }
    }
  }
  if (!problem.empty()) Log(problem);

  std::unique_ptr<MqttBridge> old;
  std::string oldIdentity;
  {
    MutexLock lock(mutex_);
    if (enabled && bridge_ && settings == settings_) return;  // nothing changed
    old = std::move(bridge_);
    oldIdentity = identity_;
    identity_.clear();
    settings_.clear();
  }
  if (old) {
    // Removed on purpose, or renamed: the old device goes from Home Assistant with its topics.
    // A configuration with a mistake in it only takes the board offline.
    const bool removed = !wanted || (enabled && identity != oldIdentity);
    old->Stop(removed ? MqttBridge::StopMode::Remove : MqttBridge::StopMode::Keep);
    old.reset();
    if (!wanted) Log("MQTT is off: " + file + " names no broker.");
  }
  if (!enabled) return;
  auto bridge = std::make_unique<MqttBridge>(port_, std::move(options));
  std::string error;
  if (!bridge->Start(&error)) {
    Log("MQTT is off: " + error + ".");
    return;
  }
  MutexLock lock(mutex_);
  bridge_ = std::move(bridge);
  identity_ = identity;
  settings_ = settings;
}

bool MqttService::Running() const {
  MutexLock lock(mutex_);
  return bridge_ != nullptr;
}

int MqttService::Applied() const {
  MutexLock lock(mutex_);
  return applied_;
}

MqttBridge::Counters MqttService::Counters() const {
  MutexLock lock(mutex_);
  return bridge_ ? bridge_->GetCounters() : MqttBridge::Counters{};
}

}  // namespace vellumor
