#include "platform/VoiceLog.h"

#include <cstdlib>

namespace vellumor {

VoiceLog::VoiceLog(std::unique_ptr<VoiceOutput> inner, const std::string& logPath)
    : inner_(std::move(inner)), start_(std::chrono::steady_clock::now()) {
  file_ = std::fopen(logPath.c_str(), "ab");
}

VoiceLog::~VoiceLog() {
  if (file_ != nullptr) std::fclose(file_);
}

void VoiceLog::Play(const std::string& nativePath) {
  Append("play", &nativePath);
  if (inner_) inner_->Play(nativePath);
}

void VoiceLog::Silence() {
  Append("stop", nullptr);
  if (inner_) inner_->Silence();
}

void VoiceLog::Append(const char* what, const std::string* path) {
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start_)
                           .count();
  MutexLock lock(lock_);
  if (file_ == nullptr) return;
  if (path != nullptr) {
    std::fprintf(file_, "%lld %s %s\n", ms, what, path->c_str());
  } else {
    std::fprintf(file_, "%lld %s\n", ms, what);
  }
  std::fflush(file_);
}

std::unique_ptr<VoiceOutput> WithVoiceLogFromEnvironment(std::unique_ptr<VoiceOutput> inner) {
  const char* logPath = std::getenv("VELLUMOR_VOICE_LOG");
  if (logPath == nullptr || *logPath == '\0') return inner;
  return std::make_unique<VoiceLog>(std::move(inner), logPath);
}

}  // namespace vellumor
