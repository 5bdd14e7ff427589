// Fuzzes what the MQTT bridge reads from outside: the [mqtt] configuration (and the same file's
// [boards]), command messages
// (topic and payload), and the command layer's replies and events it turns into state topics.
// The first byte picks the reader; every answer must be well-formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "net/BoardState.h"
#include "net/BoardsConfig.h"
#include "net/FramePng.h"
#include "net/MqttConfig.h"
#include "net/MqttPayload.h"
#include "platform/IniFile.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsJsonObject(const std::string& text) {
  const auto value = nlohmann::json::parse(text, nullptr, false);
  return !value.is_discarded() && value.is_object();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string prefix = "vellumor/0123456789abcdef";
  switch (data[0] % 3) {
    case 0: {
      vellumor::IniFile ini;
      ini.Parse(input);
      const auto result = vellumor::ReadMqttConfig(ini, "0123456789abcdef", "/etc/vellumor");
      // The same file's [boards]: a mode is one of the three, every key is a word.
      std::vector<std::string> boardErrors;
      const auto boards = vellumor::ReadBoardsSettings(ini, boardErrors);
      Check(boardErrors.size() <= 1);
      for (const std::string& key : boards.order) {
        Check(!key.empty() && key.find_first_of(" \t,") == std::string::npos);
      }
      Check(!result.enabled || result.errors.empty());
      if (result.enabled) {
        Check(vellumor::IsValidTopicPrefix(result.config.topicPrefix));
        Check(result.config.port >= 1 && result.config.port <= 65535);
        Check(result.config.frameIntervalMs >= 100 && result.config.frameIntervalMs <= 3600000);
      }
      break;
    }
    case 1: {
      // The first line is the topic below the prefix, the rest the payload.
      const size_t end = input.find('\n');
      const std::string topic = prefix + input.substr(0, end);
      const std::string payload = end == std::string::npos ? "" : input.substr(end + 1);
      if (!vellumor::IsCommandTopic(prefix, topic)) break;
      const auto command = vellumor::ReadCommand(prefix, topic, payload);
      Check(command.request.empty() != command.errorReply.empty());
      Check(IsJsonObject(command.request.empty() ? command.errorReply : command.request));
      break;
    }
    default: {
      vellumor::BoardState state;
      for (const auto& update : state.ApplyStatus(input)) Check(!update.payload.empty());
      for (const auto& update : state.ApplyMessages(input)) Check(IsJsonObject(update.payload));
      if (const auto* rows = state.MessageRows()) {
        for (int row : *rows) {
          Check(row >= vellumor::kFirstMessageRow &&
                row < vellumor::kFirstMessageRow + vellumor::kMessageSlots);
        }
      }
      state.ApplyEvent(input);
      // Frame rows of one board or of a span sign (the first byte picks the width, up to past
      // the widest sign), or of no whole number of boards.
      vellumor::FrameRows rows(vellumor::kStandardBoard.rows);
      const size_t boardWidth = vellumor::kStandardBoard.columns;
      const size_t width = input.empty()
                               ? boardWidth
                               : boardWidth * (static_cast<unsigned char>(input[0]) % 10) +
                                     (static_cast<unsigned char>(input[0]) >= 200 ? 1 : 0);
      for (size_t i = 0; i < rows.size(); ++i) {
        rows[i] = 1 + i * width < input.size() ? input.substr(1 + i * width, width) : "";
      }
      const std::string png = vellumor::EncodeFramePng(rows);
      Check(png.empty() != vellumor::IsValidFrame(rows));
      // The picture is as wide as the rows (the width in IHDR, big-endian, from byte 16).
      if (!png.empty()) {
        Check(png.size() > 24);
        uint32_t pngWidth = 0;
        for (size_t i = 16; i < 20; ++i)
          pngWidth = pngWidth << 8 | static_cast<unsigned char>(png[i]);
        Check(pngWidth == rows[0].size());
      }
      break;
    }
  }
  return 0;
}
