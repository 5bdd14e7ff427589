// Request: one line of the control protocol turned into a checked command, and the reply line.
//
// ParseRequest reads one JSON object (at most kMaxRequestBytes), checks the command's name, the
// names and types of its arguments and their ranges, and converts the texts of stored messages
// to the LED font's code page (Windows-1252; a character it cannot hold is refused, named); a
// notification's text stays UTF-8 (it is drawn with the Unicode font as well). Whatever the input,
// it returns a Request or an error with a code and a message naming the argument at fault; it never
// throws. The commands and their arguments are declared in CommandTable.h; docs/control.md lists
// them.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "control/ControlTarget.h"

namespace vellumor::control {

constexpr int kSchemaVersion = 1;
constexpr size_t kMaxRequestBytes = 64 * 1024;
constexpr size_t kMaxKeyBytes = 64;

// NOLINT below: nlohmann::json's destructor may allocate while it takes apart a nested request
// id; that failing ends the program, as any lack of memory here does.
struct Request {  // NOLINT(bugprone-exception-escape): the json member's destructor, see above
  nlohmann::json requestId;  // echoed in the reply; null when the request has none
  std::string command;
  const struct Command* spec = nullptr;  // the table's entry for `command`, once it is known
  nlohmann::json args;                   // the arguments, checked as the table declares them

  NotifyRequest notify;    // notify, picture
  bool all = false;        // dismiss
  std::string key;         // dismiss
  int row = 0;             // message, message_set, remove, swap
  int other = 0;           // swap
  int type = 0;            // add: TEXT or BITMAP
  MessageChanges changes;  // message_set, add
  int level = 0;           // brightness
  bool frames = false;     // watch
  live::App app;           // app_set; app_remove: its name
};

struct ParseResult {  // NOLINT(bugprone-exception-escape): it holds a Request, see above
  bool ok = false;
  Request request;  // the request id is kept even when the rest failed
  ErrorCode code = ErrorCode::BadRequest;
  std::string message;
};

// What a request's way in allows. A network way in (MQTT, and any later one) sends larger
// requests, since media come in them as bytes, and names no file of this computer (no absolute
// path) unless vellumor.conf allows it; the local socket is the user's own and keeps paths.
struct ParseOptions {
  size_t maxBytes = kMaxRequestBytes;
  bool hostPaths = true;
};
// The largest request of a network way in, and the largest media file sent in one (decoded).
constexpr size_t kMaxNetworkRequestBytes = 4 * 1024 * 1024;
constexpr size_t kMaxMediaBytes = 1024 * 1024;

ParseResult ParseRequest(std::string_view line, const ParseOptions& options = {});

// The reply line (no line break) for a request with id `requestId`.
std::string ReplyText(const nlohmann::json& requestId, const Outcome& outcome);

// The names on the wire.
const char* DirectionName(int direction);  // "up" ... "stable"
const char* BrightnessName(int level);     // "low", "middle", "high"

}  // namespace vellumor::control
