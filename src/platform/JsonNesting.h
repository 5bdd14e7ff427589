// How deeply a JSON text nests its arrays and objects, found without parsing it.
//
// The JSON reader takes each level of nesting on the stack, so a short line of brackets could
// end the program before any check of its contents runs. Every way in that reads JSON from
// outside (the control socket, MQTT) asks this first and refuses a text that nests deeper than
// kMaxJsonNesting. Brackets inside strings do not count; the text need not be valid JSON.
#pragma once

#include <cstddef>
#include <string_view>

namespace vellumor {

// Far more than any request needs (a picture of a message of a request is three levels).
constexpr size_t kMaxJsonNesting = 32;

inline bool JsonNestingWithin(std::string_view text, size_t limit = kMaxJsonNesting) {
  size_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace vellumor
