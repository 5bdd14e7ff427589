// ApiRequest: how an HTTP call of the API becomes one request of the command layer, and how the
// command layer's reply becomes an HTTP answer. No command is known here: the address names it
// and the command layer alone decides whether it exists and what its arguments mean.
//
//   POST /api/v1/COMMAND  {"text": "Door!"}   ->  {"command": "COMMAND", "text": "Door!"}
//
// The body is a JSON object of the command's arguments (empty: none). Anywhere in it, a string
// that is an upload's id ("media:..." from POST /api/v1/media) stands for that file: it is
// handed to the command as the upload's file, wherever the command takes a file.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vellumor::http {

// The largest body a command call may have (the control socket's line limit).
constexpr size_t kMaxCommandBody = 64 * 1024;

struct ApiAnswer {
  int status = 200;
  std::string body;  // a JSON object: the command layer's reply, or an error of the same form
};

// Turns an upload's id into what a command takes in place of a path; false when there is no
// such upload.
using MediaResolver = std::function<bool(const std::string& id, std::string& file)>;

// True for a text of the form of an upload's id: "media:" and 1 to 80 letters, digits, "-",
// "_" and "." (no "..", no leading ".").
bool IsMediaId(std::string_view text);

// Builds the request for `command` with `body`. False with `failure` set (400 bad_json or
// bad_request, 404 not_found for a name no command can have or an unknown upload, 413
// too_long).
bool BuildCommandRequest(std::string_view command, std::string_view body,
                         const MediaResolver& media, std::string& request, ApiAnswer& failure);

// The HTTP status for a reply of the command layer: 200 when it is ok; by its error's code
// otherwise (400 bad_request, bad_json, too_long; 404 not_found, unknown_command; 409 refused,
// busy; 503 internal or a reply that cannot be read).
int StatusForReply(std::string_view reply);

// An error body of the command layer's form: {"ok": false, "request_id": null, "error": ...}.
std::string ErrorBody(std::string_view code, std::string_view message);

}  // namespace vellumor::http
