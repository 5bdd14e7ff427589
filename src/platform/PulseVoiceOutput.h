// PulseVoiceOutput: the voice cues through PulseAudio, WAV files read with libsndfile.
//
// Each cue is one playback stream of its own. Play and Silence only hand a request to a worker
// thread and return at once; the worker connects to the sound server, cuts off the stream that
// plays (a new cue, or Silence) and starts the new one. Only one stream exists at a time: a
// stream still being created is cut as soon as the server has finished creating it, since
// disconnecting it earlier would fail and leak it. While no cue plays nothing is open and no
// thread runs. Without a sound server (or with an unreadable file) the cue stays silent, with
// no message and no wait.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/VoiceOutput.h"

struct pa_mainloop;

namespace vellumor {

class PulseVoiceOutput final : public VoiceOutput {
 public:
  PulseVoiceOutput() = default;
  ~PulseVoiceOutput() override;  // silences and ends the worker

  PulseVoiceOutput(const PulseVoiceOutput&) = delete;
  PulseVoiceOutput& operator=(const PulseVoiceOutput&) = delete;

  void Play(const std::string& nativePath) override;
  void Silence() override;

  // True while the worker thread runs (a cue plays or a request is in hand).
  bool Busy();

 private:
  struct Worker;
  void Request(const std::string& nativePath, bool silence);
  void Run();

  std::mutex lock_;  // guards every field below
  std::thread thread_;
  bool running_ = false;      // the worker runs and will look at the request again
  bool quit_ = false;         // the destructor asks the worker to end
  uint64_t serial_ = 0;       // number of the latest request
  std::string requestPath_;   // the latest request: a file, or empty for silence
  pa_mainloop* mainloop_ = nullptr;  // the worker's loop, to wake it; null when none runs
};

}  // namespace vellumor
