// Hand-built compiled messages and a rig that plays effects in virtual time against a recording
// board, for the effect and player tests.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "playback/Effects.h"
#include "playback/RecordingBackend.h"
#include "preview/PreviewPanel.h"

namespace vellumor::testing {

inline int LeadIn(int direction) {
  return direction < 0 || (direction > 1 && direction != RollDirection::STABLE)
             ? kStandardBoard.columns
             : 0;
}

// A TEXT of `characters` characters, each a block lit in its columns 0..4, rows 0..6, with the
// character's own dark column 5, as the font draws them.
inline CompiledMessage MakeText(int characters, int direction, int stepDelay, int ray = 0) {
  CompiledMessage m;
  m.type = MessageType::TEXT;
  m.columnCount = LeadIn(direction) + 6 * characters;
  m.columns.assign(static_cast<size_t>(m.columnCount) * 8, 0);
  for (int k = 0; k < characters; ++k) {
    for (int c = 0; c < 5; ++c) {
      for (int r = 0; r < 7; ++r) {
        m.columns[static_cast<size_t>(LeadIn(direction) + 6 * k + c) * 8 + r] = 1;
      }
    }
  }
  m.rowCount = 8;
  m.rollDirection = direction;
  m.stepDelay = stepDelay;
  m.brightnessCode = 1;
  m.ray = ray;
  return m;
}

// A BITMAP of `pictures` screens; screen s has row s % 7 lit across its 21 columns.
inline CompiledMessage MakeBitmap(int pictures, int direction, int stepDelay, int ray = 0) {
  CompiledMessage m;
  m.type = MessageType::BITMAP;
  m.columnCount = LeadIn(direction) + kStandardBoard.columns * pictures;
  m.columns.assign(static_cast<size_t>(m.columnCount) * 8, 0);
  for (int s = 0; s < pictures; ++s) {
    for (int x = 0; x < kStandardBoard.columns; ++x) {
      m.columns[static_cast<size_t>(LeadIn(direction) + kStandardBoard.columns * s + x) * 8 +
                s % 7] = 1;
    }
  }
  m.rowCount = 8;
  m.rollDirection = direction;
  m.stepDelay = stepDelay;
  m.brightnessCode = 2;
  m.ray = ray;
  return m;
}

// A BITMAP record whose picture entries `entries` (0-based) carry the picture indexes 1, 2, ...
inline MessageRecord BitmapRecord(std::initializer_list<int> entries) {
  MessageRecord record{};
  record.type = MessageType::BITMAP;
  int index = 0;
  for (int e : entries) record.pictures[e].pictureIndex = ++index;
  record.pictureCount = index;
  return record;
}

// Voice cues as the effects ask for them, with the number of frames sent before each.
class RecordingCues : public VoiceCues {
 public:
  struct Cue {
    int row;
    int voice;
    size_t framesBefore;
  };
  explicit RecordingCues(const ReportLog& log) : log_(log) {}
  void PlayVoice(int row, int voiceNumber) override {
    std::lock_guard<std::mutex> lock(mutex_);
    cues_.push_back({row, voiceNumber, log_.Count() / 4});
    if (onCue) onCue();
  }
  std::vector<Cue> Cues() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cues_;
  }
  std::function<void()> onCue;

 private:
  const ReportLog& log_;
  mutable std::mutex mutex_;
  std::vector<Cue> cues_;
};

struct EffectRig {
  VirtualClock clock;
  StopSignal stop;
  StepPacer pacer{clock, stop};
  ReportLog log{&clock};
  std::unique_ptr<HidDevice> device = MakeRecordingDevice(log);
  PreviewPanel preview;
  RecordingCues cues{log};
  EffectContext context{*device, preview, pacer, cues};

  EffectRig() { log.slowClock = &clock; }

  // Plays `message` (row 0) once; true when it was stopped.
  bool Play(CompiledMessage& message, const MessageRecord& record = MessageRecord{}) {
    CompiledMessage compiled[1] = {std::move(message)};
    MessageRecord records[1] = {record};
    const bool stopped = PlayEffect(context, compiled, records, 0);
    message = std::move(compiled[0]);
    return stopped;
  }
  std::vector<DisplayImage> Frames() const { return DecodeFrames(log.Reports()); }
  // Milliseconds from the start of virtual time at which each frame's first report went out.
  std::vector<long long> FrameTimes() const {
    std::vector<long long> times;
    const auto reports = log.Reports();
    for (size_t i = 0; i < reports.size(); i += 4) {
      times.push_back(
          std::chrono::duration_cast<std::chrono::milliseconds>(reports[i].time.time_since_epoch())
              .count());
    }
    return times;
  }
  long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now().time_since_epoch())
        .count();
  }
};

}  // namespace vellumor::testing
