// The message rows driven like a user: typing into the text, name and sound fields (limits and
// the code page), the sound field's file dialog, the indicators and what they draw.
#include "EditorTestSupport.h"

namespace vellumor {
namespace {

using namespace editor;
using testing::EditorFixture;

class EditorRows : public EditorFixture {
 protected:
  // Clicks into a field (which focuses it) and types.
  void TypeInto(int32_t id, const QString& text) {
    Click(Center(Control(id)));
    SkinEditWindow* edit = Field(id);
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->end(false);
    TypeText(edit, text);
  }
};

TEST_F(EditorRows, TypingReachesTheStoreInTheCodePageUpToEachFieldsLimit) {
  AddRows({MessageType::TEXT, MessageType::BITMAP});
  const int32_t textField = RowId(1, MessageType::TEXT, kTextField);
  const int32_t soundField = RowId(1, MessageType::TEXT, kTextSound);
  const int32_t nameField = RowId(2, MessageType::BITMAP, kNameField);
  ASSERT_TRUE(Visible(textField));
  ASSERT_TRUE(Visible(soundField));
  ASSERT_TRUE(Visible(nameField));

  TypeInto(textField, QString::fromUtf8("Grüße €5 Ж"));
  // Ж has no place in Windows-1252: it is refused at typing rather than stored as "?".
  EXPECT_EQ(store->ReadText(1, RecordText::Content),
            "Gr\xFC\xDF"
            "e \x80"
            "5 ");
  EXPECT_EQ(editor.Selection().Selected(), 1);  // the click in the field reached the row strip

  TypeInto(nameField, QStringLiteral("-b"));
  EXPECT_EQ(store->ReadText(2, RecordText::Content), "Bitmap1-b");
  EXPECT_EQ(editor.Selection().Selected(), 2);

  TypeInto(soundField, QStringLiteral("C:\\sounds\\bell.wav"));
  EXPECT_EQ(store->ReadText(1, RecordText::VoiceFile), "C:\\sounds\\bell.wav");

  // The limits: 255 for texts and names, 259 for paths, however much is typed.
  struct Case {
    int32_t field;
    int row;
    RecordText text;
    size_t limit;
  };
  for (const Case& c :
       {Case{textField, 1, RecordText::Content, 255}, Case{nameField, 2, RecordText::Content, 255},
        Case{soundField, 1, RecordText::VoiceFile, 259}}) {
    Field(c.field)->clear();
    TypeInto(c.field, QString(300, QLatin1Char('x')));
    EXPECT_EQ(store->ReadText(c.row, c.text), std::string(c.limit, 'x')) << std::hex << c.field;
    EXPECT_EQ(Field(c.field)->text().size(), qsizetype(c.limit));
  }
}

TEST_F(EditorRows, ARepaintKeepsTheCaretOfTheFieldBeingTypedIn) {
  AddRows({MessageType::TEXT});
  const int32_t id = RowId(1, MessageType::TEXT, kTextField);
  TypeInto(id, QStringLiteral("abcdef"));
  Field(id)->setCursorPosition(2);
  window->update();
  Paint();
  EXPECT_EQ(Field(id)->cursorPosition(), 2);
  QTest::keyClicks(Field(id), QStringLiteral("X"));
  EXPECT_EQ(store->ReadText(1, RecordText::Content), "abXcdef");
}

TEST_F(EditorRows, DoubleClickingTheSoundFieldOffersWaveFiles) {
  AddRows({MessageType::TEXT});
  store->WriteText(1, RecordText::VoiceFile, 0, "Resource\\old.wav");
  Paint();
  const int32_t id = RowId(1, MessageType::TEXT, kTextSound);
  ASSERT_EQ(Field(id)->text(), QStringLiteral("Resource\\old.wav"));

  QStringList offered;
  QString initial;
  QString answer = QString::fromStdString((folder / "new.wav").string());
  SetOpenFileDialog([&](QWidget*, const QString& initialName, const QStringList& filters) {
    offered = filters;
    initial = initialName;
    return answer;
  });
  DoubleClick(Center(Control(id)));
  EXPECT_EQ(offered, (QStringList{"WAVE Files (*.wav)", "All Files (*.*)"}));
  EXPECT_EQ(initial, QString::fromStdString((folder / "Resource" / "old.wav").string()));
  EXPECT_EQ(store->ReadText(1, RecordText::VoiceFile), (folder / "new.wav").string());
  EXPECT_EQ(Field(id)->text(), answer);

  answer.clear();  // cancelled
  DoubleClick(Center(Control(id)));
  EXPECT_EQ(store->ReadText(1, RecordText::VoiceFile), (folder / "new.wav").string());
  EXPECT_EQ(Field(id)->text(), QString::fromStdString((folder / "new.wav").string()));
}

TEST_F(EditorRows, IndicatorsDrawTheRowsSettings) {
  AddRows({MessageType::TEXT, MessageType::BITMAP});
  QImage shot = Shot();
  // Direction LEFT by default, drawn 5 right and 2 down of the indicator; speed step 4; flash off.
  EXPECT_TRUE(Shows(shot, "Popup - box text style left.bmp", 182 + 5, 110 + 2));
  EXPECT_TRUE(Shows(shot, "Speed Step 4.bmp", 236, 110));
  EXPECT_TRUE(Shows(shot, "Main - box text flash off.bmp", 350, 110));
  EXPECT_TRUE(Shows(shot, "Popup - box text style left.bmp", 242 + 5, 162 + 2));
  EXPECT_TRUE(Shows(shot, "Speed Step 4.bmp", 298, 162));
  EXPECT_TRUE(Shows(shot, "Main - box bitmap setting.bmp", 187, 162));

  // A press on the flash indicator and a release anywhere toggles the flash.
  invalidated.clear();
  const SkinControl& flash = Control(RowId(2, MessageType::BITMAP, kBitmapFlash));
  Press(Center(flash).x(), Center(flash).y());
  Release(200, 490);
  EXPECT_EQ(store->GetRay(2), 1);
  EXPECT_TRUE(WasInvalidated(flash.Rect()));
  EXPECT_TRUE(Shows(Shot(), "Main - box text flash on.bmp", 353, 162));

  // The picture list button shows its "on" picture while pressed.
  const SkinControl& button = Control(RowId(2, MessageType::BITMAP, kPictureButton));
  Press(Center(button).x(), Center(button).y());
  EXPECT_TRUE(Shows(Shot(), "Main - box bitmap setting on.bmp", 187, 162));
  Release(Center(button).x(), Center(button).y());
  EXPECT_EQ(editor.popup.owner, button.id);

  // While any popup is open no speed indicator is drawn; direction and flash stay.
  shot = Shot();
  EXPECT_FALSE(Shows(shot, "Speed Step 4.bmp", 236, 110));
  EXPECT_TRUE(Shows(shot, "Main - box text flash off.bmp", 350, 110));
}

TEST_F(EditorRows, AnEmptySlotShowsNothingAndIgnoresTheMouse) {
  AddRows({MessageType::TEXT});
  const SkinControl& flash = Control(RowId(2, MessageType::TEXT, kTextFlash));
  Click(Center(flash));
  EXPECT_EQ(store->Count(), 1);
  EXPECT_EQ(editor.popup.open, 0);
  Click(Center(Control(RowId(2, MessageType::TEXT, kTextDirection))));
  EXPECT_EQ(editor.popup.open, 0);
  Paint();
  for (int position : {kTextField, kTextSound})
    EXPECT_FALSE(Visible(RowId(2, MessageType::TEXT, position)));
  EXPECT_FALSE(Visible(RowId(1, MessageType::BITMAP, kNameField)));
  // Row 2's area is the window background.
  const QImage shot = Shot();
  const QImage background =
      LoadSkinBitmap("Main - Background with text.bmp").convertToFormat(QImage::Format_RGB32);
  for (int y = StripY(2) + 3; y < StripY(3); y += 5) {
    for (int x = 1; x < 420; x += 7)
      ASSERT_EQ(testing::Rgb(shot, x, y), testing::Rgb(background, x, y)) << x << "," << y;
  }
}

}  // namespace
}  // namespace vellumor
