// VoiceLog: a VoiceOutput that also writes down every cue and every silencing.
//
// When VELLUMOR_VOICE_LOG names a file, every Play and Silence is appended to it as one line,
// "<ms> play <full path>" or "<ms> stop", with the milliseconds since the log was created (at
// start-up), before it is passed on to the real output. End-to-end tests read the file to see
// which cue came when without listening to anything. A log that cannot be written is skipped
// silently; the cue still plays.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/Mutex.h"
#include "platform/VoiceOutput.h"

namespace vellumor {

class VoiceLog final : public VoiceOutput {
 public:
  // Appends to `logPath` (created when missing) and passes every call on to `inner`.
  VoiceLog(std::unique_ptr<VoiceOutput> inner, const std::string& logPath);
  ~VoiceLog() override;

  VoiceLog(const VoiceLog&) = delete;
  VoiceLog& operator=(const VoiceLog&) = delete;

  void Play(const std::string& nativePath) override;
  void Silence() override;

 private:
  void Append(const char* what, const std::string* path) EXCLUDES(lock_);

  std::unique_ptr<VoiceOutput> inner_;
  const std::chrono::steady_clock::time_point start_;
  Mutex lock_;  // lines from two threads never interleave
  std::FILE* file_ GUARDED_BY(lock_) = nullptr;
};

// `inner` wrapped in a VoiceLog when VELLUMOR_VOICE_LOG is set and not empty, else `inner`
// itself.
std::unique_ptr<VoiceOutput> WithVoiceLogFromEnvironment(std::unique_ptr<VoiceOutput> inner);

}  // namespace vellumor
