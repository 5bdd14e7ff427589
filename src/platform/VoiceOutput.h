// VoiceOutput: the voice cues' sound output.
//
// One sound at a time: Play starts a WAV file without waiting for it, cutting off whatever plays;
// Silence stops it at once. Neither reports anything: a file that cannot be played, or a machine
// without sound, stays silent. Both may be called from any thread.
#pragma once

#include <string>

namespace vellumor {

class VoiceOutput {
 public:
  virtual ~VoiceOutput() = default;
  virtual void Play(const std::string& nativePath) = 0;  // a native file path
  virtual void Silence() = 0;
};

// Plays nothing.
class NullVoiceOutput final : public VoiceOutput {
 public:
  void Play(const std::string&) override {}
  void Silence() override {}
};

}  // namespace vellumor
