// OpenApi: the API's OpenAPI 3.1 document, built from the control protocol's JSON Schema (the
// one that docs/control.schema.json holds, compiled into the program), so every command the
// schema names has its path and nothing else has one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vellumor::http {

// The control protocol's schema as the program was built with it.
std::string_view ControlSchemaText();

// The commands the schema's request names, in its order; empty when it cannot be read.
std::vector<std::string> SchemaCommands(std::string_view schema);

// The OpenAPI document (JSON) for `schema`: POST /api/v1/COMMAND for each command (watch is
// GET /api/v1/events), GET status and messages, the events, the upload and the login.
std::string BuildOpenApi(std::string_view schema);

}  // namespace vellumor::http
