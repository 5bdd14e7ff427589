// Linked into the ui tests only while the message store library does not exist yet: the few
// MessageStore operations the line edits use, with the documented limits, so the machinery can
// be tested on its own. Dropped by the build as soon as vellumor_store is there.
#include <algorithm>
#include <cstring>

#include "store/MessageStore.h"

namespace vellumor {

MessageStore::MessageStore(std::string programFolder, UserPrompt* prompt, Player* player)
    : programFolder_(std::move(programFolder)), prompt_(prompt), player_(player) {}

MessageStore::~MessageStore() = default;

int MessageStore::AddMessage(int type) {
  if (count >= kMaxMessages || (type != TEXT && type != BITMAP)) return -1;
  records[count] = MessageRecord{};
  records[count].type = type;
  return ++count;
}

namespace {

char* Field(MessageRecord& r, RecordText field, int slot, size_t* limit) {
  *limit = field == RecordText::Content ? kMaxContentLength : kMaxPathLength;
  switch (field) {
    case RecordText::Content: return r.content;
    case RecordText::VoiceFile: return r.voiceFile;
    case RecordText::PictureFile:
      return slot >= 1 && slot <= kMaxPictures ? r.pictures[slot - 1].pictureFile : nullptr;
    case RecordText::PictureVoiceFile:
      return slot >= 1 && slot <= kMaxPictures ? r.pictures[slot - 1].voiceFile : nullptr;
  }
  return nullptr;
}

}  // namespace

std::string MessageStore::ReadText(int row, RecordText field, int slot) const {
  if (row < 1 || row > kMaxMessages) return {};
  std::lock_guard<std::mutex> lock(storeLock_);
  size_t limit = 0;
  const char* text = Field(const_cast<MessageRecord&>(records[row - 1]), field, slot, &limit);
  return text == nullptr ? std::string() : std::string(text);
}

void MessageStore::WriteText(int row, RecordText field, int slot, std::string_view text) {
  if (row < 1 || row > kMaxMessages) return;
  std::lock_guard<std::mutex> lock(storeLock_);
  size_t limit = 0;
  char* target = Field(records[row - 1], field, slot, &limit);
  if (target == nullptr) return;
  const size_t n = std::min(limit, text.size());
  std::memcpy(target, text.data(), n);
  target[n] = '\0';
}

}  // namespace vellumor
