// The entry points of the loadable HTTP module (vellumor-http.so, see LazyHttpService.h). The
// module exports, with C linkage, an ABI number that must equal kHttpModuleAbi and a function
// that makes one HttpModuleService with `new` (the caller owns and deletes it; module and
// program share the C++ runtime). The number changes whenever anything declared here does, or
// CommandPort's layout.
#pragma once

#include <functional>
#include <string>

#include "http/HttpConfig.h"

namespace vellumor {

class CommandPort;

using HttpModuleLog = std::function<void(const std::string& line)>;

struct HttpModuleOptions {
  CommandPort* port = nullptr;
  const HttpModuleLog* log = nullptr;  // may be null: standard error
  std::string configFolder;            // vellumor.conf and http-token; never empty
  std::string webFolder;               // the page's files
  std::string programFolder;           // its Media/ keeps the uploads
  bool enabledByDefault = false;
  // Set by a loader that listens itself until the first client comes: a socket bound and
  // listening at `config`'s address, which the server takes over (and closes), with the
  // configuration and token read when it was bound. -1: the server reads both and binds.
  int listenFd = -1;
  HttpConfig config;
  std::string token;
};

// What the program sees of the server in the module.
class HttpModuleService {
 public:
  virtual ~HttpModuleService() = default;
  // Reads the configuration and, when HTTP is enabled, serves; false with `error` when it
  // should serve and cannot. Never waits for a client.
  virtual bool Start(std::string& error) = 0;
  virtual void Stop() = 0;
  virtual int Port() const = 0;  // 0 while not serving
};

}  // namespace vellumor

extern "C" {
int VellumorHttpModuleAbi();
vellumor::HttpModuleService* VellumorCreateHttpService(const vellumor::HttpModuleOptions* options);
}

namespace vellumor {

constexpr int kHttpModuleAbi = 2;
constexpr const char* kHttpModuleAbiSymbol = "VellumorHttpModuleAbi";
constexpr const char* kHttpModuleCreateSymbol = "VellumorCreateHttpService";
constexpr const char* kHttpModuleName = "vellumor-http.so";

}  // namespace vellumor
