// A VoiceOutput for tests: records every Play (its path) and Silence ("stop"), in order, with
// the time of a Clock when one is given. Safe to use from several threads.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/VoiceOutput.h"

namespace vellumor::testing {

class RecordingVoiceOutput : public VoiceOutput {
 public:
  struct Event {
    std::string path;  // "" for a silencing
    bool silence;
    Clock::TimePoint time;
  };

  explicit RecordingVoiceOutput(Clock* clock = nullptr) : clock_(clock) {}

  void Play(const std::string& nativePath) override { Add({nativePath, false, Time()}); }
  void Silence() override { Add({"", true, Time()}); }

  std::vector<Event> Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // The paths played, in order.
  std::vector<std::string> Played() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> paths;
    for (const Event& e : events_) {
      if (!e.silence) paths.push_back(e.path);
    }
    return paths;
  }
  int Silences() const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const Event& e : events_) n += e.silence ? 1 : 0;
    return n;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
  }

 private:
  Clock::TimePoint Time() { return clock_ != nullptr ? clock_->Now() : Clock::TimePoint{}; }
  void Add(Event e) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(e));
  }

  Clock* clock_;
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace vellumor::testing
