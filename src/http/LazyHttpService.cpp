#include "http/LazyHttpService.h"

#include <sys/stat.h>

#include <cstdio>

#include "http/HttpConfig.h"
#include "platform/ModuleLoader.h"
#include "platform/Paths.h"
#include "platform/ProgramLayout.h"

namespace vellumor {

std::vector<std::string> HttpModuleCandidates(const std::string& executableFolder) {
  return ModuleCandidates(executableFolder, kHttpModuleName);
}

std::string HttpWebFolder(const std::string& executableFolder) {
  std::string beside = executableFolder + "/web";
  struct stat info {};
  if (stat(beside.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return beside;
  const std::string shared = FindSharedFolder(executableFolder);
  return shared.empty() ? beside : shared + "/web";
}

LazyHttpService::LazyHttpService(HttpModuleOptions options, HttpModuleLog log,
                                 std::vector<std::string> candidates)
    : options_(std::move(options)), log_(std::move(log)), candidates_(std::move(candidates)) {
  if (options_.configFolder.empty()) options_.configFolder = SettingsFolder();
  options_.log = &log_;
}

LazyHttpService::~LazyHttpService() { Stop(); }

void LazyHttpService::Log(const std::string& line) const {
  if (log_) {
    log_(line);
  } else {
    std::fprintf(stderr, "Vellumor: %s\n", line.c_str());
  }
}

void LazyHttpService::Start() {
  MutexLock lock(mutex_);
  if (starter_.joinable() || service_ || options_.configFolder.empty()) return;
  stopped_ = false;
  starter_ = std::thread([this] { Run(); });
}

void LazyHttpService::Run() {
  const HttpConfigResult read =
      ReadHttpConfigFile(options_.configFolder, options_.enabledByDefault);
  if (read.errors.empty() && !read.config.enabled) return;
  const ModuleSymbols symbols{kHttpModuleAbiSymbol, kHttpModuleAbi, kHttpModuleCreateSymbol,
                              "HTTP"};
  std::string errors;
  const bool loaded = LoadModule(
      candidates_, symbols,
      [this](void* create) {
        auto make = reinterpret_cast<HttpModuleService* (*)(const HttpModuleOptions*)>(create);
        std::unique_ptr<HttpModuleService> service(make(&options_));
        if (!service) return false;
        std::string error;
        if (!service->Start(error)) Log(error);
        MutexLock lock(mutex_);
        if (stopped_) {
          service->Stop();
        } else {
          service_ = std::move(service);
        }
        return true;
      },
      &errors);
  if (loaded) return;
  Log("HTTP is off: the HTTP module cannot be loaded (" +
      (errors.empty() ? std::string("no program folder") : errors) + ").");
}

void LazyHttpService::Stop() {
  std::thread starter;
  std::unique_ptr<HttpModuleService> service;
  {
    MutexLock lock(mutex_);
    stopped_ = true;
    starter = std::move(starter_);
  }
  if (starter.joinable()) starter.join();
  {
    MutexLock lock(mutex_);
    service = std::move(service_);
  }
  if (service) service->Stop();
}

}  // namespace vellumor
