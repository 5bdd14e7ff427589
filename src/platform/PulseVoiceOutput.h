// PulseVoiceOutput: the voice cues through PulseAudio, WAV files read with libsndfile.
//
// Each cue is one playback stream of its own. Play and Silence only hand a request to a worker
// thread and return at once; the worker connects to the sound server, cuts off the stream that
// plays (a new cue, or Silence) and starts the new one. Only one stream exists at a time: a
// stream still being created is cut as soon as the server has finished creating it, since
// disconnecting it earlier would fail and leak it. While no cue plays nothing is open and no
// thread runs. Without a sound server (or with an unreadable file) the cue stays silent, with
// no message and no wait.
//
// A cue's file is opened only when it is a regular file, and without blocking: a pipe, a device
// or a folder is silent and never holds the worker. The destructor waits at most kExitWait for
// the worker; a worker still busy then (a sound server that stopped answering) is left to end
// on its own with the state it shares, so the program's exit never hangs on sound.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/VoiceOutput.h"

namespace vellumor {

class PulseVoiceOutput final : public VoiceOutput {
 public:
  static constexpr std::chrono::milliseconds kExitWait{1000};

  PulseVoiceOutput();
  ~PulseVoiceOutput() override;  // silences and ends the worker, waiting at most kExitWait

  PulseVoiceOutput(const PulseVoiceOutput&) = delete;
  PulseVoiceOutput& operator=(const PulseVoiceOutput&) = delete;

  void Play(const std::string& nativePath) override;
  void Silence() override;

  // True while the worker thread runs (a cue plays or a request is in hand).
  bool Busy();

  struct Shared;  // the requests and the worker's state (defined with the worker)

 private:
  void Request(const std::string& nativePath, bool silence);

  std::shared_ptr<Shared> shared_;  // the requests and the worker's state, shared with the worker
};

}  // namespace vellumor
