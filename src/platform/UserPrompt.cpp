#include "platform/UserPrompt.h"

namespace vellumor {
namespace {
thread_local const PromptSubject* currentSubject = nullptr;
const std::string kNoFile;
}  // namespace

PromptSubject::PromptSubject(int row, std::string file)
    : row_(row), file_(std::move(file)), outer_(currentSubject) {
  currentSubject = this;
}

PromptSubject::~PromptSubject() { currentSubject = outer_; }

int PromptSubject::CurrentRow() { return currentSubject != nullptr ? currentSubject->row_ : 0; }

const std::string& PromptSubject::CurrentFile() {
  return currentSubject != nullptr ? currentSubject->file_ : kNoFile;
}

void ShowMessage(UserPrompt* prompt, const std::string& text, const std::string& caption,
                 PromptIcon icon, PromptOwner owner) {
  if (prompt == nullptr) return;
  PromptRequest request;
  request.text = text;
  request.caption = caption;
  request.buttons = PromptButtons::Ok;
  request.icon = icon;
  request.owner = owner;
  request.row = PromptSubject::CurrentRow();
  request.file = PromptSubject::CurrentFile();
  prompt->Ask(request);
}

}  // namespace vellumor
