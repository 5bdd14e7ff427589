// LazyVoiceOutput: a VoiceOutput that brings in the real sound output only at the first cue.
//
// The sound libraries (the sound server's client library, the WAV reader and the codecs it
// pulls in) cost start-up time and memory in every run, yet many runs never play a cue. So the
// program links none of them: the sound output is a loadable module beside the executable, and
// this wrapper loads it, and makes its output, on the first Play. Silence before any Play has
// nothing to silence and loads nothing. A module that cannot be loaded leaves the output silent
// for the rest of the run (no message, no retry), as a machine without sound would be. Both
// calls may come from any thread; the load happens once, under a lock, on the thread of the
// first Play.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Mutex.h"
#include "platform/VoiceOutput.h"

namespace vellumor {

class LazyVoiceOutput final : public VoiceOutput {
 public:
  // Makes the real output; null when it cannot.
  using Loader = std::function<std::unique_ptr<VoiceOutput>()>;

  explicit LazyVoiceOutput(Loader loader);
  ~LazyVoiceOutput() override;

  LazyVoiceOutput(const LazyVoiceOutput&) = delete;
  LazyVoiceOutput& operator=(const LazyVoiceOutput&) = delete;

  void Play(const std::string& nativePath) override;
  void Silence() override;

  // True once the loader has run (whether it succeeded or not).
  bool Loaded() const { return tried_.load(); }

 private:
  VoiceOutput* Output() EXCLUDES(loadLock_);  // loads on the first call

  Mutex loadLock_;  // held while the load runs
  Loader loader_ GUARDED_BY(loadLock_);
  std::unique_ptr<VoiceOutput> output_ GUARDED_BY(loadLock_);
  std::atomic<bool> tried_{false};
  std::atomic<VoiceOutput*> ready_{nullptr};  // output_ once loaded
};

// The file name of the PulseAudio voice module, and where it is looked for: beside the
// executable, then in ../lib/vellumor/ from it (an installed program).
constexpr const char* kPulseVoiceModuleName = "vellumor-voice-pulse.so";
std::vector<std::string> VoiceModuleCandidates(const std::string& executableFolder);

// Loads the first of `candidates` that is a voice module and makes its output; null when none
// loads. The module stays loaded until the process ends.
std::unique_ptr<VoiceOutput> LoadVoiceModule(const std::vector<std::string>& candidates);

// The program's voice output: the PulseAudio module, loaded at the first cue.
std::unique_ptr<VoiceOutput> CreateLazyPulseVoiceOutput(const std::string& executableFolder);

}  // namespace vellumor
