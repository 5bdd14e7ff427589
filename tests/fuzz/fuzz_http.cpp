// Fuzzes what the HTTP server reads from outside before the command layer sees it: the command
// name and body of a call (with upload ids anywhere), the reply it maps to a status, the start
// of an upload, and the [http] configuration with its listen address. The first byte picks
// the reader; every answer must be well-formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "http/ApiRequest.h"
#include "http/HttpConfig.h"
#include "http/MediaUpload.h"
#include "platform/IniFile.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsJsonObject(const std::string& text) {
  const auto value = nlohmann::json::parse(text, nullptr, false);
  return !value.is_discarded() && value.is_object();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  using namespace vellumor;
  switch (data[0] % 4) {
    case 0: {
      // "command\nbody"
      const size_t split = input.find('\n');
      const std::string command = input.substr(0, split);
      const std::string body = split == std::string::npos ? "" : input.substr(split + 1);
      const http::MediaResolver media = [](const std::string& id, std::string& file) {
        if (id.size() % 2 != 0) return false;
        file = "/media/" + id.substr(6);
        return true;
      };
      std::string request;
      http::ApiAnswer failure;
      if (http::BuildCommandRequest(command, body, media, request, failure)) {
        Check(IsJsonObject(request));
        Check(nlohmann::json::parse(request)["command"] == command);
      } else {
        Check(failure.status >= 400 && failure.status < 500);
        Check(IsJsonObject(failure.body));
      }
      break;
    }
    case 1: {
      const int status = http::StatusForReply(input);
      Check(status == 200 || status == 400 || status == 404 || status == 409 || status == 503);
      break;
    }
    case 2: {
      const http::MediaFormat format = http::SniffMedia(input);
      Check(format == http::MediaFormat::None || input.size() >= 2);
      break;
    }
    default: {
      IniFile ini;
      ini.Parse(input);
      const HttpConfigResult result = ReadHttpConfig(ini, true, "/etc/vellumor");
      Check(result.config.port >= 0 && result.config.port <= 65535);
      Check(result.config.requestsPerSecond >= 1);
      std::string host;
      int port = -1;
      if (ParseListenAddress(input, host, port)) Check(port >= 0 && port <= 65535);
      break;
    }
  }
  return 0;
}
