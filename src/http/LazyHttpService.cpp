#include "http/LazyHttpService.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>

#include "http/HttpConfig.h"
#include "net/MqttConfig.h"
#include "platform/ProgramLayout.h"

namespace vellumor {

std::vector<std::string> HttpModuleCandidates(const std::string& executableFolder) {
  if (executableFolder.empty()) return {};
  const std::string folder =
      executableFolder.back() == '/' ? executableFolder : executableFolder + '/';
  return {folder + kHttpModuleName, folder + "../lib/vellumor/" + kHttpModuleName};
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
  if (options_.configFolder.empty()) options_.configFolder = MqttConfigFolder();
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
  std::string errors;
  for (const std::string& path : candidates_) {
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* error = ::dlerror();
      if (!errors.empty()) errors += "; ";
      errors += error ? error : path;
      continue;
    }
    auto abi = reinterpret_cast<int (*)()>(::dlsym(module, kHttpModuleAbiSymbol));
    auto create = reinterpret_cast<HttpModuleService* (*)(const HttpModuleOptions*)>(
        ::dlsym(module, kHttpModuleCreateSymbol));
    if (abi == nullptr || create == nullptr || abi() != kHttpModuleAbi) {
      if (!errors.empty()) errors += "; ";
      errors += path + ": not this program's HTTP module";
      ::dlclose(module);
      continue;
    }
    // Never unloaded: the libraries it brought stay valid to the end.
    std::unique_ptr<HttpModuleService> service(create(&options_));
    if (!service) continue;
    std::string error;
    if (!service->Start(error)) Log(error);
    MutexLock lock(mutex_);
    if (stopped_) {
      service->Stop();
    } else {
      service_ = std::move(service);
    }
    return;
  }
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
