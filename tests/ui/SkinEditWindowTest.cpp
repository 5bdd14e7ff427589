#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QKeyEvent>
#include <QTest>
#include <utility>

#include "UiTestSupport.h"
#include "ui/SkinEditWindow.h"
#include "ui/SkinWindow.h"

namespace vellumor {
namespace {

namespace fs = std::filesystem;

MessageStore* boundStore = nullptr;
RecordText boundField = RecordText::Content;
bool fieldForwardsMoves = false;
int fieldPaints = 0;
int doubleClicks = 0;
using Seen = std::pair<int32_t, QPoint>;
std::vector<Seen> seen;

int FieldHandler(Editor& editor, const SkinEventRecord& event, SkinControl& c) {
  switch (event.message) {
    case SkinMessage::CREATE: {
      EditFieldOptions options;
      options.forwardMoves = fieldForwardsMoves;
      options.onDoubleClick = [](SkinControl&) { ++doubleClicks; };
      SkinEditWindow::Create(editor, c, editor.Window(), options)
          ->Bind({boundStore, 1, boundField, 0});
      break;
    }
    case SkinMessage::PAINT:
      ++fieldPaints;
      c.editWindow->SetText(boundStore->ReadText(1, boundField));
      c.editWindow->Show();
      break;
    default:
      break;
  }
  return 0;
}

int Watcher(Editor& /*editor*/, const SkinEventRecord& event, SkinControl& c) {
  if (event.message >= SkinMessage::MOUSEMOVE)
    seen.emplace_back(event.message, QPoint(event.X(), event.Y()));
  return c.state;
}

class SkinEditWindowTest : public testing::SkinFixture {
 protected:
  void SetUp() override {
    SkinFixture::SetUp();
    store = std::make_unique<MessageStore>(folder.Str(), nullptr);
    ASSERT_EQ(store->AddMessage(MessageType::TEXT), 1);
    boundStore = store.get();
    boundField = RecordText::Content;
    fieldForwardsMoves = false;
    fieldPaints = doubleClicks = 0;
    seen.clear();
  }
  void TearDown() override {
    window.reset();  // the line edits go before the table they point into
    SkinFixture::TearDown();
  }

  SkinEditWindow* Open() {
    editor.groups = {{controls, 2}};
    window = std::make_unique<SkinWindow>(editor);
    window->DispatchCreate();
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return controls[0].editWindow;
  }

  SkinControl controls[2] = {
      SkinControl{
          0, {}, 29, 110, 133, 15, 0x30101, ControlKind::EDIT_FIELD, 0, FieldHandler, 0, nullptr},
      SkinControl{0, {}, 0, 0, 420, 512, 0x1, ControlKind::CUSTOM, 0, Watcher, 0, nullptr}};
  std::unique_ptr<MessageStore> store;
  std::unique_ptr<SkinWindow> window;
};

TEST_F(SkinEditWindowTest, IsCreatedHiddenAtTheControlRectangleAndShownByThePaint) {
  editor.groups = {{controls, 2}};
  SkinWindow shownLater(editor);
  window.reset();
  shownLater.DispatchCreate();
  SkinEditWindow* edit = controls[0].editWindow;
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->parentWidget(), &shownLater);
  EXPECT_EQ(edit->geometry(), QRect(29, 110, 133, 15));
  EXPECT_TRUE(edit->isHidden());
  EXPECT_FALSE(edit->hasFrame());
  EXPECT_EQ(SkinEditWindow::Create(editor, controls[0], &shownLater), edit);  // one per control
  shownLater.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&shownLater));
  QTest::qWait(20);
  EXPECT_FALSE(edit->isHidden());
  EXPECT_EQ(edit->font().family(), QStringLiteral("DejaVu Sans"));
}

TEST_F(SkinEditWindowTest, TheWindowHoldsTheKeyboardUntilAFieldIsClickedAndTakesItBack) {
  SkinEditWindow* edit = Open();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  QTest::qWait(20);
  ASSERT_TRUE(edit->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), window.get())
      << "the field took the keyboard at the start";

  QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(10, 7));
  EXPECT_EQ(QApplication::focusWidget(), edit);
  QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(300, 300));
  EXPECT_EQ(QApplication::focusWidget(), window.get())
      << "a click on the background left the keyboard in the field";

  // A field hidden while it has the keyboard gives it back to the window, not to another field.
  QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(10, 7));
  ASSERT_EQ(QApplication::focusWidget(), edit);
  edit->Hide();
  EXPECT_EQ(QApplication::focusWidget(), window.get());
}

TEST_F(SkinEditWindowTest, ATextSetShowsItsBeginningUnlessTheFieldHasTheKeyboard) {
  SkinEditWindow* edit = Open();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  const std::string text = "Send me your messages, every one of them";
  edit->SetText(text);
  EXPECT_EQ(edit->cursorPosition(), 0);
  // The field being typed in keeps its caret where typing left it.
  edit->setFocus();
  ASSERT_TRUE(edit->hasFocus());
  edit->SetText(text + "!");
  EXPECT_EQ(edit->cursorPosition(), static_cast<int>(text.size()) + 1);
}

TEST_F(SkinEditWindowTest, TextChangesReachTheBoundRecordAsCp1252WithinItsLimit) {
  struct Case {
    RecordText field;
    QString text;
    std::string stored;
  } cases[] = {
      {RecordText::Content, QStringLiteral("Caf\u00e9 \u20ac5"),
       "Caf\xE9 \x80"
       "5"},
      {RecordText::Content, QStringLiteral("\u03a9 and \u4e2d"), "? and ?"},
      {RecordText::Content, QString(300, QChar('x')), std::string(255, 'x')},
      {RecordText::VoiceFile, QString(300, QChar('y')), std::string(259, 'y')},
      {RecordText::VoiceFile, QStringLiteral("Resource\\a\u00fc.wav"), "Resource\\a\xFC.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.left(20).toStdString());
    boundField = c.field;
    window.reset();
    controls[0].editWindow = nullptr;
    SkinEditWindow* edit = Open();
    edit->setText(c.text);
    EXPECT_EQ(store->ReadText(1, c.field), c.stored);
    EXPECT_EQ(edit->maxLength(), c.field == RecordText::Content ? 255 : 259);
  }
  // Typed keys go the same way.
  store->WriteText(1, RecordText::VoiceFile, 0, "");
  SkinEditWindow* edit = controls[0].editWindow;
  edit->setFocus();
  edit->clear();
  for (const QString& key : {QStringLiteral("d"), QStringLiteral("\u00e9"), QStringLiteral("j"),
                             QStringLiteral("\u00e0")}) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, key);
    QApplication::sendEvent(edit, &press);
  }
  EXPECT_EQ(store->ReadText(1, RecordText::VoiceFile), "d\xE9j\xE0");
}

TEST_F(SkinEditWindowTest, CharactersWindows1252LacksAreRefusedWhenTypedWithANote) {
  boundField = RecordText::Content;
  SkinEditWindow* edit = Open();
  edit->setFocus();
  EXPECT_TRUE(edit->RefusalNote().isEmpty());
  for (const QString& key :
       {QStringLiteral("A"), QStringLiteral("\u0416"), QStringLiteral("\u00e9"),
        QStringLiteral("\U0001F600"), QStringLiteral("\u20ac")}) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, key);
    QApplication::sendEvent(edit, &press);
  }
  // Only what the settings file can hold arrives, without a "?".
  EXPECT_EQ(edit->text(), QStringLiteral("A\u00e9\u20ac"));
  EXPECT_EQ(store->ReadText(1, RecordText::Content), "A\xE9\x80");
  EXPECT_TRUE(edit->RefusalNote().contains(QStringLiteral("\U0001F600")))
      << edit->RefusalNote().toStdString();
  EXPECT_TRUE(edit->RefusalNote().contains(QStringLiteral("Windows-1252")));

  // A paste that holds one such character is refused whole; one without is taken.
  QApplication::clipboard()->setText(QStringLiteral(" \u041F\u0440\u0438"));
  edit->paste();
  EXPECT_EQ(edit->text(), QStringLiteral("A\u00e9\u20ac"));
  EXPECT_TRUE(edit->RefusalNote().contains(QStringLiteral("\u041F")));
  QApplication::clipboard()->setText(QStringLiteral(" ok"));
  edit->paste();
  EXPECT_EQ(store->ReadText(1, RecordText::Content), "A\xE9\x80 ok");
}

TEST_F(SkinEditWindowTest, RepaintingWithTheStoredTextNeitherMovesTheCaretNorRepaintsForever) {
  store->WriteText(1, RecordText::Content, 0, "Hello board");
  SkinEditWindow* edit = Open();
  QTest::qWait(50);
  EXPECT_EQ(edit->text(), QStringLiteral("Hello board"));
  edit->setFocus();
  edit->setCursorPosition(3);
  window->repaint();
  window->update();
  QTest::qWait(50);
  EXPECT_EQ(edit->cursorPosition(), 3);
  const int settled = fieldPaints;
  QTest::qWait(200);
  EXPECT_EQ(fieldPaints, settled);  // nothing keeps scheduling paints
  EXPECT_LT(settled, 20);
}

TEST_F(SkinEditWindowTest, PressesAndReleasesAreForwardedInWindowCoordinates) {
  SkinEditWindow* edit = Open();
  QTest::qWait(20);
  seen.clear();
  QTest::mousePress(edit, Qt::LeftButton, {}, QPoint(3, 4));
  QTest::mouseRelease(edit, Qt::LeftButton, {}, QPoint(5, 6));
  QTest::mouseMove(edit, QPoint(7, 8));
  QTest::mousePress(edit, Qt::RightButton, {}, QPoint(3, 4));
  QTest::mouseRelease(edit, Qt::RightButton, {}, QPoint(3, 4));
  const std::vector<std::pair<int32_t, QPoint>> expected = {
      {SkinMessage::LBUTTONDOWN, QPoint(32, 114)}, {SkinMessage::LBUTTONUP, QPoint(34, 116)}};
  EXPECT_EQ(seen, expected);
}

TEST_F(SkinEditWindowTest, MovesAreForwardedWhenTheFieldAsksAndDoubleClicksReportedToIt) {
  fieldForwardsMoves = true;
  SkinEditWindow* edit = Open();
  QTest::qWait(20);
  seen.clear();
  QTest::mouseMove(edit, QPoint(10, 5));
  QTest::qWait(20);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), Seen(SkinMessage::MOUSEMOVE, QPoint(39, 115)));
  QTest::mouseDClick(edit, Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_EQ(doubleClicks, 1);
}

TEST_F(SkinEditWindowTest, TheMainWindowDispatchesLeftButtonsAndMovesOnly) {
  Open();
  QTest::qWait(20);
  seen.clear();
  QTest::mousePress(window.get(), Qt::LeftButton, {}, QPoint(300, 40));
  QTest::mouseMove(window.get(), QPoint(310, 45));
  QTest::mouseRelease(window.get(), Qt::LeftButton, {}, QPoint(310, 45));
  QTest::mousePress(window.get(), Qt::RightButton, {}, QPoint(1, 1));
  QTest::mouseRelease(window.get(), Qt::RightButton, {}, QPoint(1, 1));
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), Seen(SkinMessage::LBUTTONDOWN, QPoint(300, 40)));
  EXPECT_EQ(seen.back(), Seen(SkinMessage::LBUTTONUP, QPoint(310, 45)));
  for (size_t i = 1; i + 1 < seen.size(); ++i) EXPECT_EQ(seen[i].first, SkinMessage::MOUSEMOVE);
}

TEST_F(SkinEditWindowTest, ChooseMediaFileOffersTheFiltersAndShowsTheBufferAfterwards) {
  boundField = RecordText::VoiceFile;
  SkinEditWindow* edit = Open();
  store->WriteText(1, RecordText::VoiceFile, 0, "Resource\\old.wav");
  struct Call {
    QWidget* owner;
    QString initial;
    QStringList filters;
  };
  std::vector<Call> calls;
  QString answer;
  SetOpenFileDialog([&](QWidget* owner, const QString& initial, const QStringList& filters) {
    calls.push_back({owner, initial, filters});
    return answer;
  });
  const QStringList sound = {"WAVE Files (*.wav)", "All Files (*.*)"};
  const QStringList picture = {"Picture Files (*.bmp *.jpg *.jpeg *.png *.gif *.webp)",
                               "BMP Files (*.bmp)",
                               "JPEG Files (*.jpg *.jpeg)",
                               "PNG Files (*.png)",
                               "GIF Files (*.gif)",
                               "WebP Files (*.webp)",
                               "All Files (*.*)"};

  answer = QString::fromUtf8("/media/sounds/Gr\u00fc\u00df.wav");
  EXPECT_EQ(ChooseMediaFile(*edit, kSoundFile), 1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].owner, edit);
  EXPECT_EQ(calls[0].filters, sound);
  EXPECT_EQ(calls[0].initial, QString::fromStdString(folder.Str() + "/Resource/old.wav"));
  EXPECT_EQ(store->ReadText(1, RecordText::VoiceFile), "/media/sounds/Gr\xFC\xDF.wav");
  EXPECT_EQ(edit->text(), answer);

  // Cancelled: the field shows the buffer again, even after it was typed over.
  edit->blockSignals(true);
  edit->setText("typed over");
  edit->blockSignals(false);
  answer.clear();
  EXPECT_EQ(ChooseMediaFile(*edit, kPictureFile), 0);
  EXPECT_EQ(calls[1].filters, picture);
  EXPECT_EQ(edit->text(), QString::fromUtf8("/media/sounds/Gr\u00fc\u00df.wav"));
  EXPECT_EQ(store->ReadText(1, RecordText::VoiceFile), "/media/sounds/Gr\xFC\xDF.wav");

  // An unknown type keeps the previous filters; an empty buffer starts in the folder of the last
  // file chosen, or at home when that folder does not exist.
  std::string buffer;
  EXPECT_EQ(ChooseMediaFile(nullptr, buffer, 7), 0);
  EXPECT_EQ(calls[2].filters, picture);
  EXPECT_EQ(calls[2].initial, QDir::homePath());
  answer = QString("/p/") + QString(300, QChar('n'));
  EXPECT_EQ(ChooseMediaFile(nullptr, buffer, kSoundFile), 1);
  EXPECT_EQ(buffer.size(), 259u);
}

TEST_F(SkinEditWindowTest, TheChooserStartsAtTheFieldsFileElseInTheFolderLastChosen) {
  const fs::path first = folder / "sounds";
  const fs::path second = folder / "more sounds";
  fs::create_directories(first);
  fs::create_directories(second);
  std::vector<QString> starts;
  QString answer;
  SetOpenFileDialog([&](QWidget*, const QString& initial, const QStringList&) {
    starts.push_back(initial);
    return answer;
  });
  const auto choose = [&](std::string buffer, const fs::path& chosen) {
    answer = chosen.empty() ? QString() : QString::fromStdString(chosen.string());
    ChooseMediaFile(nullptr, buffer, kSoundFile);
    return starts.back();
  };
  const QString firstFolder = QString::fromStdString(first.string());
  choose("", first / "one.wav");
  EXPECT_EQ(choose("", {}), firstFolder) << "an empty field starts in the last folder chosen";
  EXPECT_EQ(choose((second / "two.wav").string(), {}),
            QString::fromStdString((second / "two.wav").string()))
      << "a field's own file comes first";
  EXPECT_EQ(choose("/no/such/folder/three.wav", {}), firstFolder)
      << "a file in no folder that exists";
  EXPECT_EQ(choose("", {}), firstFolder) << "a cancelled dialog keeps the last folder";
  EXPECT_EQ(choose("Resource\\four.wav", {}),
            QString::fromStdString((folder / "Resource" / "four.wav").string()));
  choose("", second / "five.wav");
  EXPECT_EQ(choose("", {}), QString::fromStdString(second.string()));
  fs::remove_all(second);
  EXPECT_EQ(choose("", {}), QDir::homePath()) << "the last folder is gone";
  EXPECT_NE(choose("", {}), QDir::currentPath());
}

}  // namespace
}  // namespace vellumor
