// The gathering of one operation's OK-only messages into one box, each shown once for the same
// messages; questions with a choice go straight through and keep their answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/UserPrompt.h"
#include "support/RecordingUserPrompt.h"

namespace vellumor {
namespace {

TEST(WarningBatch, GathersOkMessagesIntoOneBoxAndPassesQuestionsOn) {
  testing::RecordingUserPrompt target;
  target.QueueAnswer(PromptAnswer::Yes);
  ShownWarnings shown;
  {
    WarningBatch batch(&target, &shown, 1);
    ShowMessage(&batch, "Can not open a.bmp!", "Warning", PromptIcon::Warning,
                PromptOwner::MainWindow);
    ShowMessage(&batch, "Can not open b.bmp!", "Other caption");
    ShowMessage(&batch, "Can not open a.bmp!", "Warning");  // the same text once
    // A question is not gathered: it reaches the target at once and returns its answer.
    EXPECT_EQ(batch.Ask({"Go on?", "Question", PromptButtons::YesNo}), PromptAnswer::Yes);
    ASSERT_EQ(target.Requests().size(), 1u);
  }
  const std::vector<PromptRequest> requests = target.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].text, "Can not open a.bmp!\nCan not open b.bmp!");
  EXPECT_EQ(requests[1].caption, "Warning");  // the first message's caption, icon and owner
  EXPECT_EQ(requests[1].icon, PromptIcon::Warning);
  EXPECT_EQ(requests[1].owner, PromptOwner::MainWindow);
  EXPECT_EQ(requests[1].buttons, PromptButtons::Ok);
}

TEST(WarningBatch, AWarningShownForTheSameMessagesIsNotShownAgain) {
  testing::RecordingUserPrompt target;
  ShownWarnings shown;
  const auto run = [&](uint64_t messages, const std::vector<std::string>& texts) {
    target.Clear();
    WarningBatch batch(&target, &shown, messages);
    for (const std::string& text : texts) ShowMessage(&batch, text, "Warning");
    batch.Flush();
    return target.Texts();
  };
  EXPECT_EQ(run(7, {"a", "b"}), (std::vector<std::string>{"a\nb"}));
  EXPECT_EQ(run(7, {"a", "b"}), std::vector<std::string>{});
  EXPECT_EQ(run(7, {"b", "c"}), (std::vector<std::string>{"c"}));
  // The messages changed: everything may be said again.
  EXPECT_EQ(run(8, {"a"}), (std::vector<std::string>{"a"}));
  // No target: nothing to show, nothing kept waiting.
  WarningBatch silent(nullptr, nullptr, 0);
  ShowMessage(&silent, "x", "Warning");
  EXPECT_EQ(silent.Ask({"q", "c", PromptButtons::YesNo}), PromptAnswer::No);
}

}  // namespace
}  // namespace vellumor
