#include "http/HttpService.h"

#include <cstdio>
#include <utility>

#include "http/HttpConfig.h"
#include "http/HttpServer.h"
#include "http/MediaUpload.h"
#include "platform/Paths.h"

namespace vellumor::http {

HttpService::HttpService(HttpModuleOptions options)
    : options_(std::move(options)), log_(options_.log ? *options_.log : HttpModuleLog()) {}

HttpService::~HttpService() { Stop(); }

void HttpService::Log(const std::string& line) const {
  if (log_) {
    log_(line);
  } else {
    std::fprintf(stderr, "Vellumor: %s\n", line.c_str());
  }
}

bool HttpService::Start(std::string& error) {
  UniqueFd listening(std::exchange(options_.listenFd, -1));
  if (server_ || options_.port == nullptr) return server_ != nullptr;
  if (listening.Valid()) return Serve(options_.config, options_.token, std::move(listening), error);
  HttpConfigResult read = ReadHttpConfigFile(options_.configFolder, options_.enabledByDefault);
  if (!read.errors.empty()) {
    error = "HTTP is off: " + SettingsFile(options_.configFolder) + ": " + read.errors.front();
    for (size_t i = 1; i < read.errors.size(); ++i) error += "; " + read.errors[i];
    return false;
  }
  if (!read.config.enabled) return true;
  std::string why;
  const std::string token = LoadOrCreateHttpToken(options_.configFolder, true, &why);
  if (token.empty()) {
    error = "HTTP is off: " + why;
    return false;
  }
  return Serve(read.config, token, UniqueFd(), error);
}

bool HttpService::Serve(const HttpConfig& config, const std::string& token, UniqueFd listening,
                        std::string& error) {
  const bool adopted = listening.Valid();
  std::string why;
  media_ = CreateFolderMediaStore(options_.programFolder);
  HttpServerOptions serverOptions;
  serverOptions.config = config;
  serverOptions.token = token;
  serverOptions.listenFd = listening.Release();
  serverOptions.webFolder = options_.webFolder;
  serverOptions.media = media_.get();
  serverOptions.log = log_;
  auto server = std::make_unique<HttpServer>(*options_.port, std::move(serverOptions));
  if (!server->Start(why)) {
    error = "HTTP is off: " + why;
    return false;
  }
  server_ = std::move(server);
  // A loader that listened first has said so.
  if (!adopted) Log(HttpServingLine(config, server_->Port()));
  return true;
}

void HttpService::Stop() {
  if (server_) server_->Stop();
  server_.reset();
}

int HttpService::Port() const { return server_ ? server_->Port() : 0; }

}  // namespace vellumor::http
