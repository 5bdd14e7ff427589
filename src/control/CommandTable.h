// CommandTable: every command of the control protocol, each declared once.
//
// A command is its name, a line of help, its arguments (name, type, range or choices, whether it
// is required, help) and two functions: how its checked arguments become a Request (checks that
// span arguments, and the fields a handler needs), and how the Request is carried out on a
// ControlTarget. The parser (Request.h), the dispatch (CommandLayer), the JSON Schema of requests
// (docs/control.schema.json), the tables of docs/control.md, vellumorctl's usage and completion and
// the MQTT discovery entities all come from this table or are checked against it.
//
// The table is built at the first call of Commands() and never changes; it may be read from any
// thread.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/ControlTarget.h"

namespace vellumor::control {

struct Request;
struct ParseOptions;

enum class ArgumentType {
  Integer,      // a whole number from `low` to `high`
  Number,       // any number from `low` to `high`, in `unit`
  Boolean,      // true or false
  Text,         // a string, read as `form` says, of `low` to `high` characters
  Choice,       // one of `choices` (on the wire: the name; to a reader: its index)
  Media,        // a path, or {"data": "<base64>"} (the file's bytes)
  MediaList,    // `low` to `high` media
  PictureList,  // up to `high` picture slots: a media, or {"file": media, "voice": media}
  NumberList,   // `low` to `high` numbers
};

enum class TextForm {
  Plain,         // UTF-8 without control characters; `high` counts bytes
  Board,         // a stored message's text: Windows-1252 (a character it lacks is refused)
  Notification,  // UTF-8 drawn on the board; each line break becomes a space
};

struct Argument {
  std::string name;
  ArgumentType type = ArgumentType::Text;
  std::string help;  // what the value means, for the docs and the command line
  bool required = false;
  double low = 0;   // Integer, Number: the range; Text: the shortest; lists: the fewest items
  double high = 0;  // Integer, Number: the range; Text: the longest (0: no limit); lists: the most
  std::vector<std::string> choices;  // Choice
  TextForm form = TextForm::Plain;   // Text
  std::string unit;                  // Number: "seconds"
  std::string items;                 // lists: what one item is, in messages ("pictures")
  std::string missing;      // the error when a required one is missing; empty: "X needs \"name\""
  std::string defaultText;  // what holds when it is not given, for the docs; empty: nothing

  Argument Required(std::string whenMissing = "") const;
  Argument Default(std::string text) const;
};

// A request's arguments once the table checked them: every one given has its declared type and
// range, texts are converted as their form says, and no unknown name is among them.
class Arguments {
 public:
  Arguments(const struct Command& command, const nlohmann::json& checked)
      : command_(command), checked_(checked) {}

  const nlohmann::json* Get(std::string_view name) const;  // null when not given (or null)
  bool Has(std::string_view name) const { return Get(name) != nullptr; }
  int Int(std::string_view name, int fallback) const;
  double Number(std::string_view name, double fallback) const;
  bool Bool(std::string_view name, bool fallback) const;
  std::optional<std::string> Text(std::string_view name) const;
  std::optional<int> Choice(std::string_view name) const;  // the index among the choices

 private:
  const struct Command& command_;
  const nlohmann::json& checked_;
};

// A failed check, thrown by a reader and answered by the parser as an error reply.
struct Invalid {
  ErrorCode code;
  std::string message;
};

// Fills the Request fields the handler reads from the checked arguments (also found in
// Request::args), with the checks that span arguments; throws Invalid.
using Reader = void (*)(const Arguments& args, Request& request, const ParseOptions& options);
// Carries the request out: calls the target, which answers through `done` exactly once.
using Handler = void (*)(ControlTarget& target, Request& request, Done done);

struct Command {
  std::string name;
  std::string help;   // one line: what it does
  std::string usage;  // the words after the name on vellumorctl's command line ("N M"); "" for none
  std::vector<Argument> arguments;
  Reader read = nullptr;      // null: the handler reads Request::args
  Handler run = nullptr;      // null only for "watch", which the command layer serves itself
  bool onCommandLine = true;  // false: vellumorctl reaches it through another's syntax

  const Argument* Find(std::string_view argument) const;
};

// Every command, in the order the docs list them.
const std::vector<Command>& Commands();
// The command named so, or null.
const Command* FindCommand(std::string_view name);

// Checks `request`'s arguments (every member but "command" and "request_id") against `command`
// and reads them into `out` (Request::args, then the command's reader). Throws Invalid.
void ReadArguments(const Command& command, const nlohmann::json& request, Request& out,
                   const ParseOptions& options);

// The program's version ("1.4.0"), for replies and the documents generated from the table.
const char* ProgramVersion();

// JSON Schema (2020-12) of one argument's value, and of one command's arguments as an object
// (without "command" and "request_id"); self-contained, with no $ref.
nlohmann::ordered_json ToJsonSchema(const Argument& argument);
nlohmann::ordered_json ToJsonSchema(const Command& command);
// The schema of a whole request line, as $defs/request of docs/control.schema.json holds it.
nlohmann::ordered_json RequestSchema();

}  // namespace vellumor::control
