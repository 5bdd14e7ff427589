#include "store/MessageStore.h"

#include <cstdio>
#include <cstring>

namespace vellumor {

// The code sent for a brightness level (0 low, 1 middle, 2 high), as the settings give them.
int32_t MessageStore::BrightnessCodeOf(int level) const {
  return level == 1 ? middleBrightness : level == 2 ? highBrightness : lowBrightness;
}

bool MessageStore::IsValidRow(int row) const {
  return count > 0 && row >= 1 && row <= count &&
         (records[row - 1].type == MessageType::TEXT ||
          records[row - 1].type == MessageType::BITMAP);
}

int MessageStore::AppendMessage(const MessageRecord& record) {
  int row = 0;
  {
    MutexLock lock(storeLock_);
    if (count >= kMaxMessages) return -1;
    records[count] = record;
    row = ++count;
    if (record.type == MessageType::BITMAP) ++bitmapCount;
  }
  TellObservers({ListChange::Kind::Added, row, 0, row});
  return row;
}

int MessageStore::AddMessage(int type) {
  if (type != MessageType::TEXT && type != MessageType::BITMAP) return -1;
  MessageRecord record{};
  record.type = type;
  record.rollSpeed = rollSpeeds[3];
  record.rollDirection = RollDirection::LEFT;
  record.ray = 0;
  {
    MutexLock lock(storeLock_);
    record.brightness = brightnessLevel;
    if (type == MessageType::BITMAP)
      std::snprintf(record.content, sizeof record.content, "Bitmap%d", bitmapCount + 1);
  }
  return AppendMessage(record);
}

int MessageStore::RemoveMessage(int row) {
  int left = 0;
  {
    MutexLock lock(storeLock_);
    if (count <= 0 || row > count || row < 1) return -1;
    if (records[row - 1].type == MessageType::BITMAP) --bitmapCount;
    for (int k = row; k <= count; ++k) {
      if (k < count) {
        records[k - 1] = records[k];
      } else {
        records[k - 1] = MessageRecord{};
      }
    }
    left = --count;
  }
  TellObservers({ListChange::Kind::Removed, row, 0, left});
  return row;
}

int MessageStore::GetType(int row) const {
  if (row < 1 || row > kMaxMessages) return MessageType::NONE;
  MutexLock lock(storeLock_);
  return records[row - 1].type;
}

int MessageStore::GetRollDirection(int row) const {
  MutexLock lock(storeLock_);
  return IsValidRow(row) ? records[row - 1].rollDirection : -1;
}

void MessageStore::SetRollDirection(int row, int choice) {
  MutexLock lock(storeLock_);
  if (!IsValidRow(row) || choice < 1 || choice > 5) return;
  records[row - 1].rollDirection = choice - 1;
}

int MessageStore::GetRay(int row) const {
  MutexLock lock(storeLock_);
  return IsValidRow(row) ? records[row - 1].ray : -1;
}

void MessageStore::ToggleRay(int row) {
  MutexLock lock(storeLock_);
  if (!IsValidRow(row)) return;
  records[row - 1].ray = (records[row - 1].ray + 1) % 2;
}

int MessageStore::GetRollSpeedStep(int row) const {
  MutexLock lock(storeLock_);
  if (!IsValidRow(row)) return -1;
  for (int i = 0; i < kRollSpeedSteps; ++i) {
    if (rollSpeeds[i] == records[row - 1].rollSpeed) return i + 1;
  }
  return -1;
}

void MessageStore::SetRollSpeedStep(int row, int step) {
  MutexLock lock(storeLock_);
  if (!IsValidRow(row) || step < 1 || step > kRollSpeedSteps) return;
  records[row - 1].rollSpeed = rollSpeeds[step - 1];
}

int MessageStore::GetBrightnessLevel() const {
  MutexLock lock(storeLock_);
  return brightnessLevel;
}

void MessageStore::CycleBrightness() {
  MutexLock lock(storeLock_);
  brightnessLevel = (brightnessLevel + 1) % 3;
}

bool MessageStore::SwapRows(int row, int other) {
  int now = 0;
  {
    MutexLock lock(storeLock_);
    if (row < 1 || row > count || other < 1 || other > count || row == other) return false;
    const MessageRecord held = records[other - 1];
    records[other - 1] = records[row - 1];
    records[row - 1] = held;
    now = count;
  }
  TellObservers({ListChange::Kind::Swapped, row, other, now});
  return true;
}

int MessageStore::AddListObserver(std::function<void(const ListChange&)> observer) {
  listObservers_.emplace_back(++lastObserverId_, std::move(observer));
  return lastObserverId_;
}

void MessageStore::RemoveListObserver(int id) {
  for (auto it = listObservers_.begin(); it != listObservers_.end(); ++it) {
    if (it->first == id) {
      listObservers_.erase(it);
      return;
    }
  }
}

void MessageStore::TellObservers(const ListChange& change) const {
  for (const auto& [id, observer] : listObservers_) {
    if (observer) observer(change);
  }
}

std::string MessageStore::ReadText(int row, RecordText field, int slot) const {
  if (row < 1 || row > kMaxMessages) return {};
  const bool picture = field == RecordText::PictureFile || field == RecordText::PictureVoiceFile;
  if (picture && (slot < 1 || slot > kMaxPictures)) return {};
  MutexLock lock(storeLock_);
  const MessageRecord& r = records[row - 1];
  switch (field) {
    case RecordText::Content:
      return r.content;
    case RecordText::VoiceFile:
      return r.voiceFile;
    case RecordText::PictureFile:
      return r.pictures[slot - 1].pictureFile;
    case RecordText::PictureVoiceFile:
      return r.pictures[slot - 1].voiceFile;
  }
  return {};
}

void MessageStore::WriteText(int row, RecordText field, int slot, std::string_view text) {
  if (row < 1 || row > kMaxMessages) return;
  const bool picture = field == RecordText::PictureFile || field == RecordText::PictureVoiceFile;
  if (picture && (slot < 1 || slot > kMaxPictures)) return;
  MutexLock lock(storeLock_);
  MessageRecord& r = records[row - 1];
  switch (field) {
    case RecordText::Content:
      CopyField(r.content, kMaxContentLength, text);
      break;
    case RecordText::VoiceFile:
      CopyField(r.voiceFile, kMaxPathLength, text);
      break;
    case RecordText::PictureFile:
      CopyField(r.pictures[slot - 1].pictureFile, kMaxPathLength, text);
      break;
    case RecordText::PictureVoiceFile:
      CopyField(r.pictures[slot - 1].voiceFile, kMaxPathLength, text);
      break;
  }
}

void MessageStore::SetRecord(int row, const MessageRecord& record) {
  MutexLock lock(storeLock_);
  if (row < 1 || row > count) return;
  MessageRecord& target = records[row - 1];
  if (target.type == MessageType::BITMAP) --bitmapCount;
  target = record;
  if (target.type == MessageType::BITMAP) ++bitmapCount;
}

}  // namespace vellumor
