// MessageStore: Load and Save of LED.ini, the media staging and commit, and the recovery of a
// staging folder left by an interrupted save.
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/Paths.h"
#include "platform/UserPrompt.h"
#include "store/FileSystem.h"
#include "store/IniFile.h"
#include "store/MessageStore.h"
#include "store/StagingMarker.h"

namespace vellumor {

namespace {

constexpr const char* kMessageSection = "MessageInformation";
constexpr const char* kTuningSection = "VellumorInformation";

// "MessageRay" and 3 give "MessageRay3".
std::string RowKey(const char* name, int row) { return name + std::to_string(row); }

// "_PictureFile", 3 and 12 give "BitmapMessage3_PictureFile12".
std::string SlotKey(const char* item, int row, int slot) {
  return "BitmapMessage" + std::to_string(row) + item + std::to_string(slot);
}

std::string Number(int value) { return std::to_string(value); }

// "%s" in `format` replaced by `argument`, without any length limit.
std::string WithArgument(const char* format, std::string_view argument) {
  std::string text(format);
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, argument);
  return text;
}

const char* DirectionName(int32_t direction) {
  switch (direction) {
    case UP: return "UP";
    case DOWN: return "DOWN";
    case LEFT: return "LEFT";
    case RIGHT: return "RIGHT";
    default: return "STABLE";
  }
}

int32_t DirectionFromName(const std::string& name) {
  if (name == "LEFT") return LEFT;
  if (name == "RIGHT") return RIGHT;
  if (name == "UP") return UP;
  if (name == "DOWN") return DOWN;
  return STABLE;
}

const char* TypeName(int32_t type) {
  switch (type) {
    case TEXT: return "TEXT";
    case BITMAP: return "BITMAP";
    default: return "NONE";
  }
}

int8_t BrightnessCode(int value) { return static_cast<int8_t>(static_cast<uint8_t>(value & 0xFF)); }

}  // namespace

// One media key of a row: which item, its settings key, its generated name and default extension.
struct MessageStore::MediaItem {
  enum Kind { TextVoice, Picture, PictureVoice };
  Kind kind;
  int row;   // 1..8
  int slot;  // 1..12 for pictures and their sounds

  std::string Key() const {
    switch (kind) {
      case TextVoice: return RowKey("TextMessageVoiceFile", row);
      case Picture: return SlotKey("_PictureFile", row, slot);
      case PictureVoice: return SlotKey("_VoiceFile", row, slot);
    }
    return {};
  }
  // The generated name in the resource folder, without extension (the same text as the key).
  std::string BaseName() const { return Key(); }
  const char* DefaultExtension() const { return kind == Picture ? ".bmp" : ".wav"; }

  // The path field of `record` that this item is about.
  char* Field(MessageRecord& record) const {
    switch (kind) {
      case TextVoice: return record.voiceFile;
      case Picture: return record.pictures[slot - 1].pictureFile;
      case PictureVoice: return record.pictures[slot - 1].voiceFile;
    }
    return record.voiceFile;
  }
  const char* Field(const MessageRecord& record) const { return Field(const_cast<MessageRecord&>(record)); }
};

void MessageStore::Warn(const std::string& text) { ShowMessage(prompt_.load(), text, "Warning"); }

void MessageStore::Load() {
  IniFile ini;
  ini.Load(JoinPath(programFolder_, "LED.ini"));

  for (int n = 1; n <= kMaxMessages; ++n) {
    const std::string value = ini.Get(kTuningSection, RowKey("RollSpeed", n));
    if (!value.empty()) rollSpeeds[n - 1] = ProfileNumber(value);
  }
  const char* codeKeys[3] = {"LowBrightness", "MiddleBrightness", "HighBrightness"};
  int8_t* codes[3] = {&lowBrightness, &middleBrightness, &highBrightness};
  for (int i = 0; i < 3; ++i) {
    const std::string value = ini.Get(kTuningSection, codeKeys[i]);
    if (!value.empty()) *codes[i] = BrightnessCode(ProfileNumber(value));
  }
  if (!(lowBrightness < middleBrightness && middleBrightness < highBrightness)) {
    lowBrightness = 0;
    middleBrightness = 1;
    highBrightness = 2;
  }

  {
    const std::string value = ini.Get(kMessageSection, "MessageBrightness");
    const int code = ProfileNumber(value);
    int level = 0;
    if (!value.empty()) {
      if (code == lowBrightness) {
        level = 0;
      } else if (code == middleBrightness) {
        level = 1;
      } else if (code == highBrightness) {
        level = 2;
      }
    }
    std::lock_guard<std::mutex> lock(storeLock_);
    brightnessLevel = level;
  }

  const std::string total = ini.Get(kMessageSection, "MessageTotalNumber");
  const int messageTotal = ProfileNumber(total);
  if (total.empty() || messageTotal <= 0 || messageTotal > kMaxMessages) return;

  int flash = 0;
  int speed = 0;
  for (int n = 1; n <= messageTotal; ++n) {
    MessageRecord record{};
    const std::string ray = ini.Get(kMessageSection, RowKey("MessageRay", n));
    if (!ray.empty()) flash = ProfileNumber(ray);
    if (flash != 1) flash = 0;
    const std::string rollSpeed = ini.Get(kMessageSection, RowKey("MessageRollSpeed", n));
    if (!rollSpeed.empty()) speed = ProfileNumber(rollSpeed);
    bool known = false;
    for (int32_t value : rollSpeeds) known = known || value == speed;
    if (!known) speed = rollSpeeds[3];

    record.brightness = brightnessLevel;
    record.ray = flash;
    record.rollSpeed = speed;
    record.rollDirection = DirectionFromName(ini.Get(kMessageSection, RowKey("MessageRollDirection", n)));

    const std::string type = ini.Get(kMessageSection, RowKey("MessageType", n));
    if (type == "TEXT") {
      record.type = TEXT;
      CopyField(record.content, kMaxContentLength, ini.Get(kMessageSection, RowKey("TextMessageContent", n)));
      CopyField(record.voiceFile, kMaxPathLength, ini.Get(kMessageSection, RowKey("TextMessageVoiceFile", n)));
    } else if (type == "BITMAP") {
      record.type = BITMAP;
      CopyField(record.content, kMaxContentLength, ini.Get(kMessageSection, RowKey("BitmapMessageName", n)));
      for (int k = 1; k <= kMaxPictures; ++k) {
        PictureEntry& picture = record.pictures[k - 1];
        CopyField(picture.pictureFile, kMaxPathLength,
                  ini.Get(kMessageSection, SlotKey("_PictureFile", n, k)));
        CopyField(picture.voiceFile, kMaxPathLength,
                  ini.Get(kMessageSection, SlotKey("_VoiceFile", n, k)));
      }
    } else {
      return;
    }
    AppendMessage(record);
  }
}

void MessageStore::MediaStep(IniFile& ini, const MessageRecord& saved, const MediaItem& item,
                             int32_t& pictureCount) {
  const std::string key = item.Key();
  const std::string stored = item.Field(saved);
  const bool picture = item.kind == MediaItem::Picture;

  // Writes the outcome back into the live record: the path only when the editor has not changed
  // it meanwhile, the picture numbers only while the row still holds a BITMAP message.
  auto writeBack = [&](const std::string* newPath, int32_t pictureIndex) {
    std::lock_guard<std::mutex> lock(storeLock_);
    MessageRecord& live = records[item.row - 1];
    if (newPath != nullptr && stored == item.Field(live)) CopyField(item.Field(live), kMaxPathLength, *newPath);
    if (picture && live.type == BITMAP) {
      live.pictureCount = pictureCount;
      live.pictures[item.slot - 1].pictureIndex = pictureIndex;
    }
  };

  if (stored.empty()) {
    ini.Set(kMessageSection, key, "");
    writeBack(nullptr, 0);
    return;
  }
  const std::string source = ResolveMediaPath(programFolder_, stored);
  if (!CanOpenForReading(source)) {
    Warn(WithArgument("Can not open %s!", stored));
    ini.Set(kMessageSection, key, "");
    writeBack(nullptr, 0);
    return;
  }

  const std::string name = item.BaseName() + MediaExtension(stored, item.DefaultExtension());
  const std::string relative = "Resource\\" + name;
  const std::string final = JoinPath(programFolder_, "Resource/" + NativeFromStored(name));

  const std::string* newPath = nullptr;
  if (source != final) {
    const std::string staged = JoinPath(programFolder_, "TempResource/" + NativeFromStored(name));
    // A name that does not fit the record's path field cannot be stored: treated as a failed copy.
    const bool copied = relative.size() <= static_cast<size_t>(kMaxPathLength) && CopyFileReplacing(source, staged);
    if (copied) {
      newPath = &relative;
    } else {
      Warn(WithArgument("Can not copy %s to Resource!", stored));
    }
    ini.Set(kMessageSection, key, copied ? relative : stored);
  }
  if (picture) {
    ++pictureCount;
    writeBack(newPath, pictureCount);
  } else if (newPath != nullptr) {
    writeBack(newPath, 0);
  }
}

void MessageStore::Save() {
  const std::string staging = JoinPath(programFolder_, "TempResource");
  const std::string resource = JoinPath(programFolder_, "Resource");
  if (!CreateFolder(staging)) {
    Warn("Can not create temp resource directory!");
    return;
  }
  WriteStagingMarker(staging, StagingState::Staging);

  // The save writes what the store held when it began; the editor may go on meanwhile.
  std::vector<MessageRecord> saved(kMaxMessages);
  int32_t savedCount = 0;
  int32_t level = 0;
  {
    std::lock_guard<std::mutex> lock(storeLock_);
    for (int i = 0; i < kMaxMessages; ++i) saved[static_cast<size_t>(i)] = records[i];
    savedCount = count;
    level = brightnessLevel;
  }
  const int8_t code = BrightnessCodeOf(level);

  const std::string settingsPath = JoinPath(programFolder_, "LED.ini");
  IniFile ini;
  ini.Load(settingsPath);
  ini.Set(kMessageSection, "MessageTotalNumber", Number(savedCount));
  ini.Set(kMessageSection, "MessageBrightness", Number(code));

  for (int n = 1; n <= kMaxMessages; ++n) {
    const MessageRecord& record = saved[static_cast<size_t>(n - 1)];
    ini.Set(kMessageSection, RowKey("MessageRay", n), Number(record.ray));
    ini.Set(kMessageSection, RowKey("MessageRollSpeed", n), Number(record.rollSpeed));
    ini.Set(kMessageSection, RowKey("MessageRollDirection", n), DirectionName(record.rollDirection));
    ini.Set(kMessageSection, RowKey("MessageType", n), TypeName(record.type));
    int32_t pictureCount = record.pictureCount;
    if (record.type == TEXT) {
      ini.Set(kMessageSection, RowKey("TextMessageContent", n), record.content);
      MediaStep(ini, record, MediaItem{MediaItem::TextVoice, n, 0}, pictureCount);
      ini.Set(kMessageSection, RowKey("BitmapMessageName", n), "");
      for (int k = 1; k <= kMaxPictures; ++k) {
        ini.Set(kMessageSection, SlotKey("_PictureFile", n, k), "");
        ini.Set(kMessageSection, SlotKey("_VoiceFile", n, k), "");
      }
    } else if (record.type == BITMAP) {
      ini.Set(kMessageSection, RowKey("BitmapMessageName", n), record.content);
      for (int k = 1; k <= kMaxPictures; ++k) {
        MediaStep(ini, record, MediaItem{MediaItem::Picture, n, k}, pictureCount);
        MediaStep(ini, record, MediaItem{MediaItem::PictureVoice, n, k}, pictureCount);
      }
      ini.Set(kMessageSection, RowKey("TextMessageContent", n), "");
      ini.Set(kMessageSection, RowKey("TextMessageVoiceFile", n), "");
    } else {
      ini.Set(kMessageSection, RowKey("TextMessageContent", n), "");
      ini.Set(kMessageSection, RowKey("TextMessageVoiceFile", n), "");
      ini.Set(kMessageSection, RowKey("BitmapMessageName", n), "");
      for (int k = 1; k <= kMaxPictures; ++k) {
        ini.Set(kMessageSection, SlotKey("_PictureFile", n, k), "");
        ini.Set(kMessageSection, SlotKey("_VoiceFile", n, k), "");
      }
    }
  }

  // Once LED.ini names the staged copies, a run that ends before the commit below must have them
  // committed at the next start, not discarded.
  const std::string bytes = ini.Serialize();
  WriteStagingMarker(staging, StagingState::Pending, SettingsFingerprint(bytes));
  if (WriteFileAtomically(settingsPath, bytes)) WriteStagingMarker(staging, StagingState::CommittedBySettings);
  CommitResources(staging, resource);
}

void MessageStore::CommitResources(const std::string& stagingFolder, const std::string& resourceFolder) {
  std::vector<std::string> files;
  std::vector<std::string> folders;
  ListFolder(stagingFolder, files, folders);
  bool emptied = folders.empty();
  for (const std::string& name : files) {
    if (IsStagingMarkerName(name)) continue;
    const std::string from = JoinPath(stagingFolder, name);
    const std::string to = JoinPath(resourceFolder, name);
    if (!MoveFileReplacing(from, to)) {
      Warn("Move " + StoredFromNative(from) + " to " + StoredFromNative(to) + " failed!");
      emptied = false;
    }
  }
  // The marker stays while files remain, so that the next start still knows what they are.
  if (!emptied || !RemoveStagingMarker(stagingFolder) || !RemoveEmptyFolder(stagingFolder)) {
    Warn("Can not delete temp resource directory!");
  }
}

int MessageStore::RecoverStaging() {
  const std::string staging = JoinPath(programFolder_, "TempResource");
  if (!IsFolder(staging)) return 1;
  const std::string resource = JoinPath(programFolder_, "Resource");
  uint64_t fingerprint = 0;
  const StagingState state = ReadStagingMarker(staging, &fingerprint);
  bool commit = state == StagingState::CommittedBySettings;
  if (state == StagingState::Pending) {
    std::string settings;
    commit = ReadWholeFile(JoinPath(programFolder_, "LED.ini"), settings) && SettingsFingerprint(settings) == fingerprint;
  }

  std::vector<std::string> files;
  std::vector<std::string> folders;
  ListFolder(staging, files, folders);
  bool kept = false;
  for (const std::string& name : files) {
    if (IsStagingMarkerName(name)) continue;
    const std::string path = JoinPath(staging, name);
    const bool done = commit ? MoveFileReplacing(path, JoinPath(resource, name)) : RemoveFile(path);
    kept = kept || !done;
  }
  if (kept) return 0;
  RemoveStagingMarker(staging);
  for (const std::string& name : folders) RemoveFolderTree(JoinPath(staging, name));
  return RemoveEmptyFolder(staging) ? 1 : 0;
}

}  // namespace vellumor
