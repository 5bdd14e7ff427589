// The editor's row selection over a real store: where it starts, how the editor's own clicks
// move it, and where it is after the list changes, whichever way in changed it (the editor's
// operations and the control layer's reach the same store operations, so a test of those is a
// test of every way in; tests/e2e/EditorTest.cpp shows it through the running program).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/MessageStore.h"
#include "store/StoreTestSupport.h"
#include "ui/RowSelection.h"

namespace vellumor {
namespace {

using testing::StoreFixture;

std::vector<int> Flags(const RowSelection& selection) {
  return std::vector<int>(selection.ChangedRows(), selection.ChangedRows() + kMaxMessages);
}

MessageRecord Text(const char* content) {
  MessageRecord record{};
  record.type = MessageType::TEXT;
  record.rollSpeed = 500;
  record.rollDirection = RollDirection::LEFT;
  std::strcpy(record.content, content);
  return record;
}

std::string Messages(int count) {
  std::string ini = "[MessageInformation]\nMessageTotalNumber=" + std::to_string(count) + "\n";
  for (int n = 1; n <= count; ++n) {
    ini += "MessageType" + std::to_string(n) + "=TEXT\nTextMessageContent" + std::to_string(n) +
           "=m" + std::to_string(n) + "\n";
  }
  return ini;
}

// Each loaded message was added in turn: the editor opens with the last one selected.
TEST(RowSelection, StartsWhereTheLoadLeavesTheEditor) {
  struct Case {
    int messages, selected, previous;
  } cases[] = {{0, 0, 0}, {1, 1, 0}, {3, 3, 2}, {8, 8, 7}};
  for (const Case& c : cases) {
    StoreFixture f(c.messages > 0 ? Messages(c.messages) : std::string());
    ASSERT_EQ(f.store->Count(), c.messages);
    RowSelection selection(*f.store);
    EXPECT_EQ(selection.Selected(), c.selected) << c.messages << " messages";
    EXPECT_EQ(selection.Previous(), c.previous) << c.messages << " messages";
    EXPECT_EQ(Flags(selection), std::vector<int>(kMaxMessages, 0));
  }
}

TEST(RowSelection, SelectRefusesRowsAboveTheCount) {
  StoreFixture f;
  MessageStore& s = *f.store;
  RowSelection selection(s);
  s.AddMessage(MessageType::TEXT);
  s.AddMessage(MessageType::TEXT);
  selection.Select(3);
  EXPECT_EQ(selection.Selected(), 2);
  EXPECT_EQ(selection.Previous(), 1);
  selection.Select(-1);
  EXPECT_EQ(selection.Selected(), 2);
  selection.Select(0);
  EXPECT_EQ(selection.Selected(), 0);
  EXPECT_EQ(selection.Previous(), 2);
  selection.ClearPrevious();
  EXPECT_EQ(selection.Previous(), 0);
}

TEST(RowSelection, AnAddedMessageIsSelectedAndOnlyItsRowChanged) {
  StoreFixture f;
  MessageStore& s = *f.store;
  RowSelection selection(s);
  EXPECT_EQ(s.AddMessage(MessageType::TEXT), 1);
  EXPECT_EQ(s.AddMessage(MessageType::BITMAP), 2);
  EXPECT_EQ(selection.Selected(), 2);
  EXPECT_EQ(selection.Previous(), 1);
  EXPECT_EQ(Flags(selection), (std::vector<int>{0, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(s.AddMessage(MessageType::NONE), -1);
  EXPECT_EQ(selection.Selected(), 2);
}

TEST(RowSelection, ARefusedNinthMessageChangesNeitherTheSelectionNorTheChangedRows) {
  StoreFixture f;
  MessageStore& s = *f.store;
  RowSelection selection(s);
  for (int i = 1; i <= 8; ++i) ASSERT_EQ(s.AddMessage(MessageType::TEXT), i);
  selection.Select(3);
  const std::vector<int> flags = Flags(selection);
  EXPECT_EQ(s.AddMessage(MessageType::BITMAP), -1);
  EXPECT_EQ(s.AppendMessage(Text("nine")), -1);
  EXPECT_EQ(Flags(selection), flags);
  EXPECT_EQ(selection.Selected(), 3);
  EXPECT_EQ(selection.Previous(), 8);
}

TEST(RowSelection, ARemovalFlagsTheRowsThatMovedUpAndLeavesNothingSelected) {
  StoreFixture f;
  MessageStore& s = *f.store;
  RowSelection selection(s);
  for (const char* name : {"one", "two", "three", "four", "five"}) s.AppendMessage(Text(name));
  selection.Select(0);  // as the editor's Remove press does
  EXPECT_EQ(s.RemoveMessage(3), 3);
  EXPECT_EQ(Flags(selection), (std::vector<int>{0, 0, 1, 1, 1, 0, 0, 0}));
  EXPECT_EQ(selection.Selected(), 0);
  EXPECT_EQ(s.RemoveMessage(7), -1);  // refused: nothing changes
  EXPECT_EQ(Flags(selection), (std::vector<int>{0, 0, 1, 1, 1, 0, 0, 0}));
}

TEST(RowSelection, RemovingTheLastSelectedRowClearsTheSelectionAndSwapDoesNothing) {
  StoreFixture f;
  MessageStore& s = *f.store;
  RowSelection selection(s);
  s.AppendMessage(Text("a"));
  s.AppendMessage(Text("b"));
  ASSERT_EQ(selection.Selected(), 2);
  EXPECT_EQ(s.RemoveMessage(2), 2);
  EXPECT_EQ(selection.Selected(), 0);
  EXPECT_EQ(selection.Previous(), 2);
  EXPECT_EQ(selection.SwapWithSelected(1), 0);
  EXPECT_STREQ(s.Records()[0].content, "a");
}

TEST(RowSelection, SwapWithSelectedMovesTheSelectedMessageAndTheSelectionWithIt) {
  StoreFixture f;
  MessageStore& s = *f.store;
  RowSelection selection(s);
  s.AppendMessage(Text("a"));
  s.AddMessage(MessageType::BITMAP);
  s.WriteText(2, RecordText::PictureFile, 5, "C:\\p.bmp");
  s.AppendMessage(Text("c"));
  selection.Select(2);
  const int previous = selection.Previous();
  const std::vector<int> flags = Flags(selection);

  struct Refusal {
    int row;
  } refusals[] = {{2}, {4}, {0}, {-1}, {9}};
  for (const Refusal& r : refusals) EXPECT_EQ(selection.SwapWithSelected(r.row), 0) << r.row;
  EXPECT_STREQ(s.Records()[1].content, "Bitmap1");
  EXPECT_EQ(selection.Selected(), 2);

  EXPECT_EQ(selection.SwapWithSelected(3), 2);
  EXPECT_STREQ(s.Records()[1].content, "c");
  EXPECT_EQ(s.Records()[2].type, MessageType::BITMAP);
  EXPECT_STREQ(s.Records()[2].pictures[4].pictureFile, "C:\\p.bmp");
  EXPECT_EQ(selection.Selected(), 3);
  EXPECT_EQ(selection.Previous(), previous);
  EXPECT_EQ(Flags(selection), flags);
  EXPECT_EQ(s.BitmapCount(), 1);

  selection.Select(0);
  EXPECT_EQ(selection.SwapWithSelected(1), 0);
}

// What the socket, MQTT and HTTP do reaches the store while the editor shows a selection: the
// selection ends where the editor's own operation of the same kind leaves it.
TEST(RowSelection, ChangesFromAnotherWayInMoveTheSelectionAsTheEditorsOwnDo) {
  struct Case {
    const char* what;
    int selected;  // before, of five messages
    std::function<void(MessageStore&)> change;
    int selectedAfter, previousAfter;
  };
  const Case cases[] = {
      {"an earlier row removed", 3, [](MessageStore& s) { s.RemoveMessage(1); }, 0, 3},
      {"a later row removed", 2, [](MessageStore& s) { s.RemoveMessage(4); }, 0, 2},
      {"the selected row removed", 4, [](MessageStore& s) { s.RemoveMessage(4); }, 0, 4},
      {"a message added", 2, [](MessageStore& s) { s.AddMessage(MessageType::TEXT); }, 6, 2},
      // `swap row with`: the message of `row` goes to `with`, and the selection with it.
      {"two other rows swapped", 2, [](MessageStore& s) { s.SwapRows(4, 5); }, 5, 2},
      {"the selected row swapped", 2, [](MessageStore& s) { s.SwapRows(2, 5); }, 5, 2},
      {"a refused swap", 2, [](MessageStore& s) { s.SwapRows(2, 7); }, 2, 1},
      {"a message changed, not moved", 2,
       [](MessageStore& s) {
         s.WriteText(2, RecordText::Content, 0, "replaced");
         s.ToggleRay(2);
       },
       2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoreFixture f(Messages(5));
    RowSelection selection(*f.store);
    selection.Select(1);
    selection.Select(c.selected);
    c.change(*f.store);
    EXPECT_EQ(selection.Selected(), c.selectedAfter);
    EXPECT_EQ(selection.Previous(), c.previousAfter);
  }
}

// A reload (the headless program's; a window follows it the same way) replaces the list: its
// removals leave nothing selected and each message read back is added in turn.
TEST(RowSelection, AReloadEndsOnTheLastMessageReadBack) {
  StoreFixture f(Messages(2));
  RowSelection selection(*f.store);
  selection.Select(1);
  f.folder.Write("LED.ini", Messages(4));
  std::string why;
  ASSERT_TRUE(f.store->Reload(why)) << why;
  EXPECT_EQ(selection.Selected(), 4);
  EXPECT_EQ(selection.Previous(), 3);
}

// Two editors over one store each keep their own selection; one that is gone hears nothing.
TEST(RowSelection, EachSelectionIsItsOwnAndOneThatIsGoneIsNotTold) {
  StoreFixture f(Messages(3));
  RowSelection first(*f.store);
  {
    auto second = std::make_unique<RowSelection>(*f.store);
    second->Select(1);
    first.Select(2);
    EXPECT_EQ(second->Selected(), 1);
    EXPECT_EQ(first.Selected(), 2);
  }
  f.store->RemoveMessage(3);  // the second selection's observer must be gone
  EXPECT_EQ(first.Selected(), 0);
  f.store->AddMessage(MessageType::TEXT);
  EXPECT_EQ(first.Selected(), 3);
}

}  // namespace
}  // namespace vellumor
