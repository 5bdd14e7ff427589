#include "control/Request.h"

#include "control/CommandTable.h"
#include "model/MessageRecord.h"
#include "platform/JsonNesting.h"

namespace vellumor::control {

using nlohmann::json;

const char* ErrorCodeName(ErrorCode code) {
  switch (code) {
    case ErrorCode::BadRequest:
      return "bad_request";
    case ErrorCode::BadJson:
      return "bad_json";
    case ErrorCode::TooLong:
      return "too_long";
    case ErrorCode::UnknownCommand:
      return "unknown_command";
    case ErrorCode::Refused:
      return "refused";
    case ErrorCode::NotFound:
      return "not_found";
    case ErrorCode::Busy:
      return "busy";
    case ErrorCode::Internal:
      return "internal";
  }
  return "internal";
}

const char* DirectionName(int direction) {
  switch (direction) {
    case RollDirection::UP:
      return "up";
    case RollDirection::DOWN:
      return "down";
    case RollDirection::LEFT:
      return "left";
    case RollDirection::RIGHT:
      return "right";
    default:
      return "stable";
  }
}

const char* BrightnessName(int level) {
  switch (level) {
    case 0:
      return "low";
    case 1:
      return "middle";
    default:
      return "high";
  }
}

ParseResult ParseRequest(std::string_view line, const ParseOptions& options) {
  ParseResult result;
  if (line.size() > options.maxBytes) {
    result.code = ErrorCode::TooLong;
    result.message = "the request is longer than " + std::to_string(options.maxBytes) + " bytes";
    return result;
  }
  if (!JsonNestingWithin(line)) {
    result.code = ErrorCode::BadJson;
    result.message = "the request nests arrays or objects more than " +
                     std::to_string(kMaxJsonNesting) + " levels deep";
    return result;
  }
  json object = json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
  if (object.is_discarded()) {
    result.code = ErrorCode::BadJson;
    result.message = "the request is not valid JSON (one object per line, UTF-8)";
    return result;
  }
  if (!object.is_object()) {
    result.message = "a request must be a JSON object";
    return result;
  }
  if (const auto id = object.find("request_id"); id != object.end()) result.request.requestId = *id;
  const auto command = object.find("command");
  if (command == object.end() || !command->is_string()) {
    result.message = "a request needs \"command\", the command's name";
    return result;
  }
  result.request.command = command->get<std::string>();
  result.request.spec = FindCommand(result.request.command);
  if (result.request.spec == nullptr) {
    result.code = ErrorCode::UnknownCommand;
    result.message = "unknown command \"" + result.request.command + "\"";
    return result;
  }
  try {
    ReadArguments(*result.request.spec, object, result.request, options);
  } catch (const Invalid& invalid) {
    result.code = invalid.code;
    result.message = invalid.message;
    return result;
  }
  result.ok = true;
  return result;
}

std::string ReplyText(const json& requestId, const Outcome& outcome) {
  json reply = json::object();
  reply["ok"] = outcome.ok;
  reply["request_id"] = requestId;
  if (outcome.ok) {
    for (const auto& item : outcome.fields.items()) {
      if (item.key() != "ok" && item.key() != "request_id") reply[item.key()] = item.value();
    }
  } else {
    reply["error"] = {{"code", ErrorCodeName(outcome.code)}, {"message", outcome.message}};
  }
  // Texts from the board's code page are valid UTF-8 by now; anything else is replaced rather
  // than thrown about.
  return reply.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace vellumor::control
