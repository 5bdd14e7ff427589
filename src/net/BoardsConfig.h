// BoardsConfig: the [boards] section of vellumor.conf (in MqttConfigFolder(), read with IniFile).
//
//   [boards]
//   mode=single          single (the default), mirror or span
//   order=KEY KEY ...    the boards' stable keys, leftmost first, separated by blanks or commas
//
// Readers never throw: a mode that is none of the three is an error (a sentence naming the key)
// and leaves single, so a typing mistake never lights boards the owner did not ask for. A span
// sign has at most kMaxSignBoards boards (the views show no more): an order of more in span mode
// is an error too (the order is kept; the boards past the last place a sign spans stay dark).
#pragma once

#include <string>
#include <vector>

#include "device/BoardsSettings.h"

namespace vellumor {

class IniFile;

BoardsSettings ReadBoardsSettings(const IniFile& ini, std::vector<std::string>& errors);

// Reads the file at `path`; a missing file gives the defaults.
BoardsSettings ReadBoardsSettingsFile(const std::string& path, std::vector<std::string>& errors);

// Writes order= into the [boards] section of the file at `path` (created when missing, with its
// folder), keeping every other section, key and comment. False with `error` set when there are
// more than kMaxSignBoards keys, the keys do not fit one value or the file cannot be written.
bool WriteBoardsOrder(const std::string& path, const std::vector<std::string>& keys,
                      std::string& error);

}  // namespace vellumor
