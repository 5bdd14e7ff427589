// The HTTP server as a loadable module: the program loads it only when vellumor.conf (or the
// program's default) enables HTTP, so cpp-httplib and the TLS libraries behind it are never
// mapped in a run without it.
#include "http/HttpModule.h"

#include "http/HttpService.h"

extern "C" __attribute__((visibility("default"))) int VellumorHttpModuleAbi() {
  return vellumor::kHttpModuleAbi;
}

extern "C" __attribute__((visibility("default"))) vellumor::HttpModuleService*
VellumorCreateHttpService(const vellumor::HttpModuleOptions* options) {
  if (options == nullptr || options->port == nullptr || options->configFolder.empty()) {
    return nullptr;
  }
  return new vellumor::http::HttpService(*options);
}
