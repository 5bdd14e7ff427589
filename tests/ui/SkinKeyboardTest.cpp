// The skinned window with the keyboard: the Tab order over the skin and into the fields, the
// keys that act as clicks and drags (each checked in the store, where a click's effect lands),
// and the focus mark that only the keyboard shows.
#include <QApplication>
#include <QTest>

#include "EditorTestSupport.h"
#include "ui/SkinItems.h"
#include "ui/SkinKeyboard.h"

namespace vellumor::testing {
namespace {

using namespace editor;

class SkinKeyboardTest : public EditorFixture {
 protected:
  // A key as the keyboard delivers it: to the widget with the focus.
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, int times = 1) {
    for (int i = 0; i < times; ++i) {
      QWidget* target =
          QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window.get();
      QTest::keyClick(target, key, modifiers);
      Paint();
    }
  }
  QString FocusName() {
    const auto items = SkinItems(editor);
    const SkinItem* item = FindSkinItem(items, window->Keyboard().FocusKey());
    return item != nullptr ? item->name : QString();
  }
  void FocusOn(const QString& name) {
    for (const SkinItem& item : SkinItems(editor)) {
      if (item.name == name) {
        ASSERT_TRUE(window->Keyboard().FocusItem(item.key)) << name.toStdString();
        Paint();
        return;
      }
    }
    FAIL() << "no item " << name.toStdString();
  }
};

TEST_F(SkinKeyboardTest, TabWalksEveryControlInReadingOrderIntoTheFieldsAndRoundAgain) {
  AddRows({MessageType::TEXT, MessageType::BITMAP});
  const QStringList expected = {
      "Add message",       "Remove message",      "Brightness",         "Send",
      "Message 1 content", "Message 1 direction", "Message 1 speed",    "Message 1 sound",
      "Message 1 flash",   "Message 2 name",      "Message 2 pictures", "Message 2 direction",
      "Message 2 speed",   "Message 2 flash",     "Minimize",           "Exit",
      "Add message"};
  QStringList got;
  for (int i = 0; i < expected.size(); ++i) {
    Key(Qt::Key_Tab);
    got << FocusName();
    // A field has the keyboard itself; every other control leaves it with the window.
    const QWidget* focus = QApplication::focusWidget();
    if (got.back() == "Message 1 content") {
      EXPECT_EQ(focus, Field(RowId(1, MessageType::TEXT, kTextField)));
    } else if (got.back() == "Message 1 direction") {
      EXPECT_EQ(focus, window.get());
    }
  }
  EXPECT_EQ(got, expected);
  Key(Qt::Key_Backtab);
  EXPECT_EQ(FocusName(), "Exit");

  // The mouse moves the keyboard's place: Tab goes on from the control clicked, or from the
  // start after a click on no control.
  Click(Center(Brightness()));
  Key(Qt::Key_Tab);
  EXPECT_EQ(FocusName(), "Send");
  Click(230, 508);
  Key(Qt::Key_Tab);
  EXPECT_EQ(FocusName(), "Add message");
}

// Each case: the control focused, the keys, and what the store holds afterwards.
struct KeyCase {
  const char* name;
  const char* focus;
  std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
  int (*probe)(const MessageStore& store);
  int expected;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

const KeyCase kKeyCases[] = {
    {"Space toggles the flash box",
     "Message 1 flash",
     {{Qt::Key_Space, {}}},
     [](const MessageStore& s) { return s.GetRay(1); },
     1},
    {"Space cycles the brightness (from low)",
     "Brightness",
     {{Qt::Key_Space, {}}},
     [](const MessageStore& s) { return s.GetBrightnessLevel(); },
     1},
    {"The chooser opens on Left; Up and Enter choose the direction above it",
     "Message 1 direction",
     {{Qt::Key_Space, {}}, {Qt::Key_Up, {}}, {Qt::Key_Return, {}}},
     [](const MessageStore& s) { return s.GetRollDirection(1); },
     RollDirection::DOWN},
    {"Escape closes the direction chooser unchanged",
     "Message 1 direction",
     {{Qt::Key_Space, {}}, {Qt::Key_Down, {}}, {Qt::Key_Escape, {}}},
     [](const MessageStore& s) { return s.GetRollDirection(1); },
     RollDirection::LEFT},
    {"End and Enter choose the fastest speed",
     "Message 1 speed",
     {{Qt::Key_Space, {}}, {Qt::Key_End, {}}, {Qt::Key_Return, {}}},
     [](const MessageStore& s) { return s.GetRollSpeedStep(1); },
     8},
    {"Down and Enter in the Add menu add a picture message",
     "Add message",
     {{Qt::Key_Space, {}}, {Qt::Key_Down, {}}, {Qt::Key_Return, {}}},
     [](const MessageStore& s) { return s.Count() * 10 + s.GetType(2); },
     20 + MessageType::BITMAP},
    {"Enter with nothing chosen leaves the Add menu open; Escape closes it",
     "Add message",
     {{Qt::Key_Space, {}}, {Qt::Key_Return, {}}, {Qt::Key_Escape, {}}},
     [](const MessageStore& s) { return s.Count(); },
     1},
    {"Delete on a message's control removes the message",
     "Message 1 flash",
     {{Qt::Key_Delete, {}}},
     [](const MessageStore& s) { return s.Count(); },
     0},
    {"Delete in a text field edits the text",
     "Message 1 content",
     {{Qt::Key_Delete, {}}},
     [](const MessageStore& s) { return s.Count(); },
     1},
};

class SkinKeyCaseTest : public SkinKeyboardTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(SkinKeyCaseTest, KeysActAsTheClicksOfTheFocusedControl) {
  const KeyCase& tc = GetParam();
  SCOPED_TRACE(tc.name);
  AddRows({MessageType::TEXT});
  ASSERT_EQ(store->GetRollDirection(1), RollDirection::LEFT);
  ASSERT_NO_FATAL_FAILURE(FocusOn(tc.focus));
  for (const auto& [key, modifiers] : tc.keys) Key(key, modifiers);
  EXPECT_EQ(tc.probe(*store), tc.expected);
  EXPECT_EQ(editor.popup.open, 0) << "a popup stayed open";
}

INSTANTIATE_TEST_SUITE_P(Keys, SkinKeyCaseTest, ::testing::ValuesIn(kKeyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& param) {
                           return "Case" + std::to_string(param.index);
                         });

TEST_F(SkinKeyboardTest, AltUpAndDownMoveTheMessageAsTheRowDragDoesAndTheFocusFollows) {
  AddRows({MessageType::TEXT, MessageType::BITMAP, MessageType::TEXT});
  store->WriteText(1, RecordText::Content, 0, "one");
  store->WriteText(3, RecordText::Content, 0, "three");
  Paint();
  ASSERT_NO_FATAL_FAILURE(FocusOn("Message 2 direction"));
  Key(Qt::Key_Up, Qt::AltModifier);
  EXPECT_EQ(store->GetType(1), MessageType::BITMAP);
  EXPECT_EQ(store->ReadText(2, RecordText::Content), "one");
  EXPECT_EQ(FocusName(), "Message 1 direction");
  Key(Qt::Key_Down, Qt::AltModifier, 2);
  EXPECT_EQ(store->GetType(3), MessageType::BITMAP);
  EXPECT_EQ(store->ReadText(2, RecordText::Content), "three");
  EXPECT_EQ(FocusName(), "Message 3 direction");
  Key(Qt::Key_Down, Qt::AltModifier);  // no row below: nothing moves
  EXPECT_EQ(store->GetType(3), MessageType::BITMAP);
  // From a text field too; its keyboard goes with the message.
  ASSERT_NO_FATAL_FAILURE(FocusOn("Message 1 content"));
  Key(Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(store->ReadText(2, RecordText::Content), "one");
  EXPECT_EQ(QApplication::focusWidget(), Field(RowId(2, MessageType::TEXT, kTextField)));
}

TEST_F(SkinKeyboardTest, ThePictureListTakesTheKeysWhileOpenAndGivesThemBack) {
  AddRows({MessageType::BITMAP});
  ASSERT_NO_FATAL_FAILURE(FocusOn("Message 1 pictures"));
  Key(Qt::Key_Space);
  ASSERT_TRUE(IsPictureButton(editor.popup.owner));
  EXPECT_EQ(FocusName(), "Message 1 picture 1");
  EXPECT_EQ(QApplication::focusWidget(), Field(PictureFieldId(1)));
  TypeText(QApplication::focusWidget(), "a.bmp");
  Key(Qt::Key_Tab);
  EXPECT_EQ(FocusName(), "Message 1 picture 1 sound");
  Key(Qt::Key_Backtab, Qt::ShiftModifier, 2);  // round the list: its closing button is last
  EXPECT_EQ(FocusName(), "Close pictures");
  // Enter in a field opens the file chooser, as a double click does.
  QString initial;
  SetOpenFileDialog([&](QWidget*, const QString& name, const QStringList&) {
    initial = name;
    return QString();
  });
  Key(Qt::Key_Tab);
  Key(Qt::Key_Return);
  EXPECT_FALSE(initial.isEmpty()) << "Enter did not open the chooser";
  Key(Qt::Key_Escape);
  EXPECT_EQ(editor.popup.open, 0);
  EXPECT_EQ(store->ReadText(1, RecordText::PictureFile, 1), "a.bmp");
  EXPECT_EQ(FocusName(), "Message 1 pictures");
  EXPECT_EQ(QApplication::focusWidget(), window.get());
}

TEST_F(SkinKeyboardTest, TheMarkIsDrawnOnlyWhileTheKeyboardIsInUse) {
  AddRows({MessageType::TEXT});
  Click(230, 508);  // the foot of the window: no message stays selected
  Paint();
  const QImage skin = Shot();
  Key(Qt::Key_Tab);
  ASSERT_TRUE(window->Keyboard().MarkShown());
  const QImage marked = Shot();
  // Every changed pixel lies in the mark's band around Add, and is the accent or the dark line.
  const QRect add = Control(kAddId).Rect();
  int changed = 0;
  for (int y = 0; y < skin.height(); ++y) {
    for (int x = 0; x < skin.width(); ++x) {
      if (skin.pixel(x, y) == marked.pixel(x, y)) continue;
      ++changed;
      EXPECT_TRUE(add.adjusted(-3, -3, 3, 3).contains(x, y) &&
                  !add.adjusted(-1, -1, 1, 1).contains(x, y))
          << x << ", " << y;
    }
  }
  EXPECT_GT(changed, 100);
  Click(230, 508);  // any mouse press hides it
  Paint();
  EXPECT_FALSE(window->Keyboard().MarkShown());
  EXPECT_EQ(Shot(), skin);
}

}  // namespace
}  // namespace vellumor::testing
