#include "net/LazyMqttService.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "net/MqttConfig.h"
#include "platform/IniFile.h"
#include "platform/ModuleLoader.h"

namespace vellumor {

namespace {

constexpr const char* kFileName = "vellumor.conf";

}  // namespace

std::vector<std::string> MqttModuleCandidates(const std::string& executableFolder) {
  return ModuleCandidates(executableFolder, kMqttModuleName);
}

LazyMqttService::LazyMqttService(CommandPort& port, MqttModuleLog log,
                                 std::vector<std::string> candidates, std::string folder)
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
  const ModuleSymbols symbols{kMqttModuleAbiSymbol, kMqttModuleAbi, kMqttModuleCreateSymbol,
                              "MQTT"};
  std::string errors;
  std::unique_ptr<MqttModuleService> service;
  LoadModule(
      candidates_, symbols,
      [this, &service](void* create) {
        auto make = reinterpret_cast<MqttModuleService* (*)(CommandPort*, const MqttModuleLog*,
                                                            const char*)>(create);
        service.reset(make(&port_, &log_, folder_.c_str()));
        return service != nullptr;
      },
      &errors);
  if (service) {
    service_ = std::move(service);
    loaded_.store(true);
    service_->Start();
    return;
  }
  Log("MQTT is off: the MQTT module cannot be loaded (" +
      (errors.empty() ? std::string("no program folder") : errors) + ").");
}

void LazyMqttService::Start() {
  if (folder_.empty()) return;
  if (starter_.joinable()) starter_.join();
  starter_ = std::thread([this] { StartNow(); });
}

void LazyMqttService::StartNow() {
  if (watch_.Running()) return;
  {
    // Started again after a Stop: the module's service takes it from here.
    MutexLock lock(mutex_);
    if (service_) {
      service_->Start();
      return;
    }
  }
  // The watch is set before the file is read, so that a configuration written in between is seen.
  std::string watchError;
  const bool watching = watch_.Start(
      folder_, kFileName,
      [this] {
        if (!BrokerConfigured()) return true;
        // The module's service reads the file again and watches it from here on.
        LoadAndStart();
        return false;
      },
      &watchError);
  if (BrokerConfigured()) {
    watch_.Stop();
    LoadAndStart();
    return;
  }
  if (!watching) {
    Log(std::string("MQTT: changes to ") + MqttConfigFile(folder_) +
        " apply at the next start (cannot watch the folder: " + watchError + ").");
  }
}

void LazyMqttService::Stop() {
  if (starter_.joinable()) starter_.join();
  watch_.Stop();
  MutexLock lock(mutex_);
  if (service_) service_->Stop();
}

}  // namespace vellumor
