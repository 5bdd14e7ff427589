// A UserPrompt for tests: records every request and answers from a queue given in advance
// (the default button when the queue is empty). Safe to use from several threads.
#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "platform/UserPrompt.h"

namespace vellumor::testing {

class RecordingUserPrompt : public UserPrompt {
 public:
  PromptAnswer Ask(const PromptRequest& request) override {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
    if (!answers_.empty()) {
      const PromptAnswer answer = answers_.front();
      answers_.pop_front();
      return answer;
    }
    return request.buttons == PromptButtons::YesNo ? PromptAnswer::No : PromptAnswer::Ok;
  }

  void QueueAnswer(PromptAnswer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(answer);
  }

  std::vector<PromptRequest> Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

  // The texts of every request so far, in order.
  std::vector<std::string> Texts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> texts;
    for (const auto& r : requests_) texts.push_back(r.text);
    return texts;
  }

  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<PromptRequest> requests_;
  std::deque<PromptAnswer> answers_;
};

}  // namespace vellumor::testing
