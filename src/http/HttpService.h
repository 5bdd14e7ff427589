// HttpService: the HTTP server as vellumor.conf's [http] section asks for it, with its token and
// its upload store. The module's service; tests and benchmarks may make one directly.
#pragma once

#include <memory>
#include <string>

#include "http/HttpModule.h"
#include "platform/UniqueFd.h"

namespace vellumor::http {

class HttpServer;
class MediaStore;

class HttpService final : public HttpModuleService {
 public:
  explicit HttpService(HttpModuleOptions options);
  ~HttpService() override;
  bool Start(std::string& error) override;
  void Stop() override;
  int Port() const override;

 private:
  void Log(const std::string& line) const;
  // Serves `config` with `token`, on `listening` when it is a socket already listening.
  bool Serve(const HttpConfig& config, const std::string& token, UniqueFd listening,
             std::string& error);

  HttpModuleOptions options_;
  HttpModuleLog log_;
  std::unique_ptr<MediaStore> media_;
  std::unique_ptr<HttpServer> server_;
};

}  // namespace vellumor::http
