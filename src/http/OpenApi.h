// OpenApi: the API's OpenAPI 3.1 document, built from the command table (control/CommandTable.h),
// so every command has its path, with its arguments as the table declares them, and nothing else
// has one. The replies' shapes come from the control protocol's JSON Schema (the one that
// docs/control.schema.json holds, compiled into the program).
#pragma once

#include <string>
#include <string_view>

namespace vellumor::http {

// The control protocol's schema as the program was built with it.
std::string_view ControlSchemaText();

// The OpenAPI document (JSON): POST /api/v1/COMMAND for each command of the table (watch is
// GET /api/v1/events), the replies' shapes from `schema`, GET status and messages, the events, the
// upload and the login.
std::string BuildOpenApi(std::string_view schema);

}  // namespace vellumor::http
