#include "net/LazyMqttService.h"

#include <dlfcn.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "net/MqttConfig.h"
#include "store/IniFile.h"

namespace vellumor {

namespace {

constexpr const char* kFileName = "vellumor.conf";

}  // namespace

std::vector<std::string> MqttModuleCandidates(const std::string& executableFolder) {
  if (executableFolder.empty()) return {};
  const std::string folder = executableFolder.back() == '/' ? executableFolder : executableFolder + '/';
  return {folder + kMqttModuleName, folder + "../lib/vellumor/" + kMqttModuleName};
}

LazyMqttService::LazyMqttService(CommandPort& port, MqttModuleLog log, std::vector<std::string> candidates,
                                 std::string folder)
    : port_(port),
      log_(std::move(log)),
      candidates_(std::move(candidates)),
      folder_(folder.empty() ? MqttConfigFolder() : std::move(folder)) {}

LazyMqttService::~LazyMqttService() { Stop(); }

void LazyMqttService::Log(const std::string& line) const {
  if (log_) {
    log_(line);
  } else {
    std::fprintf(stderr, "Vellumor: %s\n", line.c_str());
  }
}

bool LazyMqttService::BrokerConfigured() const {
  // The same test MqttService applies: a file with a [mqtt] host; the rest is the module's to read.
  IniFile ini;
  return ini.Load(MqttConfigFile(folder_)) && !ini.Get("mqtt", "host").empty();
}

void LazyMqttService::LoadAndStart() {
  MutexLock lock(mutex_);
  if (tried_) return;
  tried_ = true;
  std::string errors;
  for (const std::string& path : candidates_) {
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* error = ::dlerror();
      if (!errors.empty()) errors += "; ";
      errors += error ? error : path;
      continue;
    }
    auto abi = reinterpret_cast<int (*)()>(::dlsym(module, kMqttModuleAbiSymbol));
    auto create = reinterpret_cast<MqttModuleService* (*)(CommandPort*, const MqttModuleLog*, const char*)>(
        ::dlsym(module, kMqttModuleCreateSymbol));
    if (abi == nullptr || create == nullptr || abi() != kMqttModuleAbi) {
      if (!errors.empty()) errors += "; ";
      errors += path + ": not this program's MQTT module";
      ::dlclose(module);
      continue;
    }
    // Never unloaded: the service's threads and the libraries it brought stay valid to the end.
    service_.reset(create(&port_, &log_, folder_.c_str()));
    if (!service_) continue;
    loaded_.store(true);
    service_->Start();
    return;
  }
  Log("MQTT is off: the MQTT module cannot be loaded (" + (errors.empty() ? std::string("no program folder") : errors) +
      ").");
}

void LazyMqttService::Start() {
  if (folder_.empty() || watcher_.joinable()) return;
  {
    // Started again after a Stop: the module's service takes it from here.
    MutexLock lock(mutex_);
    if (service_) {
      service_->Start();
      return;
    }
  }
  // The watch is set before the file is read, so that a configuration written in between is seen.
  // The folder is watched rather than the file: saves replace the file by renaming over it. It is
  // made here (its parent must exist) so that a configuration written later is seen.
  mkdir(folder_.c_str(), 0700);
  inotify_.Reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  wake_.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  const bool watching =
      inotify_.Valid() && wake_.Valid() &&
      inotify_add_watch(inotify_.Get(), folder_.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE) >= 0;
  const int watchError = errno;
  if (BrokerConfigured()) {
    inotify_.Reset();
    wake_.Reset();
    LoadAndStart();
    return;
  }
  if (!watching) {
    Log(std::string("MQTT: changes to ") + MqttConfigFile(folder_) +
        " apply at the next start (cannot watch the folder: " + std::strerror(watchError) + ").");
    inotify_.Reset();
    wake_.Reset();
    return;
  }
  watcher_ = std::thread([this] { Watch(); });
}

void LazyMqttService::Stop() {
  if (watcher_.joinable()) {
    const uint64_t one = 1;
    if (write(wake_.Get(), &one, sizeof one) < 0) {
      // An eventfd write only fails when its counter is full, which means it is set already.
    }
    watcher_.join();
  }
  inotify_.Reset();
  wake_.Reset();
  MutexLock lock(mutex_);
  if (service_) service_->Stop();
}

void LazyMqttService::Watch() {
  char buffer[4096] __attribute__((aligned(__alignof__(struct inotify_event))));
  pollfd fds[2] = {{inotify_.Get(), POLLIN, 0}, {wake_.Get(), POLLIN, 0}};
  while (true) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    bool ours = false;
    while (true) {
      const ssize_t n = read(inotify_.Get(), buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && std::strcmp(event->name, kFileName) == 0) ours = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    if (!ours) continue;
    // An editor may write in several steps: let them settle, then read once.
    pollfd wake = {wake_.Get(), POLLIN, 0};
    if (poll(&wake, 1, 150) > 0) return;
    while (read(inotify_.Get(), buffer, sizeof buffer) > 0) {
    }
    if (!BrokerConfigured()) continue;
    // The module's service reads the file again and watches it from here on.
    LoadAndStart();
    return;
  }
}

}  // namespace vellumor
