#include "http/OpenApi.h"

#include <nlohmann/json.hpp>

#include "control/CommandTable.h"

namespace vellumor::http {
namespace {

using nlohmann::json;

// The schema's references point into $defs; in the document they point into components.
void MoveReferences(json& value) {
  if (value.is_object()) {
    for (auto& [key, item] : value.items()) {
      if (key == "$ref" && item.is_string()) {
        std::string target = item.get<std::string>();
        const std::string from = "#/$defs/";
        if (target.rfind(from, 0) == 0) item = "#/components/schemas/" + target.substr(from.size());
      } else {
        MoveReferences(item);
      }
    }
  } else if (value.is_array()) {
    for (auto& item : value) MoveReferences(item);
  }
}

json ErrorResponse(const char* description) {
  return {{"description", description},
          {"content",
           {{"application/json", {{"schema", {{"$ref", "#/components/schemas/error_reply"}}}}}}}};
}

json Responses(const json& schemas, const std::string& command) {
  const std::string reply = "reply_" + command;
  json ok = {{"description", "done: the command's reply"}};
  ok["content"]["application/json"]["schema"]["$ref"] =
      schemas.contains(reply) ? "#/components/schemas/" + reply : "#/components/schemas/ok_reply";
  return {{"200", ok},
          {"400", ErrorResponse("bad_request, bad_json or too_long")},
          {"401", {{"description", "no valid token or session cookie"}}},
          {"403", {{"description", "the Origin or Host is not this server's"}}},
          {"404", ErrorResponse("not_found or unknown_command")},
          {"409", ErrorResponse("refused or busy")},
          {"429", {{"description", "too many requests from this address"}}},
          {"503", ErrorResponse("internal, or the program is stopping")}};
}

}  // namespace

std::string BuildOpenApi(std::string_view schema) {
  json parsed = json::parse(schema.begin(), schema.end(), nullptr, false);
  json schemas = parsed.is_object() && parsed.contains("$defs") ? parsed["$defs"] : json::object();
  MoveReferences(schemas);
  json doc;
  doc["openapi"] = "3.1.0";
  doc["info"] = {{"title", "Vellumor"},
                 {"version", "1"},
                 {"description",
                  "The commands of the control socket over HTTP: POST /api/v1/COMMAND with the "
                  "arguments as a JSON object answers the socket's reply."}};
  doc["components"]["schemas"] = schemas;
  doc["components"]["securitySchemes"] = {
      {"bearer", {{"type", "http"}, {"scheme", "bearer"}}},
      {"session", {{"type", "apiKey"}, {"in", "cookie"}, {"name", "vellumor_session"}}}};
  doc["security"] = json::array({{{"bearer", json::array()}}, {{"session", json::array()}}});

  json& paths = doc["paths"];
  for (const control::Command& command : control::Commands()) {
    if (command.name == "watch") continue;  // the event stream below
    // The command's arguments as the table declares them; the table's schema has no $ref.
    json arguments = json::parse(control::ToJsonSchema(command).dump());
    arguments["description"] =
        command.help +
        " (docs/control.md describes each argument; a string \"media:...\" from POST "
        "/api/v1/media stands for an uploaded file wherever a file goes)";
    json post;
    post["operationId"] = command.name;
    post["summary"] = command.help;
    post["requestBody"] = {{"required", false},
                           {"content", {{"application/json", {{"schema", arguments}}}}}};
    post["responses"] = Responses(schemas, command.name);
    paths["/api/v1/" + command.name]["post"] = post;
  }
  for (const char* command : {"status", "messages"}) {
    paths[std::string("/api/v1/") + command]["get"] = {
        {"operationId", std::string(command) + "_get"},
        {"summary", std::string("the ") + command + " command without arguments"},
        {"responses", Responses(schemas, command)}};
  }
  paths["/api/v1/events"]["get"] = {
      {"operationId", "watch"},
      {"summary",
       "Server-Sent Events: every event of the watch command (data: the event's JSON, event: "
       "its name, id: a number that grows); frames=1 adds every frame"},
      {"parameters", json::array({{{"name", "frames"},
                                   {"in", "query"},
                                   {"required", false},
                                   {"schema", {{"enum", {"0", "1"}}}}}})},
      {"responses",
       {{"200",
         {{"description", "the event stream"},
          {"content", {{"text/event-stream", {{"schema", {{"type", "string"}}}}}}}}}}}};
  paths["/api/v1/media"]["post"] = {
      {"operationId", "media"},
      {"summary",
       "uploads a picture (BMP, JPEG, PNG, GIF, WebP) or a WAV sound, at most 1 MiB; answers "
       "{\"ok\": true, \"id\": \"media:...\", \"kind\": \"picture\"|\"sound\"}"},
      {"requestBody",
       {{"required", true},
        {"content",
         {{"application/octet-stream",
           {{"schema", {{"type", "string"}, {"format", "binary"}}}}}}}}},
      {"responses",
       {{"200", {{"description", "kept"}}},
        {"400", ErrorResponse("not a picture the program reads, nor a WAV sound")},
        {"413", ErrorResponse("larger than 1 MiB")}}}};
  paths["/api/v1/openapi.json"]["get"] = {{"operationId", "openapi"},
                                          {"summary", "this document"},
                                          {"responses", {{"200", {{"description", "it"}}}}}};
  paths["/login"]["get"] = {
      {"operationId", "login"},
      {"summary", "sets the session cookie for the token given and leads to the page"},
      {"security", json::array()},
      {"parameters", json::array({{{"name", "token"},
                                   {"in", "query"},
                                   {"required", true},
                                   {"schema", {{"type", "string"}}}}})},
      {"responses",
       {{"303", {{"description", "to the page, with the cookie"}}},
        {"401", {{"description", "not the token"}}}}}};
  return doc.dump(1);
}

}  // namespace vellumor::http
