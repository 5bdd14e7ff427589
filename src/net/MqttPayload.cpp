#include "net/MqttPayload.h"

#include <nlohmann/json.hpp>

#include "platform/JsonNesting.h"

namespace vellumor {
namespace {

using nlohmann::json;

// Command names as the command layer spells them; anything else never reaches it as a name.
bool IsCommandName(std::string_view name) {
  if (name.empty() || name.size() > 32) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

constexpr const char* kBlank = " \t\r\n";

// A notify payload that is not a JSON object (what a Node-RED inject or an automation's text
// gives) is the notification's text: a JSON string's value, else the payload itself without the
// blanks around it. One that starts with "{" is meant as an object and read as one, so that a
// mistake in it is told rather than shown on the board.
std::optional<json> PlainNotifyRequest(const std::string& name, std::string_view payload) {
  if (name != "notify") return std::nullopt;
  const size_t first = payload.find_first_not_of(kBlank);
  if (first == std::string_view::npos || payload[first] == '{') return std::nullopt;
  const std::string_view text = payload.substr(first, payload.find_last_not_of(kBlank) + 1 - first);
  json value = json::parse(text.begin(), text.end(), nullptr, false);
  if (!value.is_string()) value = std::string(text);
  return json{{"text", std::move(value)}};
}

}  // namespace

std::string CommandFilter(const std::string& prefix) { return prefix + "/cmd/+"; }
std::string BareCommandTopic(const std::string& prefix) { return prefix + "/cmd"; }

bool IsCommandTopic(const std::string& prefix, std::string_view topic) {
  const std::string bare = BareCommandTopic(prefix);
  if (topic == bare) return true;
  return topic.size() > bare.size() + 1 && topic.substr(0, bare.size()) == bare &&
         topic[bare.size()] == '/' && topic.find('/', bare.size() + 1) == std::string_view::npos;
}

std::string StateTopic(const std::string& prefix, std::string_view suffix) {
  std::string topic = prefix;
  topic += "/state/";
  topic += suffix;
  return topic;
}

std::string ReplyTopic(const std::string& prefix, const std::string& command) {
  return command.empty() ? prefix + "/reply" : prefix + "/reply/" + command;
}

std::string ErrorReply(const std::string& code, const std::string& message,
                       const std::string& requestIdJson) {
  json reply = {{"ok", false}};
  if (!requestIdJson.empty()) {
    json id = json::parse(requestIdJson, nullptr, false);
    if (!id.is_discarded()) reply["request_id"] = std::move(id);
  }
  reply["error"] = {{"code", code}, {"message", message}};
  return reply.dump(-1, ' ', false, json::error_handler_t::replace);
}

InboundCommand ReadCommand(const std::string& prefix, std::string_view topic,
                           std::string_view payload) {
  InboundCommand out;
  const std::string bare = BareCommandTopic(prefix);
  std::string topicName;
  if (topic.size() > bare.size()) topicName = std::string(topic.substr(bare.size() + 1));
  if (!topicName.empty()) {
    if (!IsCommandName(topicName)) {
      out.errorReply = ErrorReply("unknown_command", "no command is named so", "");
      return out;
    }
    out.name = topicName;
  }

  if (payload.size() > kMaxCommandPayload) {
    out.errorReply = ErrorReply("too_long", "the request is longer than 4 MiB", "");
    return out;
  }

  json request = json::object();
  const bool blank = payload.find_first_not_of(" \t\r\n") == std::string_view::npos;
  if (!blank && !JsonNestingWithin(payload)) {
    out.errorReply = ErrorReply("bad_json",
                                "the payload nests arrays or objects more than " +
                                    std::to_string(kMaxJsonNesting) + " levels deep",
                                "");
    return out;
  }
  if (auto plain = PlainNotifyRequest(out.name, payload)) {
    request = std::move(*plain);
  } else if (!blank) {
    request = json::parse(payload.begin(), payload.end(), nullptr, false);
    if (request.is_discarded()) {
      out.errorReply = ErrorReply("bad_json", "the payload is not JSON", "");
      return out;
    }
    if (!request.is_object()) {
      out.errorReply = ErrorReply("bad_request", "the payload must be a JSON object", "");
      return out;
    }
  }

  std::string requestId;
  if (auto id = request.find("request_id"); id != request.end()) {
    requestId = id->dump(-1, ' ', false, json::error_handler_t::replace);
  }

  auto command = request.find("command");
  if (command != request.end()) {
    if (!command->is_string()) {
      out.errorReply = ErrorReply("bad_request", "\"command\" must be a string", requestId);
      return out;
    }
    const std::string named = command->get<std::string>();
    if (!out.name.empty() && named != out.name) {
      out.errorReply = ErrorReply(
          "bad_request", "the payload's command \"" + named + "\" is not the topic's", requestId);
      return out;
    }
    if (out.name.empty() && IsCommandName(named)) out.name = named;
  } else if (out.name.empty()) {
    out.errorReply = ErrorReply("bad_request", "the request names no command", requestId);
    return out;
  } else {
    request["command"] = out.name;
  }
  out.request = request.dump(-1, ' ', false, json::error_handler_t::replace);
  return out;
}

}  // namespace vellumor
