// What a test hands the player in the store's place: a snapshot of a record array of its own,
// and a VoiceSource that copies voice paths out of that array under a lock of its own, as the
// store does with its records and its lock.
#pragma once

#include <algorithm>
#include <cstring>
#include <mutex>

#include "model/PlaybackSnapshot.h"

namespace vellumor::testing {

inline PlaybackSnapshot SnapshotOf(int count, const MessageRecord* records, const int32_t* speeds,
                                   std::mutex& lock) {
  PlaybackSnapshot snapshot;
  std::lock_guard<std::mutex> guard(lock);
  snapshot.count = count;
  std::copy_n(records, kMaxMessages, snapshot.records.begin());
  std::copy_n(speeds, kMaxMessages, snapshot.rollSpeeds.begin());
  return snapshot;
}

class RecordVoices final : public VoiceSource {
 public:
  RecordVoices(const MessageRecord* records, std::mutex& lock) : records_(records), lock_(lock) {}

  void CopyVoicePath(int index, int voiceNumber, char (&out)[kPathSize]) const override {
    out[0] = '\0';
    if (index < 0 || index >= kMaxMessages || voiceNumber < 0 || voiceNumber > kMaxPictures) return;
    std::lock_guard<std::mutex> guard(lock_);
    const MessageRecord& record = records_[index];
    const char* path =
        voiceNumber == 0 ? record.voiceFile : record.pictures[voiceNumber - 1].voiceFile;
    std::memcpy(out, path, kPathSize);
  }

 private:
  const MessageRecord* records_;
  std::mutex& lock_;
};

}  // namespace vellumor::testing
