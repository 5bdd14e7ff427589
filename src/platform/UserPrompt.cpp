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

}  // namespace vellumor
