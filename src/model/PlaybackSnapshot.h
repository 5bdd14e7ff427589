// What the player is given to play: a snapshot of the messages taken at its start, and where it
// reads a voice path at each cue.
//
// The snapshot is copied out of the store under the store's lock, whole, so the player compiles
// and plays from a copy no editing can change. Voice paths are the exception: a voice changed in
// the editor plays from its next cue on, so the player asks a VoiceSource for the path at each
// cue, and the source copies it out under the store's lock.
#pragma once

#include <array>
#include <cstdint>

#include "model/MessageRecord.h"

namespace vellumor {

struct PlaybackSnapshot {
  int count = 0;  // messages in records[0..count - 1]
  std::array<MessageRecord, kMaxMessages> records{};
  std::array<int32_t, kRollSpeedSteps> rollSpeeds{};  // the roll speed table, steps 1..8
};

class VoiceSource {
 public:
  virtual ~VoiceSource() = default;
  // Copies voice `voiceNumber` of message `index` (0-based) into `out`, whole, as stored: 0 the
  // record's own voiceFile, 1..12 that of picture entry voiceNumber - 1. An index or number out
  // of range gives an empty path. Called on the player thread.
  virtual void CopyVoicePath(int index, int voiceNumber, char (&out)[kPathSize]) const = 0;
};

}  // namespace vellumor
