#include "playback/NotificationBuild.h"

#include <algorithm>
#include <cstring>

#include "platform/CodePage.h"
#include "platform/Mutex.h"
#include "platform/UserPrompt.h"
#include "render/CompiledMessage.h"

namespace vellumor {
namespace {

// Collects what a picture's reading would have shown the user, so the notification can be
// refused with it (nobody waits in front of a box for a notification).
class CollectingPrompt final : public UserPrompt {
 public:
  PromptAnswer Ask(const PromptRequest& request) override EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    if (first_.empty()) first_ = Utf8FromCp1252(request.text);
    return request.buttons == PromptButtons::YesNo ? PromptAnswer::No : PromptAnswer::Ok;
  }
  std::string First() EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return first_;
  }

 private:
  Mutex mutex_;
  std::string first_ GUARDED_BY(mutex_);
};

}  // namespace

std::string BuildNotification(Notification& n, const NotificationContent& content,
                              const LedFont& font,
                              const std::array<int32_t, kRollSpeedSteps>& rollSpeeds,
                              const std::string& programFolder) {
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
    CompileUtf8Message(n.compiled, record, content.text, font, speeds, content.maxTextLength);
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
    CollectingPrompt prompt;
    CompileMessage(n.compiled, record, font, speeds, PictureSource(programFolder, &prompt));
    if (!prompt.First().empty()) return prompt.First();
  }
  if (n.compiled.type == 0) return "nothing to show";
  return {};
}

}  // namespace vellumor
