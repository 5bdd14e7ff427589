#include "http/ApiRequest.h"

#include <nlohmann/json.hpp>

namespace vellumor::http {
namespace {

using nlohmann::json;

constexpr size_t kMaxCommandName = 32;
constexpr int kMaxDepth = 16;

bool IsCommandName(std::string_view name) {
  if (name.empty() || name.size() > kMaxCommandName) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || c == '_' || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Replaces upload ids by their files, anywhere in `value`. False with `unknown` set when an id
// names no upload.
bool ResolveMedia(json& value, const MediaResolver& media, std::string& unknown, int depth) {
  if (depth > kMaxDepth) return true;  // the command layer refuses what it cannot take
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (!IsMediaId(text)) return true;
    std::string file;
    if (!media || !media(text, file)) {
      unknown = text;
      return false;
    }
    value = file;
    return true;
  }
  if (value.is_array() || value.is_object()) {
    for (auto& item : value) {
      if (!ResolveMedia(item, media, unknown, depth + 1)) return false;
    }
  }
  return true;
}

}  // namespace

bool IsMediaId(std::string_view text) {
  constexpr std::string_view kPrefix = "media:";
  if (text.substr(0, kPrefix.size()) != kPrefix) return false;
  const std::string_view name = text.substr(kPrefix.size());
  if (name.empty() || name.size() > 80 || name.front() == '.') return false;
  if (name.find("..") != std::string_view::npos) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::string ErrorBody(std::string_view code, std::string_view message) {
  json body = {{"ok", false},
               {"request_id", nullptr},
               {"error", {{"code", std::string(code)}, {"message", std::string(message)}}}};
  return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool BuildCommandRequest(std::string_view command, std::string_view body,
                         const MediaResolver& media, std::string& request, ApiAnswer& failure) {
  auto fail = [&failure](int status, std::string_view code, const std::string& message) {
    failure.status = status;
    failure.body = ErrorBody(code, message);
    return false;
  };
  if (!IsCommandName(command)) {
    return fail(404, "not_found", "there is no command of that name");
  }
  if (body.size() > kMaxCommandBody) {
    return fail(413, "too_long", "the request is longer than 64 KiB");
  }
  json arguments = json::object();
  bool blank = true;
  for (char c : body) blank = blank && (c == ' ' || c == '\t' || c == '\r' || c == '\n');
  if (!blank) {
    arguments = json::parse(body.begin(), body.end(), nullptr, false);
    if (arguments.is_discarded()) return fail(400, "bad_json", "the body is not JSON");
    if (!arguments.is_object()) {
      return fail(400, "bad_request", "the body must be a JSON object of the command's arguments");
    }
  }
  if (arguments.contains("command")) {
    return fail(400, "bad_request",
                "the address names the command; the body holds only its arguments");
  }
  std::string unknown;
  if (!ResolveMedia(arguments, media, unknown, 0)) {
    return fail(404, "not_found", "there is no upload " + unknown + "; upload the file again");
  }
  json full = {{"command", std::string(command)}};
  for (auto& [key, value] : arguments.items()) full[key] = std::move(value);
  request = full.dump(-1, ' ', false, json::error_handler_t::replace);
  return true;
}

int StatusForReply(std::string_view reply) {
  const json parsed = json::parse(reply.begin(), reply.end(), nullptr, false);
  if (!parsed.is_object()) return 503;
  const auto ok = parsed.find("ok");
  if (ok != parsed.end() && ok->is_boolean() && ok->get<bool>()) return 200;
  const auto error = parsed.find("error");
  if (error == parsed.end() || !error->is_object()) return 503;
  const auto code = error->find("code");
  if (code == error->end() || !code->is_string()) return 503;
  const std::string& name = code->get_ref<const std::string&>();
  if (name == "bad_request" || name == "bad_json" || name == "too_long") return 400;
  if (name == "not_found" || name == "unknown_command") return 404;
  if (name == "refused" || name == "busy") return 409;
  return 503;
}

}  // namespace vellumor::http
