// MessageStore: construction, the snapshots the player is handed, and a Send's preparation.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "store/MessageStore.h"

namespace vellumor {

// The store's voice paths, for the player's cues.
class MessageStore::StoreVoices final : public VoiceSource {
 public:
  explicit StoreVoices(const MessageStore& store) : store_(store) {}

  void CopyVoicePath(int index, int voiceNumber, char (&out)[kPathSize]) const override {
    out[0] = '\0';
    if (index < 0 || index >= kMaxMessages || voiceNumber < 0 || voiceNumber > kMaxPictures) return;
    MutexLock lock(store_.storeLock_);
    const MessageRecord& record = store_.records[index];
    const char* path =
        voiceNumber == 0 ? record.voiceFile : record.pictures[voiceNumber - 1].voiceFile;
    std::memcpy(out, path, kPathSize);
  }

 private:
  const MessageStore& store_;
};

MessageStore::MessageStore(std::string programFolder, ProblemReport report)
    : voices_(std::make_unique<StoreVoices>(*this)),
      programFolder_(std::move(programFolder)),
      report_(std::move(report)) {
  Load();
}

MessageStore::~MessageStore() = default;

PlaybackSnapshot MessageStore::Snapshot() const {
  PlaybackSnapshot snapshot;
  MutexLock lock(storeLock_);
  snapshot.count = count;
  std::copy(std::begin(records), std::end(records), snapshot.records.begin());
  std::copy(std::begin(rollSpeeds), std::end(rollSpeeds), snapshot.rollSpeeds.begin());
  return snapshot;
}

const VoiceSource& MessageStore::Voices() const { return *voices_; }

void MessageStore::PrepareSend() {
  MutexLock lock(storeLock_);
  const int32_t code = BrightnessCodeOf(brightnessLevel);
  for (int row = 1; row <= count; ++row) {
    MessageRecord& record = records[row - 1];
    record.brightness = code;
    if (record.type == MessageType::BITMAP) record.pictureCount = 0;
  }
}

}  // namespace vellumor
