#include "net/BoardsConfig.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "model/BoardModel.h"
#include "platform/IniFile.h"

namespace vellumor {

namespace {

constexpr const char* kSection = "boards";

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ','; }

}  // namespace

BoardsSettings ReadBoardsSettings(const IniFile& ini, std::vector<std::string>& errors) {
  BoardsSettings settings;
  const std::string mode = ini.Get(kSection, "mode");
  if (!mode.empty() && !BoardModeFromName(mode, settings.mode)) {
    errors.push_back("mode: \"" + mode + "\" is none of single, mirror and span.");
    settings.mode = BoardMode::Single;
  }
  const std::string order = ini.Get(kSection, "order");
  std::string key;
  for (size_t i = 0; i <= order.size(); ++i) {
    if (i == order.size() || IsSeparator(order[i])) {
      if (!key.empty()) settings.order.push_back(key);
      key.clear();
    } else {
      key += order[i];
    }
  }
  if (settings.mode == BoardMode::Span &&
      settings.order.size() > static_cast<size_t>(kMaxSignBoards)) {
    errors.push_back("order: " + std::to_string(settings.order.size()) +
                     " boards are listed, but a sign spans at most " +
                     std::to_string(kMaxSignBoards) + "; the boards past the " +
                     std::to_string(kMaxSignBoards) + "th place stay dark.");
  }
  return settings;
}

BoardsSettings ReadBoardsSettingsFile(const std::string& path, std::vector<std::string>& errors) {
  IniFile ini;
  ini.Load(path);  // a file that cannot be read holds nothing: the defaults
  return ReadBoardsSettings(ini, errors);
}

bool WriteBoardsOrder(const std::string& path, const std::vector<std::string>& keys,
                      std::string& error) {
  std::string value;
  const auto listed = static_cast<size_t>(
      std::count_if(keys.begin(), keys.end(), [](const std::string& key) { return !key.empty(); }));
  if (listed > static_cast<size_t>(kMaxSignBoards)) {
    error = "A sign spans at most " + std::to_string(kMaxSignBoards) + " boards; " +
            std::to_string(listed) + " keys were given.";
    return false;
  }
  for (const std::string& key : keys) {
    if (key.empty()) continue;
    for (char c : key) {
      if (IsSeparator(c) || static_cast<unsigned char>(c) < 0x20) {
        error = "The key \"" + key + "\" holds a blank, a comma or a control character.";
        return false;
      }
    }
    if (!value.empty()) value += ' ';
    value += key;
  }
  if (value.size() > IniFile::kMaxValueLength) {
    error = "The order is longer than the 255 characters vellumor.conf keeps in one value.";
    return false;
  }
  IniFile ini;
  ini.Load(path);
  ini.Set(kSection, "order", value);
  std::error_code ignored;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
  if (!ini.Save(path)) {
    error = "Cannot write " + path + ".";
    return false;
  }
  return true;
}

}  // namespace vellumor
