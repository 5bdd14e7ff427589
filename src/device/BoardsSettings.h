// BoardsSettings: how the program drives the boards it finds, as vellumor.conf's [boards]
// section says. Header-only, so the configuration readers need nothing of the device layer.
#pragma once

#include <string>
#include <vector>

namespace vellumor {

// Single: the first matching board plays, the next takes over when it goes. Mirror: every
// matching board shows the same frames. Span: the boards side by side, in their order, form one
// sign as wide as all of them.
enum class BoardMode { Single, Mirror, Span };

struct BoardsSettings {
  BoardMode mode = BoardMode::Single;
  std::vector<std::string> order;  // stable keys, the first (leftmost) place first
};

// The name of a mode in vellumor.conf.
inline const char* BoardModeName(BoardMode mode) {
  switch (mode) {
    case BoardMode::Mirror:
      return "mirror";
    case BoardMode::Span:
      return "span";
    default:
      return "single";
  }
}

// The mode a name (any case) stands for; false for none of them.
inline bool BoardModeFromName(const std::string& name, BoardMode& mode) {
  std::string lower;
  for (char c : name) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  for (BoardMode candidate : {BoardMode::Single, BoardMode::Mirror, BoardMode::Span}) {
    if (lower == BoardModeName(candidate)) {
      mode = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace vellumor
