// The problems a reader or a compilation handed back, for tests: the list itself, with the texts
// and the boxes a window would show for them.
#pragma once

#include <string>
#include <vector>

#include "platform/Problem.h"
#include "platform/UserPrompt.h"

namespace vellumor::testing {

class RecordedProblems : public Problems {
 public:
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const Problem& problem : *this) texts.push_back(problem.text);
    return texts;
  }
  std::vector<PromptRequest> Requests() const {
    std::vector<PromptRequest> requests;
    for (const Problem& problem : *this) requests.push_back(ProblemRequest(problem));
    return requests;
  }
  void Clear() { clear(); }
};

}  // namespace vellumor::testing
