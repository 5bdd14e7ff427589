#include "http/HttpService.h"

#include <cstdio>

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
  if (server_ || options_.port == nullptr) return server_ != nullptr;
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
  media_ = CreateFolderMediaStore(options_.programFolder);
  HttpServerOptions serverOptions;
  serverOptions.config = read.config;
  serverOptions.token = token;
  serverOptions.webFolder = options_.webFolder;
  serverOptions.media = media_.get();
  serverOptions.log = log_;
  auto server = std::make_unique<HttpServer>(*options_.port, std::move(serverOptions));
  if (!server->Start(why)) {
    error = "HTTP is off: " + why;
    return false;
  }
  server_ = std::move(server);
  HttpConfig shown = read.config;
  shown.port = server_->Port();
  std::string address = HttpLoginUrl(shown, "");
  address.resize(address.find("/login"));
  Log("HTTP: serving " + address + "/ (`vellumorctl http url` prints the address to log in)");
  return true;
}

void HttpService::Stop() {
  if (server_) server_->Stop();
  server_.reset();
}

int HttpService::Port() const { return server_ ? server_->Port() : 0; }

}  // namespace vellumor::http
