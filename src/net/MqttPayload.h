// MqttPayload: turns an MQTT command message into one command-layer request, and names the topic
// its reply goes to. The payloads are the control socket's JSON requests; this file adds only
// what the topic says and refuses what cannot be a request, so the command layer stays the one
// judge of commands and their arguments.
//
//   <prefix>/cmd/<name>   payload: a JSON object (its "command", if any, must be <name>), or
//                         empty for a command without arguments
//   <prefix>/cmd/notify   also a payload that is not a JSON object (does not start with "{"):
//                         the notification's text (a JSON string's value, else the bytes)
//   <prefix>/cmd          payload: a JSON object with "command"
//
// Replies go to <prefix>/reply/<name>, or <prefix>/reply when no command could be read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vellumor {

// Payloads larger than this are refused with "too_long" before they are parsed: the command
// layer's limit for a network request, whose pictures and sounds come as bytes.
constexpr size_t kMaxCommandPayload = 4 * 1024 * 1024;

struct InboundCommand {
  std::string name;        // the command's name; "" when none could be read
  std::string request;     // the request for CommandPort::Submit; "" when refused here
  std::string errorReply;  // the reply when refused here; "" otherwise
};

// The command topics' filters, for subscribing: "<prefix>/cmd/+" and "<prefix>/cmd".
std::string CommandFilter(const std::string& prefix);
std::string BareCommandTopic(const std::string& prefix);

// True when `topic` is one of the command topics under `prefix`.
bool IsCommandTopic(const std::string& prefix, std::string_view topic);

// Builds the request for a message on `topic` (a command topic) with `payload`.
InboundCommand ReadCommand(const std::string& prefix, std::string_view topic,
                           std::string_view payload);

// The topic of one state value: "<prefix>/state/<suffix>".
std::string StateTopic(const std::string& prefix, std::string_view suffix);

// The topic the reply to `command` goes to.
std::string ReplyTopic(const std::string& prefix, const std::string& command);

// A reply {"ok": false, "request_id": ..., "error": {"code", "message"}}; `requestIdJson` is
// the request's id as JSON text, or "" when it had none.
std::string ErrorReply(const std::string& code, const std::string& message,
                       const std::string& requestIdJson);

}  // namespace vellumor
