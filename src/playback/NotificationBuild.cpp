#include "playback/NotificationBuild.h"

#include <algorithm>
#include <cstring>

#include "platform/CodePage.h"
#include "platform/Problem.h"
#include "render/CompiledMessage.h"

namespace vellumor {

std::string BuildNotification(Notification& n, const NotificationContent& content,
                              const LedFont& font,
                              const std::array<int32_t, kRollSpeedSteps>& rollSpeeds,
                              const std::string& programFolder, const BoardModel& board) {
  int32_t speeds[kRollSpeedSteps];
  std::copy(rollSpeeds.begin(), rollSpeeds.end(), speeds);
  MessageRecord record{};
  record.brightness = content.brightness;
  record.rollDirection = content.direction;
  record.rollSpeed = speeds[std::clamp(content.speed, 1, kRollSpeedSteps) - 1];
  record.ray = content.flash ? 1 : 0;
  if (content.pictures.empty()) {
    record.type = MessageType::TEXT;
    n.summary = content.text;
    CompileUtf8Message(n.compiled, record, content.text, font, speeds, content.maxTextLength,
                       board);
  } else {
    record.type = MessageType::BITMAP;
    const size_t count = std::min(content.pictures.size(), static_cast<size_t>(kMaxPictures));
    record.pictureCount = static_cast<int32_t>(count);
    for (size_t i = 0; i < count; ++i) {
      CopyField(record.pictures[i].pictureFile, kMaxPathLength, content.pictures[i]);
      record.pictures[i].pictureIndex = static_cast<int32_t>(i + 1);
    }
    n.summary = std::to_string(count) + " picture(s)";
    n.record = std::make_shared<MessageRecord>(record);
    Problems problems;
    CompileMessage(n.compiled, record, font, speeds, PictureSource(programFolder, &problems),
                   board);
    if (!problems.empty()) return Utf8FromCp1252(problems.front().text);
  }
  if (n.compiled.type == 0) return "nothing to show";
  return {};
}

}  // namespace vellumor
