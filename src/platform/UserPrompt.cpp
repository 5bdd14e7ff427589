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

bool ShownWarnings::FirstShowing(uint64_t messagesFingerprint, const std::string& text) {
  MutexLock guard(lock_);
  if (messagesFingerprint != fingerprint_) {
    fingerprint_ = messagesFingerprint;
    shown_.clear();
  }
  return shown_.insert(text).second;
}

WarningBatch::WarningBatch(UserPrompt* target, ShownWarnings* shown, uint64_t messagesFingerprint)
    : target_(target), shown_(shown), fingerprint_(messagesFingerprint) {}

WarningBatch::~WarningBatch() { Flush(); }

PromptAnswer WarningBatch::Ask(const PromptRequest& request) {
  if (request.buttons != PromptButtons::Ok) {
    return target_ != nullptr ? target_->Ask(request) : PromptAnswer::No;
  }
  for (const PromptRequest& earlier : gathered_) {
    if (earlier.text == request.text) return PromptAnswer::Ok;
  }
  gathered_.push_back(request);
  return PromptAnswer::Ok;
}

void WarningBatch::Flush() {
  std::vector<PromptRequest> gathered;
  gathered.swap(gathered_);
  PromptRequest box;
  const bool oneByOne = target_ != nullptr && target_->TakesMessagesOneByOne();
  for (const PromptRequest& request : gathered) {
    if (shown_ != nullptr && !shown_->FirstShowing(fingerprint_, request.text)) continue;
    if (oneByOne) {
      target_->Ask(request);
    } else if (box.text.empty()) {
      box = request;
    } else {
      box.text += "\n" + request.text;
    }
  }
  if (!box.text.empty() && target_ != nullptr) target_->Ask(box);
}

}  // namespace vellumor
