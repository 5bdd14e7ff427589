// controldocs: the parts of the protocol's documents that the command table decides.
//
//   controldocs check SCHEMA MARKDOWN   exit 1, saying what differs, when they disagree with it
//   controldocs write SCHEMA MARKDOWN   bring them in step
//
// SCHEMA is docs/control.schema.json, whose $defs/request is the table's RequestSchema() (the
// replies and events around it are written by hand). MARKDOWN is docs/control.md: the command
// list between its "<!-- commands -->" and "<!-- /commands -->" lines is written from the table,
// and the table of notification arguments (the one headed "| Argument |") must name exactly the
// arguments of notify and picture.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include "control/CommandTable.h"

namespace {

using nlohmann::ordered_json;
using vellumor::control::Command;
using vellumor::control::Commands;

const char* const kBegin = "<!-- commands -->\n";
const char* const kEnd = "<!-- /commands -->\n";

bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

std::string Compact(const ordered_json& v) {
  if (v.is_object()) {
    std::string s = "{";
    for (const auto& item : v.items()) {
      if (s.size() > 1) s += ", ";
      s += ordered_json(item.key()).dump() + ": " + Compact(item.value());
    }
    return s + "}";
  }
  if (v.is_array()) {
    std::string s = "[";
    for (const auto& item : v) {
      if (s.size() > 1) s += ", ";
      s += Compact(item);
    }
    return s + "]";
  }
  return v.dump();
}

// A value on one line when it fits in 100 columns from `column`, else one member a line.
std::string Pretty(const ordered_json& v, size_t indent, size_t column) {
  const std::string compact = Compact(v);
  if (column + compact.size() <= 100 || !(v.is_object() || v.is_array()) || v.empty())
    return compact;
  const std::string inner(indent + 2, ' ');
  // A list of names or numbers fills its lines.
  if (v.is_array() &&
      std::all_of(v.begin(), v.end(), [](const auto& e) { return e.is_primitive(); })) {
    std::string s = "[";
    size_t at = column + 1;
    for (size_t i = 0; i < v.size(); ++i) {
      std::string item = Compact(v[i]) + (i + 1 < v.size() ? "," : "]");
      if (i > 0 && at + 1 + item.size() > 100) {
        s += "\n" + std::string(column + 1, ' ');
        at = column + 1;
      } else if (i > 0) {
        s += " ";
        ++at;
      }
      s += item;
      at += item.size();
    }
    return s;
  }
  std::string s = v.is_object() ? "{\n" : "[\n";
  bool first = true;
  if (v.is_object()) {
    for (const auto& item : v.items()) {
      const std::string head = ordered_json(item.key()).dump() + ": ";
      s += (first ? "" : ",\n") + inner + head +
           Pretty(item.value(), indent + 2, inner.size() + head.size());
      first = false;
    }
  } else {
    for (const auto& item : v) {
      s += (first ? "" : ",\n") + inner + Pretty(item, indent + 2, inner.size());
      first = false;
    }
  }
  return s + "\n" + std::string(indent, ' ') + (v.is_object() ? "}" : "]");
}

std::string ArgumentList(const Command& command) {
  std::string list;
  for (const auto& a : command.arguments) {
    if (!list.empty()) list += ", ";
    list += "`" + a.name + "`" + (a.required ? " (required)" : "");
  }
  return list.empty() ? "none" : list;
}

std::string CommandList() {
  std::string s = kBegin;
  s += "| Command | Arguments | What it does |\n|---|---|---|\n";
  for (const Command& command : Commands()) {
    s += "| `" + command.name + "` | " + ArgumentList(command) + " | " + command.help + " |\n";
  }
  return s + kEnd;
}

// The names in the first column of the table headed "| Argument |".
std::set<std::string> NotificationTableNames(const std::string& markdown) {
  std::set<std::string> names;
  size_t at = markdown.find("\n| Argument |");
  if (at == std::string::npos) return names;
  std::istringstream lines(markdown.substr(at + 1));
  std::string line;
  std::getline(lines, line);  // the head
  std::getline(lines, line);  // |---|
  while (std::getline(lines, line) && line.rfind("| `", 0) == 0) {
    const size_t end = line.find('`', 3);
    if (end != std::string::npos) names.insert(line.substr(3, end - 3));
  }
  return names;
}

int Run(const std::string& mode, const std::string& schemaPath, const std::string& mdPath) {
  const bool write = mode == "write";
  int faults = 0;

  std::string schemaText;
  if (!ReadFile(schemaPath, schemaText)) {
    std::cerr << "controldocs: cannot read " << schemaPath << "\n";
    return 2;
  }
  ordered_json schema = ordered_json::parse(schemaText, nullptr, false);
  if (!schema.is_object() || !schema.contains("$defs")) {
    std::cerr << "controldocs: " << schemaPath << " is not the control schema\n";
    return 2;
  }
  const ordered_json request = vellumor::control::RequestSchema();
  if (schema["$defs"]["request"] != request) {
    if (write) {
      schema["$defs"]["request"] = request;
      if (!WriteFile(schemaPath, Pretty(schema, 0, 0) + "\n")) return 2;
      std::cout << "controldocs: wrote $defs/request of " << schemaPath << "\n";
    } else {
      std::cerr << schemaPath << ": $defs/request is not what the command table declares\n";
      ++faults;
    }
  }

  std::string markdown;
  if (!ReadFile(mdPath, markdown)) {
    std::cerr << "controldocs: cannot read " << mdPath << "\n";
    return 2;
  }
  const size_t begin = markdown.find(kBegin);
  const size_t end = markdown.find(kEnd);
  if (begin == std::string::npos || end == std::string::npos || end < begin) {
    std::cerr << mdPath << ": no \"<!-- commands -->\" ... \"<!-- /commands -->\" lines\n";
    return 2;
  }
  const std::string list = CommandList();
  if (markdown.compare(begin, end + std::string(kEnd).size() - begin, list) != 0) {
    if (write) {
      markdown.replace(begin, end + std::string(kEnd).size() - begin, list);
      if (!WriteFile(mdPath, markdown)) return 2;
      std::cout << "controldocs: wrote the command list of " << mdPath << "\n";
    } else {
      std::cerr << mdPath << ": the command list is not the command table's\n";
      ++faults;
    }
  }

  std::set<std::string> declared;
  for (const char* name : {"notify", "picture"}) {
    for (const auto& a : vellumor::control::FindCommand(name)->arguments) declared.insert(a.name);
  }
  const std::set<std::string> documented = NotificationTableNames(markdown);
  for (const auto& name : declared) {
    if (documented.count(name) == 0) {
      std::cerr << mdPath << ": the notification arguments lack `" << name << "`\n";
      ++faults;
    }
  }
  for (const auto& name : documented) {
    if (declared.count(name) == 0) {
      std::cerr << mdPath << ": `" << name << "` is no argument of notify or picture\n";
      ++faults;
    }
  }
  if (faults > 0 && !write)
    std::cerr << "(controldocs write " << schemaPath << " " << mdPath << " mends the first two)\n";
  return faults > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 4 ? argv[1] : "";
  if (mode != "check" && mode != "write") {
    std::cerr << "Usage: controldocs check|write SCHEMA MARKDOWN\n";
    return 2;
  }
  return Run(mode, argv[2], argv[3]);
}
