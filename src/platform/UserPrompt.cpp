#include "platform/UserPrompt.h"

namespace vellumor {

void ShowMessage(UserPrompt* prompt, const std::string& text, const std::string& caption,
                 PromptIcon icon, PromptOwner owner) {
  if (prompt == nullptr) return;
  PromptRequest request;
  request.text = text;
  request.caption = caption;
  request.buttons = PromptButtons::Ok;
  request.icon = icon;
  request.owner = owner;
  prompt->Ask(request);
}

bool ShownWarnings::FirstShowing(uint64_t messagesFingerprint, const std::string& text) {
  std::lock_guard<std::mutex> guard(lock_);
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
  for (const PromptRequest& request : gathered) {
    if (shown_ != nullptr && !shown_->FirstShowing(fingerprint_, request.text)) continue;
    if (box.text.empty()) {
      box = request;
    } else {
      box.text += "\n" + request.text;
    }
  }
  if (!box.text.empty() && target_ != nullptr) target_->Ask(box);
}

}  // namespace vellumor
