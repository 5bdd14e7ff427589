// The main screen driven like a user: Add and its menu, Remove, drag-to-reorder, brightness,
// Send, the title bar, minimize and exit, and the save question at closing.
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>

#include "EditorTestSupport.h"

namespace vellumor {
namespace {

using namespace editor;
using testing::EditorFixture;

constexpr QPoint kMenuUpper(60, 65);  // the Add menu spans 39..81 x 57..95; upper half to y 76
constexpr QPoint kMenuLower(60, 88);
constexpr QPoint kEmpty(300, 30);  // the background between the buttons and the title bar

class EditorMainScreen : public EditorFixture {
 protected:
  void OpenAddMenu() { Click(Center(Control(kAddId))); }
  // A point of row k's strip away from its fields and indicators.
  static QPoint StripPoint(int row) { return QPoint(8, StripY(row) + 8); }
};

TEST_F(EditorMainScreen, TheAddMenuAddsBothKindsAndOnlyClosesElsewhere) {
  OpenAddMenu();
  EXPECT_EQ(editor.popup.open, 1);
  EXPECT_EQ(editor.popup.owner, kAddId);
  EXPECT_EQ(Control(kAddMenuId).state, 1);
  EXPECT_TRUE(Shows(Shot(), "Main - RBMenu.bmp", 39, 57));

  Move(kMenuUpper.x(), kMenuUpper.y());
  EXPECT_EQ(Control(kAddMenuId).state, 2);
  EXPECT_TRUE(Shows(Shot(), "Main - RBMenu - Up.bmp", 39, 57));
  Move(60, 76);  // the last row of the upper half
  EXPECT_EQ(Control(kAddMenuId).state, 2);
  Move(kMenuLower.x(), kMenuLower.y());
  EXPECT_EQ(Control(kAddMenuId).state, 3);
  Move(kEmpty.x(), kEmpty.y());
  EXPECT_EQ(Control(kAddMenuId).state, 1);

  invalidated.clear();
  Click(kMenuUpper);
  EXPECT_EQ(store->Count(), 1);
  EXPECT_EQ(store->GetType(1), MessageType::TEXT);
  EXPECT_EQ(editor.Selection().Selected(), 1);
  EXPECT_TRUE(WasInvalidated(StripRect(1, MessageType::TEXT)));
  EXPECT_EQ(editor.popup.open, 0);
  EXPECT_EQ(editor.popup.owner, 0);
  EXPECT_EQ(Control(kAddMenuId).state, 0);
  EXPECT_TRUE(WasInvalidated(Control(kAddMenuId).Rect()));

  OpenAddMenu();
  Click(kMenuLower);
  EXPECT_EQ(store->Count(), 2);
  EXPECT_EQ(store->GetType(2), MessageType::BITMAP);
  EXPECT_EQ(store->ReadText(2, RecordText::Content), "Bitmap1");
  Paint();
  EXPECT_TRUE(Visible(RowId(2, MessageType::BITMAP, kNameField)));
  EXPECT_EQ(Field(RowId(2, MessageType::BITMAP, kNameField))->text(), QStringLiteral("Bitmap1"));

  OpenAddMenu();
  Click(kEmpty);
  EXPECT_EQ(store->Count(), 2);
  EXPECT_EQ(editor.popup.open, 0);
  EXPECT_EQ(editor.popup.owner, 0);
  EXPECT_EQ(Control(kAddMenuId).state, 0);
}

TEST_F(EditorMainScreen, ANinthMessageIsRefusedAndNoRowRepaints) {
  AddRows({MessageType::TEXT, MessageType::BITMAP, MessageType::TEXT, MessageType::BITMAP,
           MessageType::TEXT, MessageType::BITMAP, MessageType::TEXT, MessageType::BITMAP});
  MessageRecord before[kMaxMessages];
  std::memcpy(before, store->Records(), sizeof before);
  OpenAddMenu();
  invalidated.clear();
  Click(kMenuUpper);
  EXPECT_EQ(store->Count(), 8);
  EXPECT_EQ(std::memcmp(before, store->Records(), sizeof before), 0);
  for (int row = 1; row <= 8; ++row) {
    for (const QRect& r : invalidated)
      EXPECT_NE(r, StripRect(row, MessageType::TEXT)) << "row " << row;
  }
  EXPECT_EQ(editor.popup.owner, 0);
  EXPECT_EQ(Control(kAddMenuId).state, 0);
}

TEST_F(EditorMainScreen, TheReleaseThatClosesTheMenuClicksNothingUnderIt) {
  AddRows({MessageType::TEXT, MessageType::TEXT});
  editor.Selection().Select(2);
  // The menu's upper half lies over the Remove button.
  OpenAddMenu();
  const QPoint overRemove(70, 70);
  ASSERT_TRUE(Control(kRemoveId).Rect().contains(overRemove));
  Press(overRemove.x(), overRemove.y());
  EXPECT_EQ(Control(kRemoveId).state, 1);  // not armed: a popup was open
  Release(overRemove.x(), overRemove.y());
  EXPECT_EQ(store->Count(), 3);  // the menu added; Remove did nothing

  // Presses on Send, brightness and a row while the menu is open do nothing either.
  for (const QPoint& p : {Center(Control(kSendId)), Center(Brightness()), StripPoint(1)}) {
    OpenAddMenu();  // its press has cleared the selection
    const int selected = editor.Selection().Selected();
    Click(p);
    EXPECT_EQ(editor.popup.owner, 0);
    EXPECT_EQ(store->Count(), 3);
    EXPECT_EQ(store->GetBrightnessLevel(), 0);
    EXPECT_EQ(editor.Selection().Selected(), selected);
    EXPECT_FALSE(worker->IsApplying());
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "LED.ini"));
}

TEST_F(EditorMainScreen, RemoveTakesTheRowSelectedAtThePress) {
  AddRows({MessageType::TEXT, MessageType::BITMAP, MessageType::TEXT, MessageType::TEXT,
           MessageType::BITMAP});
  for (int row = 1; row <= 5; ++row)
    store->WriteText(row, RecordText::Content, 0, "m" + std::to_string(row));
  Click(StripPoint(3));
  ASSERT_EQ(editor.Selection().Selected(), 3);

  invalidated.clear();
  Press(Center(Control(kRemoveId)).x(), Center(Control(kRemoveId)).y());
  EXPECT_EQ(editor.Selection().Selected(), 0);  // the same press, outside every row, cleared it
  EXPECT_EQ(Control(kRemoveId).state, 2);
  Release(200, 300);  // anywhere
  EXPECT_EQ(store->Count(), 4);
  EXPECT_EQ(store->ReadText(3, RecordText::Content), "m4");
  EXPECT_EQ(store->ReadText(4, RecordText::Content), "m5");
  EXPECT_EQ(store->GetType(5), MessageType::NONE);
  EXPECT_EQ(Control(kRemoveId).state, 1);
  // Rows 3, 4 and 5 changed: row 3 is TEXT now, row 4 BITMAP and row 5 empty (its bitmap strip).
  const QRect changed = StripRect(3, MessageType::TEXT)
                            .united(StripRect(4, MessageType::BITMAP))
                            .united(StripRect(5, MessageType::BITMAP));
  EXPECT_NE(std::find(invalidated.begin(), invalidated.end(), changed), invalidated.end());
  Paint();
  EXPECT_FALSE(Visible(RowId(5, MessageType::BITMAP, kNameField)));
  EXPECT_TRUE(Visible(RowId(4, MessageType::BITMAP, kNameField)));
  EXPECT_EQ(Field(RowId(3, MessageType::TEXT, kTextField))->text(), QStringLiteral("m4"));

  // With nothing selected, Remove removes nothing.
  Click(Center(Control(kRemoveId)));
  EXPECT_EQ(store->Count(), 4);
}

// Between Remove's press and its release another way in (the socket, MQTT, HTTP) may change the
// list: the release removes the message that was selected at the press, wherever it went, and
// nothing once it is gone.
TEST_F(EditorMainScreen, RemoveTakesTheMessageSelectedAtThePressWhereverTheListMovedIt) {
  using Texts = std::vector<std::string>;
  struct Case {
    const char* what;
    std::function<void(MessageStore&)> change;
    Texts after;  // the texts once the release is done
  };
  const Case cases[] = {
      {"an earlier row removed", [](MessageStore& s) { s.RemoveMessage(1); }, {"m2", "m4"}},
      {"the selected row removed", [](MessageStore& s) { s.RemoveMessage(3); }, {"m1", "m2", "m4"}},
      {"a later row removed", [](MessageStore& s) { s.RemoveMessage(4); }, {"m1", "m2"}},
      {"a message added",
       [](MessageStore& s) { s.AddMessage(MessageType::TEXT); },
       {"m1", "m2", "m4", ""}},
      {"the selected row swapped", [](MessageStore& s) { s.SwapRows(1, 3); }, {"m2", "m1", "m4"}},
      {"other rows swapped", [](MessageStore& s) { s.SwapRows(2, 1); }, {"m2", "m1", "m4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    while (store->Count() > 0) store->RemoveMessage(1);
    AddRows({MessageType::TEXT, MessageType::TEXT, MessageType::TEXT, MessageType::TEXT});
    for (int row = 1; row <= 4; ++row)
      store->WriteText(row, RecordText::Content, 0, "m" + std::to_string(row));
    Click(StripPoint(3));
    ASSERT_EQ(editor.Selection().Selected(), 3);
    Press(Center(Control(kRemoveId)).x(), Center(Control(kRemoveId)).y());
    c.change(*store);
    Release(Center(Control(kRemoveId)).x(), Center(Control(kRemoveId)).y());
    Texts texts;
    for (int row = 1; row <= store->Count(); ++row)
      texts.push_back(store->ReadText(row, RecordText::Content));
    EXPECT_EQ(texts, c.after);
  }
}

TEST_F(EditorMainScreen, DraggingOneRowOntoAnotherSwapsThem) {
  AddRows({MessageType::TEXT, MessageType::BITMAP, MessageType::TEXT});
  store->WriteText(1, RecordText::Content, 0, "one");
  store->WriteText(3, RecordText::Content, 0, "three");
  store->ToggleRay(1);
  Paint();

  // A plain click on a row only selects it.
  Click(StripPoint(2));
  EXPECT_EQ(editor.Selection().Selected(), 2);
  EXPECT_EQ(store->ReadText(1, RecordText::Content), "one");

  // Press inside row 1's text field (the field forwards the press to the row strip), drag to
  // row 3's strip, release there: the release is forwarded by the field that holds the grab.
  const QPoint inField = Center(Control(RowId(1, MessageType::TEXT, kTextField)));
  ASSERT_EQ(window->childAt(inField), Field(RowId(1, MessageType::TEXT, kTextField)));
  Press(inField.x(), inField.y());
  EXPECT_EQ(editor.Selection().Selected(), 1);
  invalidated.clear();
  Move(StripPoint(3).x(), StripPoint(3).y());
  Release(StripPoint(3).x(), StripPoint(3).y());
  EXPECT_EQ(store->ReadText(1, RecordText::Content), "three");
  EXPECT_EQ(store->ReadText(3, RecordText::Content), "one");
  EXPECT_EQ(store->GetRay(3), 1);
  EXPECT_EQ(store->GetRay(1), 0);
  EXPECT_EQ(editor.Selection().Selected(), 3);
  const QRect both = StripRect(3, MessageType::TEXT)
                         .united(StripRect(3, MessageType::BITMAP))
                         .united(StripRect(1, MessageType::TEXT))
                         .united(StripRect(1, MessageType::BITMAP));
  EXPECT_NE(std::find(invalidated.begin(), invalidated.end(), both), invalidated.end());
  Paint();
  EXPECT_EQ(Field(RowId(1, MessageType::TEXT, kTextField))->text(), QStringLiteral("three"));
  EXPECT_EQ(Field(RowId(3, MessageType::TEXT, kTextField))->text(), QStringLiteral("one"));

  // A release over another row while a popup was open is no reorder.
  Click(Center(Control(
      RowId(3, MessageType::TEXT, kTextFlash))));  // toggles row 3's flash, keeps it selected
  Click(Center(Control(RowId(3, MessageType::TEXT, kTextDirection))));  // opens the direction popup
  ASSERT_EQ(editor.popup.open, 1);
  Press(StripPoint(3).x(), StripPoint(3).y());
  Release(StripPoint(1).x(), StripPoint(1).y());
  EXPECT_EQ(store->ReadText(1, RecordText::Content), "three");
  EXPECT_EQ(editor.popup.owner, 0);
}

TEST_F(EditorMainScreen, PressingARowRepaintsTheOneThatLostTheSelection) {
  AddRows({MessageType::TEXT, MessageType::BITMAP, MessageType::TEXT, MessageType::BITMAP,
           MessageType::TEXT});
  for (const auto& [from, to] : {std::pair{5, 2}, std::pair{2, 4}}) {
    ASSERT_EQ(editor.Selection().Selected(), from);
    invalidated.clear();
    Press(StripPoint(to).x(), StripPoint(to).y());
    Release(StripPoint(to).x(), StripPoint(to).y());
    EXPECT_EQ(editor.Selection().Selected(), to);
    EXPECT_EQ(editor.Selection().Previous(), 0);
    EXPECT_TRUE(WasInvalidated(StripRect(to, store->GetType(to))));
    EXPECT_TRUE(WasInvalidated(StripRect(from, store->GetType(from))));
    const QImage shot = Shot();
    const bool text = store->GetType(to) == MessageType::TEXT;
    EXPECT_TRUE(Shows(
        shot, text ? "Main - Message Text selected.bmp" : "Main - Message Bitmap selected.bmp", 1,
        StripY(to), 25));
    EXPECT_TRUE(Shows(shot,
                      store->GetType(from) == MessageType::TEXT ? "Main - Message Text.bmp"
                                                                : "Main - Message Bitmap.bmp",
                      1, StripY(from), 25));
  }
}

TEST_F(EditorMainScreen, BrightnessCyclesLowMiddleHighLow) {
  const char* const images[] = {"Main - brightness - low.bmp", "Main - brightness - middle.bmp",
                                "Main - brightness - high.bmp"};
  EXPECT_TRUE(Shows(Shot(), images[0], 105, 35));
  for (int expected : {1, 2, 0, 1}) {
    invalidated.clear();
    Click(Center(Brightness()));
    EXPECT_EQ(store->GetBrightnessLevel(), expected);
    EXPECT_TRUE(WasInvalidated(Brightness().Rect()));
    EXPECT_TRUE(Shows(Shot(), images[expected], 105, 35));
  }
  // A press on it and a release elsewhere still counts, as for every button.
  Press(Center(Brightness()).x(), Center(Brightness()).y());
  Release(250, 300);
  EXPECT_EQ(store->GetBrightnessLevel(), 2);
}

TEST_F(EditorMainScreen, EveryPressOfADoubleClickCounts) {
  // Qt turns the second press into a double-click event; the window has no double clicks.
  AddRows({MessageType::TEXT});
  DoubleClick(Center(Brightness()));
  EXPECT_EQ(store->GetBrightnessLevel(), 2) << "low, middle, high";
  const SkinControl& flash = Control(RowId(1, MessageType::TEXT, kTextFlash));
  DoubleClick(Center(flash));
  EXPECT_EQ(store->GetRay(1), 0) << "toggled twice";
  Click(Center(flash));
  EXPECT_EQ(store->GetRay(1), 1);
}

TEST_F(EditorMainScreen, SendStartsTheApplyRun) {
  std::mutex mutex;
  std::condition_variable started;
  int startedWith = -1;
  worker->SetPlayerStarter([&](const PlaybackSnapshot& snapshot, const VoiceSource&) {
    std::lock_guard<std::mutex> lock(mutex);
    startedWith = snapshot.count;
    started.notify_all();
  });
  AddRows({MessageType::TEXT, MessageType::BITMAP});
  store->WriteText(1, RecordText::Content, 0, "HELLO");

  Press(Center(Control(kSendId)).x(), Center(Control(kSendId)).y());
  EXPECT_EQ(Control(kSendId).state, 2);
  EXPECT_TRUE(Shows(Shot(), "Main - Send on.bmp", 359, 35));
  Release(Center(Control(kSendId)).x(), Center(Control(kSendId)).y());
  EXPECT_EQ(Control(kSendId).state, 1);
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(started.wait_for(lock, std::chrono::seconds(20), [&] { return startedWith >= 0; }));
  }
  EXPECT_EQ(startedWith, 2);
  EXPECT_NE(folder.Read("LED.ini").find("HELLO"), std::string::npos);
}

TEST_F(EditorMainScreen, TheTitleBarDragsTheWindowButNotFromItsButtons) {
  Press(200, 10);
  ASSERT_EQ(host->dragStarts.size(), 1u);
  EXPECT_EQ(host->dragStarts[0], window->mapToGlobal(QPoint(200, 10)));
  Release(250, 300);
  EXPECT_GE(host->dragStops, 1);

  Press(391, 10);  // minimize
  Release(391, 10);
  Press(200, 100);  // not the title bar
  Release(200, 100);
  EXPECT_EQ(host->dragStarts.size(), 1u);
  // Even while a popup is open, the title bar drags.
  Click(Center(Control(kAddId)));
  Press(150, 5);
  EXPECT_EQ(host->dragStarts.size(), 2u);
  Release(150, 5);
}

TEST_F(EditorMainScreen, MinimizeAndExitActOnThePressEvenWithAPopupOpen) {
  Move(391, 10);
  EXPECT_EQ(Control(kMinimizeId).state, 2);
  Move(300, 200);
  EXPECT_EQ(Control(kMinimizeId).state, 1);

  OpenAddMenu();
  ASSERT_EQ(editor.popup.open, 1);
  Press(391, 10);
  EXPECT_EQ(host->minimizes, 1);  // before any release
  Release(391, 10);

  OpenAddMenu();
  Press(408, 10);
  QCoreApplication::processEvents();
  EXPECT_EQ(host->closes, 1);
  ASSERT_EQ(prompt.Requests().size(), 1u);
  EXPECT_EQ(prompt.Requests()[0].text, "Do you want to save these messages?");
}

TEST_F(EditorMainScreen, ClosingAsksToSaveAndYesSaves) {
  AddRows({MessageType::TEXT});
  store->WriteText(1, RecordText::Content, 0, "keep me");
  prompt.QueueAnswer(PromptAnswer::Yes);
  window->close();
  ASSERT_EQ(prompt.Requests().size(), 1u);
  const PromptRequest request = prompt.Requests()[0];
  EXPECT_EQ(request.text, "Do you want to save these messages?");
  EXPECT_EQ(request.caption, "Save");
  EXPECT_EQ(request.buttons, PromptButtons::YesNo);
  EXPECT_EQ(request.icon, PromptIcon::Question);
  EXPECT_EQ(request.owner, PromptOwner::MainWindow);
  EXPECT_NE(folder.Read("LED.ini").find("keep me"), std::string::npos);
}

TEST_F(EditorMainScreen, ClosingAsksEvenWithoutChangesAndNoWritesNothing) {
  prompt.QueueAnswer(PromptAnswer::No);
  window->close();
  EXPECT_EQ(prompt.Requests().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(folder / "LED.ini"));
}

}  // namespace
}  // namespace vellumor
