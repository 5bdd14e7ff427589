// A checker for the part of JSON Schema (2020-12) that docs/control.schema.json uses: $ref into
// #/$defs, allOf, oneOf, anyOf, type, const, enum, properties, required, additionalProperties
// (false), items, minItems, maxItems, minimum, maximum, minLength, maxLength, pattern. Any other
// keyword in the schema is reported as unknown, so the schema cannot quietly outgrow it.
#pragma once

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>

namespace vellumor::testing {

class JsonSchemaCheck {
 public:
  explicit JsonSchemaCheck(const std::string& schemaFile) {
    std::ifstream in(schemaFile);
    std::stringstream text;
    text << in.rdbuf();
    root_ = nlohmann::json::parse(text.str());
  }

  // Empty when `value` matches definition `def` of the schema, else what failed where.
  std::string Check(const nlohmann::json& value, const std::string& def) const {
    if (!root_["$defs"].contains(def)) return "the schema has no definition " + def;
    return Match(value, root_["$defs"][def], "$");
  }

  // Checks one line of text (must be JSON) against `def`.
  std::string CheckLine(const std::string& line, const std::string& def) const {
    const auto value = nlohmann::json::parse(line, nullptr, false);
    if (value.is_discarded()) return "not JSON: " + line;
    const std::string error = Check(value, def);
    return error.empty() ? error : error + " in " + line;
  }

 private:
  static bool HasType(const nlohmann::json& v, const std::string& type) {
    if (type == "object") return v.is_object();
    if (type == "array") return v.is_array();
    if (type == "string") return v.is_string();
    if (type == "integer") return v.is_number_integer() || v.is_number_unsigned();
    if (type == "number") return v.is_number();
    if (type == "boolean") return v.is_boolean();
    if (type == "null") return v.is_null();
    return false;
  }

  static size_t CodePoints(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? 1 : 0;
    return n;
  }

  std::string Match(const nlohmann::json& v, const nlohmann::json& s, const std::string& at) const {
    for (const auto& item : s.items()) {
      const std::string& k = item.key();
      const nlohmann::json& a = item.value();
      std::string e;
      if (k == "$ref") {
        const std::string prefix = "#/$defs/";
        const std::string ref = a.get<std::string>();
        if (ref.rfind(prefix, 0) != 0) return "unsupported $ref " + ref;
        e = Match(v, root_["$defs"][ref.substr(prefix.size())], at);
      } else if (k == "allOf") {
        for (const auto& sub : a) {
          if (e.empty()) e = Match(v, sub, at);
        }
      } else if (k == "oneOf" || k == "anyOf") {
        int matches = 0;
        std::string last;
        for (const auto& sub : a) {
          const std::string r = Match(v, sub, at);
          if (r.empty())
            ++matches;
          else
            last = r;
        }
        if (matches == 0) e = at + ": matches none of " + k + " (last: " + last + ")";
        if (k == "oneOf" && matches > 1) e = at + ": matches several of oneOf";
      } else if (k == "type") {
        bool ok = false;
        if (a.is_array()) {
          for (const auto& t : a) ok = ok || HasType(v, t.get<std::string>());
        } else {
          ok = HasType(v, a.get<std::string>());
        }
        if (!ok) e = at + ": not of type " + a.dump();
      } else if (k == "const") {
        if (v != a) e = at + ": is not " + a.dump();
      } else if (k == "enum") {
        bool found = false;
        for (const auto& c : a) found = found || v == c;
        if (!found) e = at + ": " + v.dump() + " is not one of " + a.dump();
      } else if (k == "properties") {
        if (v.is_object()) {
          for (const auto& p : a.items()) {
            if (v.contains(p.key()) && e.empty())
              e = Match(v[p.key()], p.value(), at + "." + p.key());
          }
        }
      } else if (k == "required") {
        if (v.is_object()) {
          for (const auto& r : a) {
            if (!v.contains(r.get<std::string>())) e = at + ": lacks " + r.get<std::string>();
          }
        }
      } else if (k == "additionalProperties") {
        if (v.is_object() && a == false) {
          for (const auto& p : v.items()) {
            if (!s.contains("properties") || !s["properties"].contains(p.key()))
              e = at + ": unexpected " + p.key();
          }
        }
      } else if (k == "items") {
        if (v.is_array()) {
          for (size_t i = 0; i < v.size() && e.empty(); ++i)
            e = Match(v[i], a, at + "[" + std::to_string(i) + "]");
        }
      } else if (k == "minItems") {
        if (v.is_array() && v.size() < a.get<size_t>()) e = at + ": too few items";
      } else if (k == "maxItems") {
        if (v.is_array() && v.size() > a.get<size_t>()) e = at + ": too many items";
      } else if (k == "minimum") {
        if (v.is_number() && v.get<double>() < a.get<double>()) e = at + ": below " + a.dump();
      } else if (k == "maximum") {
        if (v.is_number() && v.get<double>() > a.get<double>()) e = at + ": above " + a.dump();
      } else if (k == "minLength") {
        if (v.is_string() && CodePoints(v.get<std::string>()) < a.get<size_t>())
          e = at + ": too short";
      } else if (k == "maxLength") {
        if (v.is_string() && CodePoints(v.get<std::string>()) > a.get<size_t>())
          e = at + ": too long";
      } else if (k == "pattern") {
        if (v.is_string() &&
            !std::regex_search(v.get<std::string>(), std::regex(a.get<std::string>()))) {
          e = at + ": does not match " + a.get<std::string>();
        }
      } else if (k == "description" || k == "title" || k == "$schema" || k == "$id" ||
                 k == "$defs") {
      } else {
        e = "the checker does not know the keyword " + k;
      }
      if (!e.empty()) return e;
    }
    return {};
  }

  nlohmann::json root_;
};

}  // namespace vellumor::testing
