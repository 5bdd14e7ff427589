#include "net/MqttService.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "store/IniFile.h"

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
  if (folder_.empty() || watcher_.joinable()) return;
  Apply();
  // The folder is watched rather than the file: saves replace the file by renaming over it.
  // It is made here (its parent must exist) so that a configuration written later is seen.
  mkdir(folder_.c_str(), 0700);
  inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (inotify_ < 0 || wake_ < 0 ||
      inotify_add_watch(inotify_, folder_.c_str(),
                        IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE) < 0) {
    Log(std::string("MQTT: changes to ") + MqttConfigFile(folder_) +
        " apply at the next start (cannot watch the folder: " + std::strerror(errno) + ").");
    if (inotify_ >= 0) close(inotify_);
    if (wake_ >= 0) close(wake_);
    inotify_ = wake_ = -1;
    return;
  }
  watcher_ = std::thread([this] { Watch(); });
}

void MqttService::Stop() {
  if (watcher_.joinable()) {
    const uint64_t one = 1;
    if (write(wake_, &one, sizeof one) < 0) {
      // An eventfd write only fails when its counter is full, which means it is set already.
    }
    watcher_.join();
  }
  if (inotify_ >= 0) close(inotify_);
  if (wake_ >= 0) close(wake_);
  inotify_ = wake_ = -1;
  std::unique_ptr<MqttBridge> bridge;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    bridge = std::move(bridge_);
  }
  if (bridge) bridge->Stop(MqttBridge::StopMode::Keep);
}

void MqttService::Watch() {
  char buffer[4096] __attribute__((aligned(__alignof__(struct inotify_event))));
  pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
  while (true) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    bool ours = false;
    while (true) {
      const ssize_t n = read(inotify_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && std::strcmp(event->name, kFileName) == 0) ours = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    if (!ours) continue;
    // An editor may write in several steps: let them settle, then read once.
    pollfd wake = {wake_, POLLIN, 0};
    if (poll(&wake, 1, 150) > 0) return;
    while (read(inotify_, buffer, sizeof buffer) > 0) {
    }
    Apply();
  }
}

void MqttService::Apply() {
  // Counted when done, so that a caller who sees the count move sees the new state.
  struct Done {
    MqttService& service;
    ~Done() {
      std::lock_guard<std::mutex> lock(service.mutex_);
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
        for (const std::string& line : read.errors) Log("MQTT is off: " + file + ": " + line);
      } else {
        options.config = read.config;
        options.version = version_;
        options.log = log_;
        enabled = true;
        if (!read.config.passwordFile.empty()) {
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
                   std::to_string(c.keepalive);
      }
    }
  }
  if (!problem.empty()) Log(problem);

  std::unique_ptr<MqttBridge> old;
  std::string oldIdentity;
  {
    std::lock_guard<std::mutex> lock(mutex_);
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
  std::lock_guard<std::mutex> lock(mutex_);
  bridge_ = std::move(bridge);
  identity_ = identity;
  settings_ = settings;
}

bool MqttService::Running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bridge_ != nullptr;
}

int MqttService::Applied() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return applied_;
}

MqttBridge::Counters MqttService::Counters() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bridge_ ? bridge_->GetCounters() : MqttBridge::Counters{};
}

}  // namespace vellumor
