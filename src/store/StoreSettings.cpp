// MessageStore: Load and Save of LED.ini, the media staging and commit, and the recovery of a
// staging folder left by an interrupted save.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "store/MediaCopy.h"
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
    case RollDirection::UP:
      return "UP";
    case RollDirection::DOWN:
      return "DOWN";
    case RollDirection::LEFT:
      return "LEFT";
    case RollDirection::RIGHT:
      return "RIGHT";
    default:
      return "STABLE";
  }
}

int32_t DirectionFromName(const std::string& name) {
  if (name == "LEFT") return RollDirection::LEFT;
  if (name == "RIGHT") return RollDirection::RIGHT;
  if (name == "UP") return RollDirection::UP;
  if (name == "DOWN") return RollDirection::DOWN;
  return RollDirection::STABLE;
}

const char* TypeName(int32_t type) {
  switch (type) {
    case MessageType::TEXT:
      return "TEXT";
    case MessageType::BITMAP:
      return "BITMAP";
    default:
      return "NONE";
  }
}

// A brightness code is one byte, read as signed (200 becomes -56), as the records and LED.ini keep
// it; the board is sent its low byte.
int32_t BrightnessCode(int value) {
  const int32_t byte = value & 0xFF;
  return byte < 0x80 ? byte : byte - 0x100;
}

}  // namespace

namespace {

// A problem of the store as the window shows it: a box with the caption "Warning".
Problem StoreProblem(const std::string& text, int row = 0, const std::string& file = {}) {
  Problem problem;
  problem.text = text;
  problem.row = row;
  problem.file = file;
  problem.caption = "Warning";
  return problem;
}

}  // namespace

// One media key of a row: which item, its settings key, its generated name and default extension.
struct MessageStore::MediaItem {
  enum Kind { TextVoice, Picture, PictureVoice };
  Kind kind;
  int row;   // 1..8
  int slot;  // 1..12 for pictures and their sounds

  std::string Key() const {
    switch (kind) {
      case TextVoice:
        return RowKey("TextMessageVoiceFile", row);
      case Picture:
        return SlotKey("_PictureFile", row, slot);
      case PictureVoice:
        return SlotKey("_VoiceFile", row, slot);
    }
    return {};
  }
  // The generated name in the resource folder, without extension (the same text as the key).
  std::string BaseName() const { return Key(); }
  const char* DefaultExtension() const { return kind == Picture ? ".bmp" : ".wav"; }

  // The path field of `record` that this item is about.
  char* Field(MessageRecord& record) const {
    switch (kind) {
      case TextVoice:
        return record.voiceFile;
      case Picture:
        return record.pictures[slot - 1].pictureFile;
      case PictureVoice:
        return record.pictures[slot - 1].voiceFile;
    }
    return record.voiceFile;
  }
  const char* Field(const MessageRecord& record) const {
    return Field(const_cast<MessageRecord&>(record));
  }
};

// What one save gathers on its way: its problems, handed over together at its end, and the
// values to write back into the live records once LED.ini names them.
struct MessageStore::SaveWork {
  explicit SaveWork(uint64_t messagesFingerprint) : fingerprint(messagesFingerprint) {}

  struct WriteBack {
    MediaItem item;
    std::string stored;       // the path the save read from the record
    bool newPathSet = false;  // newPath replaces it (a copy was staged)
    std::string newPath;
    bool numbers = false;  // pictureCount and pictureIndex are written
    int32_t pictureCount = 0;
    int32_t pictureIndex = 0;
  };

  IniFile ini;
  uint64_t fingerprint;  // of the messages saved
  Problems problems;
  int row = 0;  // the row and file the media step at work is about, named in its problems
  std::string file;
  std::vector<WriteBack> writeBacks;
  std::vector<SaveOutcome::Problem> notCopied;
  // The copies staged, each with its file name, source and who the source was before the copy.
  struct Staged {
    std::string name;
    std::string path;
    std::string source;
    FileIdentity sourceBefore;
  };
  std::vector<Staged> staged;
  int unchanged = 0;

  void Warn(const std::string& text) { problems.push_back(StoreProblem(text, row, file)); }
};

void MessageStore::Report(const Problems& problems) const {
  if (report_ && !problems.empty()) report_(problems);
}

namespace {

// A roll speed from the file: negative waits do not exist, 0 is the fastest step.
int32_t RollSpeedValue(const std::string& text) { return std::max(0, ProfileNumber(text)); }

bool IsMessageTypeName(const std::string& name) { return name == "TEXT" || name == "BITMAP"; }

// The type name in capitals, to see whether a name in another letter case meant a message.
std::string Capitals(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// A text as one line of the settings file: a line break inside it becomes a space, so that the
// rest of the text is kept instead of being cut off.
std::string OneLine(std::string_view text) {
  std::string line(text.substr(0, text.find('\0')));
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return line;
}

constexpr uint64_t kLargestMediaCopy = 100ull * 1024 * 1024;

// The extension of a copy's generated name, which LED.ini must be able to hold: that of a path
// kept native is taken only when it is plain ASCII.
std::string CopyExtension(const std::string& stored, const char* defaultExtension) {
  std::string extension = MediaExtension(stored, defaultExtension);
  if (IsNativeStoredPath(stored)) {
    for (const char c : extension) {
      if (static_cast<unsigned char>(c) >= 0x80) return defaultExtension;
    }
  }
  return extension;
}

}  // namespace

void MessageStore::LoadTuning(const IniFile& ini) {
  for (int n = 1; n <= kRollSpeedSteps; ++n) {
    const std::string value = ini.Get(kTuningSection, RowKey("RollSpeed", n));
    if (!value.empty()) rollSpeeds[n - 1] = RollSpeedValue(value);
  }
  const char* codeKeys[3] = {"LowBrightness", "MiddleBrightness", "HighBrightness"};
  int32_t* codes[3] = {&lowBrightness, &middleBrightness, &highBrightness};
  for (int i = 0; i < 3; ++i) {
    const std::string value = ini.Get(kTuningSection, codeKeys[i]);
    if (!value.empty()) *codes[i] = BrightnessCode(ProfileNumber(value));
  }
  if (!(lowBrightness < middleBrightness && middleBrightness < highBrightness)) {
    lowBrightness = 0;
    middleBrightness = 1;
    highBrightness = 2;
  }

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
  MutexLock lock(storeLock_);
  brightnessLevel = level;
}

std::string MessageStore::LoadMessages(const IniFile& ini) {
  const std::string total = ini.Get(kMessageSection, "MessageTotalNumber");
  const int messageTotal = ProfileNumber(total);
  if (!total.empty() && (messageTotal < 0 || messageTotal > kMaxMessages)) {
    return "MessageTotalNumber=" + total + " is out of range";
  }
  if (total.empty() || messageTotal == 0) return {};

  const int32_t level = GetBrightnessLevel();
  int flash = 0;
  int speed = 0;
  for (int n = 1; n <= messageTotal; ++n) {
    MessageRecord record{};
    const std::string ray = ini.Get(kMessageSection, RowKey("MessageRay", n));
    if (!ray.empty()) flash = ProfileNumber(ray);
    if (flash != 1) flash = 0;
    const std::string rollSpeed = ini.Get(kMessageSection, RowKey("MessageRollSpeed", n));
    if (!rollSpeed.empty()) speed = RollSpeedValue(rollSpeed);
    bool known = false;
    for (int32_t value : rollSpeeds) known = known || value == speed;
    if (!known) speed = rollSpeeds[3];

    record.brightness = level;
    record.ray = flash;
    record.rollSpeed = speed;
    record.rollDirection =
        DirectionFromName(ini.Get(kMessageSection, RowKey("MessageRollDirection", n)));

    const std::string type = ini.Get(kMessageSection, RowKey("MessageType", n));
    if (type == "TEXT") {
      record.type = MessageType::TEXT;
      CopyField(record.content, kMaxContentLength,
                ini.Get(kMessageSection, RowKey("TextMessageContent", n)));
      CopyField(record.voiceFile, kMaxPathLength,
                ini.Get(kMessageSection, RowKey("TextMessageVoiceFile", n)));
    } else if (type == "BITMAP") {
      record.type = MessageType::BITMAP;
      CopyField(record.content, kMaxContentLength,
                ini.Get(kMessageSection, RowKey("BitmapMessageName", n)));
      for (int k = 1; k <= kMaxPictures; ++k) {
        PictureEntry& picture = record.pictures[k - 1];
        CopyField(picture.pictureFile, kMaxPathLength,
                  ini.Get(kMessageSection, SlotKey("_PictureFile", n, k)));
        CopyField(picture.voiceFile, kMaxPathLength,
                  ini.Get(kMessageSection, SlotKey("_VoiceFile", n, k)));
      }
    } else {
      // The rows from here on are not loaded; the next save would overwrite them.
      for (int m = n; m <= messageTotal; ++m) {
        const std::string name = ini.Get(kMessageSection, RowKey("MessageType", m));
        if (IsMessageTypeName(Capitals(name)))
          return RowKey("MessageType", m) + "=" + name + " is not read";
      }
      return {};
    }
    AppendMessage(record);
  }
  return {};
}

void MessageStore::Load() {
  IniFile ini;
  ini.Load(JoinPath(programFolder_, "LED.ini"));
  LoadFrom(ini);
}

void MessageStore::LoadFrom(const IniFile& ini) {
  LoadTuning(ini);
  std::string lost = LoadMessages(ini);
  if (ini.Form() == IniFile::SourceForm::Utf16) {
    lost = lost.empty() ? "it is written in UTF-16" : lost;
  } else if (ini.Form() == IniFile::SourceForm::CrLineEnds && lost.empty()) {
    lost = "its lines end in CR alone";
  }
  MutexLock lock(storeLock_);
  unreadSettings_ = std::move(lost);
  savedCount_ = count;
  std::copy(std::begin(records), std::end(records), std::begin(savedRecords_));
}

bool MessageStore::Reload(std::string& why) {
  const std::string path = JoinPath(programFolder_, "LED.ini");
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) {
    why = WhyUnreadable(path);
    if (why.empty()) why = "it can not be read";
    return false;
  }
  if (bytes.find_first_not_of(" \t\r\n\v\f") == std::string::npos) {
    why = "it is empty";
    return false;
  }
  IniFile ini;
  ini.Parse(bytes);
  while (Count() > 0) RemoveMessage(1);
  LoadFrom(ini);
  return true;
}

PlaybackSnapshot MessageStore::SavedSnapshot() const {
  PlaybackSnapshot snapshot;
  int32_t code = 0;
  {
    MutexLock lock(storeLock_);
    snapshot.count = savedCount_;
    std::copy(std::begin(savedRecords_), std::end(savedRecords_), snapshot.records.begin());
    code = BrightnessCodeOf(brightnessLevel);
  }
  std::copy(std::begin(rollSpeeds), std::end(rollSpeeds), snapshot.rollSpeeds.begin());
  for (int i = 0; i < snapshot.count; ++i) {
    MessageRecord& record = snapshot.records[static_cast<size_t>(i)];
    record.brightness = code;
    if (record.type != MessageType::BITMAP) continue;
    // As a save numbers them: the pictures whose files can be opened, in slot order.
    record.pictureCount = 0;
    for (PictureEntry& picture : record.pictures) {
      const bool usable = picture.pictureFile[0] != '\0' &&
                          CanOpenForReading(ResolveMediaPath(programFolder_, picture.pictureFile));
      picture.pictureIndex = usable ? ++record.pictureCount : 0;
    }
  }
  return snapshot;
}

void MessageStore::MediaStep(SaveWork& work, const MessageRecord& saved, const MediaItem& item,
                             int32_t& pictureCount) {
  const std::string key = item.Key();
  const std::string stored = item.Field(saved);
  // Every problem of this step names its row and file.
  struct Subject {
    SaveWork& work;
    Subject(SaveWork& w, int row, const std::string& file) : work(w) {
      work.row = row;
      work.file = file;
    }
    ~Subject() {
      work.row = 0;
      work.file.clear();
    }
  } subject(work, item.row, stored);
  const bool picture = item.kind == MediaItem::Picture;

  // The outcome for the live record, written back once LED.ini holds it: the path only when the
  // editor has not changed it meanwhile, the picture numbers only while the row still holds a
  // BITMAP message.
  auto writeBack = [&](const std::string* newPath, int32_t pictureIndex) {
    SaveWork::WriteBack entry{item, stored, false, {}, false, 0, 0};
    if (newPath != nullptr) {
      entry.newPathSet = true;
      entry.newPath = *newPath;
    }
    entry.numbers = picture;
    entry.pictureCount = pictureCount;
    entry.pictureIndex = pictureIndex;
    work.writeBacks.push_back(std::move(entry));
  };

  if (stored.empty()) {
    work.ini.Set(kMessageSection, key, "");
    writeBack(nullptr, 0);
    return;
  }
  const std::string source = ResolveMediaPath(programFolder_, stored);
  if (!CanOpenForReading(source)) {
    work.Warn(WithArgument("Can not open %s!", MessageFromStored(stored)));
    work.notCopied.push_back({stored, "it can not be opened: " + WhyUnreadable(source)});
    work.ini.Set(kMessageSection, key, "");
    writeBack(nullptr, 0);
    return;
  }

  const std::string name = item.BaseName() + CopyExtension(stored, item.DefaultExtension());
  const std::string relative = "Resource\\" + name;
  const std::string final = JoinPath(programFolder_, "Resource/" + NativeFromStored(name));

  const std::string* newPath = nullptr;
  if (source != final) {
    uint64_t size = 0;
    // A picture needs only its first rows and a sound that large is a mistake: say so before
    // the copy fills the disk (holes of a sparse file stay holes).
    if (RegularFileSize(source, size) && size > kLargestMediaCopy) {
      work.Warn(WithArgument(
          "%s is larger than 100 MB! Copying it to Resource takes time and disk space.",
          MessageFromStored(stored)));
    }
    const std::string staged = JoinPath(programFolder_, "TempResource/" + NativeFromStored(name));
    // A name that does not fit the record's path field cannot be stored: treated as a failed copy.
    const bool fits = relative.size() <= static_cast<size_t>(kMaxPathLength);
    const std::string native = NativeFromStored(name);
    bool copied = false;
    if (fits && AlreadyInResource(native, source, final)) {
      // Resource holds these bytes under this name already: nothing to stage or commit.
      copied = true;
      ++work.unchanged;
    } else if (fits) {
      const FileIdentity before = IdentityOf(source);
      knownCopies_.erase(native);
      copied = CopyMediaFile(source, staged);
      if (copied) work.staged.push_back({native, staged, source, before});
    }
    if (copied) {
      newPath = &relative;
    } else {
      const std::string why = fits ? std::strerror(errno) : "the name of its copy is too long";
      work.Warn(WithArgument("Can not copy %s to Resource!", MessageFromStored(stored)));
      work.notCopied.push_back({stored, "it could not be copied into Resource: " + why});
    }
    work.ini.Set(kMessageSection, key, copied ? relative : OneLine(stored));
  }
  if (picture) {
    ++pictureCount;
    writeBack(newPath, pictureCount);
  } else if (newPath != nullptr) {
    writeBack(newPath, 0);
  }
}

bool MessageStore::AlreadyInResource(const std::string& name, const std::string& source,
                                     const std::string& final) {
  const FileIdentity from = IdentityOf(source);
  const FileIdentity to = IdentityOf(final, false);  // a link in Resource is replaced, not read
  if (!from.known || !to.known || from.size != to.size) return false;
  const auto known = knownCopies_.find(name);
  if (known != knownCopies_.end() && known->second.source == from && known->second.copy == to)
    return true;
  // Compared byte by byte; a file changed meanwhile is copied after all.
  if (!SameBytes(source, final) || !(IdentityOf(source) == from) ||
      !(IdentityOf(final, false) == to)) {
    return false;
  }
  knownCopies_[name] = KnownCopy{from, to};
  return true;
}

void MessageStore::ClearTextKeys(IniFile& ini, int row) {
  ini.Set(kMessageSection, RowKey("TextMessageContent", row), "");
  ini.Set(kMessageSection, RowKey("TextMessageVoiceFile", row), "");
}

void MessageStore::ClearPictureKeys(IniFile& ini, int row) {
  ini.Set(kMessageSection, RowKey("BitmapMessageName", row), "");
  for (int k = 1; k <= kMaxPictures; ++k) {
    ini.Set(kMessageSection, SlotKey("_PictureFile", row, k), "");
    ini.Set(kMessageSection, SlotKey("_VoiceFile", row, k), "");
  }
}

void MessageStore::WriteRowKeys(SaveWork& work, const MessageRecord& record, int n) {
  IniFile& ini = work.ini;
  ini.Set(kMessageSection, RowKey("MessageRay", n), Number(record.ray));
  ini.Set(kMessageSection, RowKey("MessageRollSpeed", n), Number(record.rollSpeed));
  ini.Set(kMessageSection, RowKey("MessageRollDirection", n), DirectionName(record.rollDirection));
  ini.Set(kMessageSection, RowKey("MessageType", n), TypeName(record.type));
  int32_t pictureCount = record.pictureCount;
  if (record.type == MessageType::TEXT) {
    ini.Set(kMessageSection, RowKey("TextMessageContent", n), OneLine(record.content));
    MediaStep(work, record, MediaItem{MediaItem::TextVoice, n, 0}, pictureCount);
    ClearPictureKeys(ini, n);
  } else if (record.type == MessageType::BITMAP) {
    ini.Set(kMessageSection, RowKey("BitmapMessageName", n), OneLine(record.content));
    for (int k = 1; k <= kMaxPictures; ++k) {
      MediaStep(work, record, MediaItem{MediaItem::Picture, n, k}, pictureCount);
      MediaStep(work, record, MediaItem{MediaItem::PictureVoice, n, k}, pictureCount);
    }
    ClearTextKeys(ini, n);
  } else {
    ClearTextKeys(ini, n);
    ClearPictureKeys(ini, n);
  }
}

void MessageStore::ApplyWriteBacks(const SaveWork& work) {
  MutexLock lock(storeLock_);
  for (const SaveWork::WriteBack& entry : work.writeBacks) {
    MessageRecord& live = records[entry.item.row - 1];
    if (entry.newPathSet && entry.stored == entry.item.Field(live)) {
      CopyField(entry.item.Field(live), kMaxPathLength, entry.newPath);
    }
    if (entry.numbers && live.type == MessageType::BITMAP) {
      live.pictureCount = entry.pictureCount;
      live.pictures[entry.item.slot - 1].pictureIndex = entry.pictureIndex;
    }
  }
}

bool MessageStore::Save(SaveOutcome* outcome, const std::function<bool()>& calledOff) {
  SaveOutcome local;
  return SaveOnce(calledOff, outcome != nullptr ? *outcome : local) == SaveOutcome::Result::Saved;
}

SaveOutcome::Result MessageStore::SaveOnce(const std::function<bool()>& stopped,
                                           SaveOutcome& outcome) {
  std::unique_ptr<SaveWork> work;
  SaveOutcome::Result result = SaveOutcome::Result::Skipped;
  {
    MutexLock lock(saveLock_);
    // A save called off while it waited here saves nothing (a newer Send saves newer messages).
    if (stopped && stopped()) {
      outcome.result = result;
      return result;
    }
    result = SaveLocked(work, outcome);
  }
  outcome.result = result;
  // The problems of the save are handed over once its work on the files is done, no lock held,
  // each once for these messages.
  if (work) {
    outcome.problems = shownWarnings_.Unreported(work->fingerprint, work->problems);
  } else if (result != SaveOutcome::Result::Saved) {
    outcome.problems = {StoreProblem("Can not create temp resource directory!")};
  }
  work.reset();
  Report(outcome.problems);
  return result;
}

SaveOutcome::Result MessageStore::SaveLocked(std::unique_ptr<SaveWork>& work,
                                             SaveOutcome& outcome) {
  const std::string staging = JoinPath(programFolder_, "TempResource");
  const std::string resource = JoinPath(programFolder_, "Resource");
  if (!CreateFolder(staging)) {
    // In the way (left by a save that was cut short, or someone else's): refused, as always. Any
    // other reason is a folder that cannot be written.
    const int error = errno;
    const bool inTheWay = error == EEXIST;
    outcome.file = StoredFromNative(staging);
    outcome.reason = inTheWay ? "the staging folder is in the way (it is left over from a save "
                                "that was cut short; remove it)"
                              : std::string("it can not be created: ") + std::strerror(error);
    return inTheWay ? SaveOutcome::Result::Refused : SaveOutcome::Result::NotWritten;
  }
  WriteStagingMarker(staging, StagingState::Staging);

  // The save writes what the store held when it began; the editor may go on meanwhile.
  std::vector<MessageRecord> saved(kMaxMessages);
  int32_t savedCount = 0;
  int32_t level = 0;
  std::string unread;
  {
    MutexLock lock(storeLock_);
    for (int i = 0; i < kMaxMessages; ++i) saved[static_cast<size_t>(i)] = records[i];
    savedCount = count;
    level = brightnessLevel;
    unread = unreadSettings_;
  }
  const int32_t code = BrightnessCodeOf(level);
  outcome.messages = savedCount;

  // The problems of this save are handed over together at its end, each once for these messages.
  work = std::make_unique<SaveWork>(RecordsFingerprint(saved.data(), kMaxMessages));
  const std::string settingsPath = JoinPath(programFolder_, "LED.ini");
  work->ini.Load(settingsPath);
  work->ini.Set(kMessageSection, "MessageTotalNumber", Number(savedCount));
  work->ini.Set(kMessageSection, "MessageBrightness", Number(code));
  for (int n = 1; n <= kMaxMessages; ++n) WriteRowKeys(*work, saved[static_cast<size_t>(n - 1)], n);
  outcome.notCopied = work->notCopied;
  outcome.copied = static_cast<int>(work->staged.size());
  outcome.unchanged = work->unchanged;

  // The copies were not flushed one by one: they are, all together, before LED.ini may name them.
  {
    std::vector<std::string> stagedPaths;
    for (const SaveWork::Staged& entry : work->staged) stagedPaths.push_back(entry.path);
    if (!FlushFiles(stagedPaths, staging)) {
      const int error = errno;
      RemoveFolderTree(staging);
      outcome.file = StoredFromNative(staging);
      outcome.reason =
          std::string("the copies can not be written to disk: ") + std::strerror(error);
      work->Warn("Can not copy the media files to Resource (" + outcome.reason +
                 ")! Nothing was saved.");
      return SaveOutcome::Result::NotWritten;
    }
  }

  // What the load could not read is still in the old file: keep that file before replacing it.
  const std::string backupPath = settingsPath + ".bak";
  if (!unread.empty() && !CopyFileReplacing(settingsPath, backupPath)) {
    outcome.file = StoredFromNative(backupPath);
    outcome.reason = std::strerror(errno);
    RemoveFolderTree(staging);
    work->Warn("Can not keep " + StoredFromNative(settingsPath) + " as " +
               StoredFromNative(backupPath) + "! Nothing was saved.");
    return SaveOutcome::Result::NotWritten;
  }

  // Once LED.ini names the staged copies, a run that ends before the commit below must have them
  // committed at the next start, not discarded.
  const std::string bytes = work->ini.Serialize();
  WriteStagingMarker(staging, StagingState::Pending, SettingsFingerprint(bytes));
  std::string why;
  if (!WriteFileAtomically(settingsPath, bytes, &why)) {
    // Nothing may be committed: the old LED.ini still names the old files of Resource, and the
    // staged copies would replace files that other rows' keys name.
    RemoveFolderTree(staging);
    outcome.file = StoredFromNative(settingsPath);
    outcome.reason = why;
    work->Warn("Can not write " + StoredFromNative(settingsPath) + ": " + why +
               "! Nothing was saved.");
    return SaveOutcome::Result::NotWritten;
  }
  WriteStagingMarker(staging, StagingState::CommittedBySettings);
  if (!unread.empty()) {
    {
      MutexLock lock(storeLock_);
      unreadSettings_.clear();
    }
    work->Warn(StoredFromNative(settingsPath) + " could not be read whole (" + unread +
               "); the old file is kept as " + StoredFromNative(backupPath) + ".");
  }
  ApplyWriteBacks(*work);
  // LED.ini now holds this state: it is what a later failed save falls back on.
  for (const SaveWork::WriteBack& entry : work->writeBacks) {
    MessageRecord& record = saved[static_cast<size_t>(entry.item.row - 1)];
    if (entry.newPathSet) CopyField(entry.item.Field(record), kMaxPathLength, entry.newPath);
    if (entry.numbers) {
      record.pictureCount = entry.pictureCount;
      record.pictures[entry.item.slot - 1].pictureIndex = entry.pictureIndex;
    }
  }
  {
    MutexLock lock(storeLock_);
    savedCount_ = savedCount;
    std::copy(saved.begin(), saved.end(), std::begin(savedRecords_));
  }
  if (!CommitResources(*work, staging, resource)) {
    outcome.file = StoredFromNative(resource);
    outcome.reason = "the copies could not all be moved into it";
    return SaveOutcome::Result::NotWritten;
  }
  return SaveOutcome::Result::Saved;
}

bool MessageStore::CommitResources(SaveWork& work, const std::string& stagingFolder,
                                   const std::string& resourceFolder) {
  std::vector<std::string> files;
  std::vector<std::string> folders;
  ListFolder(stagingFolder, files, folders);
  bool emptied = folders.empty();
  bool committed = true;
  for (const std::string& name : files) {
    if (IsStagingMarkerName(name)) continue;
    const std::string from = JoinPath(stagingFolder, name);
    const std::string to = JoinPath(resourceFolder, name);
    if (!MoveStagedFile(from, to)) {
      work.Warn("Move " + StoredFromNative(from) + " to " + StoredFromNative(to) + " failed!");
      emptied = false;
      committed = false;
    }
  }
  FlushFolder(resourceFolder);  // once, for every rename above
  // What each committed copy and its source are now, for the next save to know them by.
  for (const SaveWork::Staged& entry : work.staged) {
    const FileIdentity copy = IdentityOf(JoinPath(resourceFolder, entry.name), false);
    if (copy.known && entry.sourceBefore == IdentityOf(entry.source) &&
        copy.size == entry.sourceBefore.size) {
      knownCopies_[entry.name] = KnownCopy{entry.sourceBefore, copy};
    }
  }
  // The marker stays while files remain, so that the next start still knows what they are.
  if (!emptied || !RemoveStagingMarker(stagingFolder) || !RemoveEmptyFolder(stagingFolder)) {
    work.Warn("Can not delete temp resource directory!");
  }
  return committed;
}

int MessageStore::RecoverStaging(Problems* problems) {
  // A settings file a run was writing when it ended: never renamed, so LED.ini is the old file
  // and the temporary is nobody's. (Anything else of that name is not ours to remove.)
  const std::string unfinished = JoinPath(programFolder_, "LED.ini.new");
  if (IsRealFile(unfinished)) RemoveFile(unfinished);
  const std::string staging = JoinPath(programFolder_, "TempResource");
  if (!PathExists(staging)) return 1;
  std::string why;
  if (!RecoverStagingFolder(staging, why)) {
    const Problems found{StoreProblem("Can not recover the temp resource directory " +
                                      StoredFromNative(staging) + " (" + why +
                                      ")! Nothing can be saved until it is removed.")};
    if (problems != nullptr) *problems = found;
    Report(found);
    return 0;
  }
  return 1;
}

bool MessageStore::RecoverStagingFolder(const std::string& staging, std::string& why) {
  // Links are never followed: a link or a file that has the folder's name is removed itself.
  if (!IsRealFolder(staging)) {
    if (RemoveFile(staging)) return true;
    why = std::strerror(errno);
    return false;
  }
  const std::string resource = JoinPath(programFolder_, "Resource");
  uint64_t fingerprint = 0;
  const StagingState state = ReadStagingMarker(staging, &fingerprint);
  bool commit = state == StagingState::CommittedBySettings;
  if (state == StagingState::Pending) {
    std::string settings;
    commit = ReadWholeFile(JoinPath(programFolder_, "LED.ini"), settings) &&
             SettingsFingerprint(settings) == fingerprint;
  }

  std::vector<std::string> files;
  std::vector<std::string> folders;
  if (!ListFolder(staging, files, folders)) {
    why = std::strerror(errno);
    return false;
  }
  bool kept = false;
  for (const std::string& name : files) {
    if (IsStagingMarkerName(name)) continue;
    const std::string path = JoinPath(staging, name);
    // Only regular files were staged; anything else (a link) is not ours to commit.
    const bool done = commit && IsRealFile(path) ? MoveFileReplacing(path, JoinPath(resource, name))
                                                 : RemoveFile(path);
    if (!done && !kept) why = StoredFromNative(path) + ": " + std::strerror(errno);
    kept = kept || !done;
  }
  if (kept) return false;
  for (const std::string& name : folders) {
    std::string folderWhy;
    if (!RemoveFolderTree(JoinPath(staging, name), &folderWhy)) {
      why = StoredFromNative(folderWhy);
      return false;
    }
  }
  RemoveStagingMarker(staging);
  if (RemoveEmptyFolder(staging)) return true;
  why = std::strerror(errno);
  return false;
}

}  // namespace vellumor
