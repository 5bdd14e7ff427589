// The row popups driven like a user: the choosers' placement and bands (boundary lines
// included) and the band kept between openings, the cover lists of the row fields, and the
// picture list popup of one row and then another with its closing button.
#include <fstream>

#include "EditorTestSupport.h"
#include "render/GifEncoder.h"

namespace vellumor {
namespace {

using namespace editor;
using testing::EditorFixture;

constexpr QPoint kEmpty(300, 30);

class EditorPopups : public EditorFixture {
 protected:
  void AddEight(int type) { AddRows({type, type, type, type, type, type, type, type}); }
};

// ----- choosers -----

struct BandCase {
  bool speed;  // speed popup, else direction popup
  int row;
  int type;      // of the opener's row
  int top;       // where the popup must appear
  int dy;        // release point, relative to the popup's top
  int expected;  // choice (direction 1..5, speed step 1..8); 0 = unchanged
};

class ChooserBands : public EditorPopups, public ::testing::WithParamInterface<BandCase> {};

TEST_P(ChooserBands, TheReleaseAppliesTheFirstBandThatHoldsThePoint) {
  const BandCase c = GetParam();
  AddEight(c.type);
  const int position = c.speed ? (c.type == MessageType::TEXT ? kTextSpeed : kBitmapSpeed)
                               : (c.type == MessageType::TEXT ? kTextDirection : kBitmapDirection);
  const SkinControl& opener = Control(RowId(c.row, c.type, position));
  const QRect placement(opener.x, c.top, c.speed ? 11 : 38, c.speed ? 118 : 72);

  invalidated.clear();
  Click(Center(opener));
  ASSERT_EQ(editor.popup.owner, opener.id);
  EXPECT_EQ(editor.popup.open, 1);
  EXPECT_NE(std::find(invalidated.begin(), invalidated.end(), placement), invalidated.end())
      << "the area the popup opens over";
  EXPECT_TRUE(
      Shows(Shot(), c.speed ? "Main - Speed.bmp" : "Main - Dir.bmp", placement.x(), placement.y()));

  const QPoint point(placement.x() + placement.width() / 2, placement.y() + c.dy);
  Move(point.x(), point.y());
  if (c.expected != 0) {
    static const char* const kDirections[] = {"Up", "Down", "Left", "Right", "Freeze"};
    const std::string highlighted =
        c.speed ? "Main - Speed " + std::to_string(c.expected) + ".bmp"
                : std::string("Main - Dir ") + kDirections[c.expected - 1] + ".bmp";
    EXPECT_TRUE(Shows(Shot(), highlighted.c_str(), placement.x(), placement.y()));
  }
  invalidated.clear();
  Click(point);
  EXPECT_EQ(editor.popup.open, 0);
  EXPECT_EQ(editor.popup.owner, 0);
  EXPECT_NE(std::find(invalidated.begin(), invalidated.end(), opener.Rect().united(placement)),
            invalidated.end());
  if (c.speed) {
    EXPECT_EQ(store->GetRollSpeedStep(c.row), c.expected != 0 ? c.expected : 4);
  } else {
    EXPECT_EQ(store->GetRollDirection(c.row),
              c.expected != 0 ? c.expected - 1 : int(RollDirection::LEFT));
  }
}

std::vector<BandCase> BandCases() {
  std::vector<BandCase> cases;
  // Direction bands (height 72, 5 bands of 14): tops 0, 14, 28, 43, 57; a boundary line belongs
  // to the upper band; the last pixel row (72) is in none; above the popup is outside.
  const int directionDy[][2] = {{0, 1},  {14, 1}, {15, 2}, {28, 2}, {29, 3}, {42, 3},
                                {43, 4}, {57, 4}, {58, 5}, {71, 5}, {72, 0}, {-1, 0}};
  for (const auto& d : directionDy) cases.push_back({false, 1, MessageType::TEXT, 110, d[0], d[1]});
  // Speed bands (height 118, 8 bands of 14): tops 0, 14, 29, 44, 59, 73, 88, 103.
  const int speedDy[][2] = {{0, 1},  {14, 1},  {15, 2},  {28, 2},  {29, 3}, {43, 3},
                            {44, 4}, {58, 4},  {59, 5},  {73, 5},  {74, 6}, {87, 6},
                            {88, 7}, {102, 7}, {103, 8}, {117, 8}, {118, 0}};
  for (const auto& d : speedDy) cases.push_back({true, 2, MessageType::BITMAP, 162, d[0], d[1]});
  // Placement: the lowest rows open upward, bottom-aligned with the indicator.
  cases.push_back({false, 8, MessageType::TEXT, 417, 30, 3});
  cases.push_back({false, 8, MessageType::BITMAP, 417, 0, 1});
  cases.push_back({false, 7, MessageType::TEXT, 422, 71, 5});
  cases.push_back({false, 7, MessageType::BITMAP, 422, 50, 4});
  cases.push_back({true, 7, MessageType::TEXT, 319, 117, 8});
  cases.push_back({true, 7, MessageType::BITMAP, 319, 0, 1});
  cases.push_back({true, 8, MessageType::TEXT, 371, 60, 5});
  cases.push_back({true, 8, MessageType::BITMAP, 371, 110, 8});
  cases.push_back({true, 6, MessageType::TEXT, 370, 20, 2});
  cases.push_back({true, 6, MessageType::BITMAP, 370, 100, 7});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Editor, ChooserBands, ::testing::ValuesIn(BandCases()));

TEST_F(EditorPopups, TheBandIsKeptBetweenOpeningsAndMovingOutClearsIt) {
  AddRows({MessageType::TEXT, MessageType::TEXT});
  const SkinControl& opener = Control(RowId(1, MessageType::TEXT, kTextDirection));
  const QPoint at = Center(opener);  // inside the popup's first band once it is open
  Click(at);
  Move(opener.x + 10, 110 + 50);  // band 4, RIGHT
  Click(opener.x + 10, 110 + 50);
  ASSERT_EQ(store->GetRollDirection(1), int(RollDirection::RIGHT));

  store->SetRollDirection(1, 1);  // UP
  Click(at);                      // the opening release does not reach the popup
  EXPECT_EQ(store->GetRollDirection(1), int(RollDirection::UP));
  EXPECT_TRUE(Shows(Shot(), "Main - Dir Right.bmp", opener.x, opener.y));
  Click(at);  // a release before any move applies the band of last time
  EXPECT_EQ(store->GetRollDirection(1), int(RollDirection::RIGHT));

  Click(at);
  Move(opener.x + 10, 110 + 50);
  Move(300, 300);  // out of the popup
  EXPECT_TRUE(Shows(Shot(), "Main - Dir.bmp", opener.x, opener.y));
  store->SetRollDirection(1, 1);
  Click(300, 300);
  EXPECT_EQ(store->GetRollDirection(1), int(RollDirection::UP));
  EXPECT_EQ(editor.popup.owner, 0);
}

TEST_F(EditorPopups, TheReleaseThatClosesAChooserDoesNotClickTheIndicatorUnderIt) {
  AddRows({MessageType::TEXT, MessageType::TEXT});
  // Row 1's direction popup (182, 110, 38 x 72) lies over row 2's direction indicator.
  Click(Center(Control(RowId(1, MessageType::TEXT, kTextDirection))));
  const QPoint overRow2(190, 165);  // band 4 of row 1's popup
  ASSERT_TRUE(Control(RowId(2, MessageType::TEXT, kTextDirection)).Rect().contains(overRow2));
  Move(overRow2.x(), overRow2.y());
  Click(overRow2);
  EXPECT_EQ(store->GetRollDirection(1), int(RollDirection::RIGHT));
  EXPECT_EQ(store->GetRollDirection(2), int(RollDirection::LEFT));
  EXPECT_EQ(editor.popup.open, 0);
  EXPECT_EQ(editor.popup.owner, 0);
  // A new click there opens row 2's popup now.
  Click(overRow2);
  EXPECT_EQ(editor.popup.owner, RowId(2, MessageType::TEXT, kTextDirection));
}

// ----- what popups hide -----

// Every popup hides the speed indicators of every row while it is open: its opening and its
// closing repaint them, whatever else happened to be painted meanwhile.
struct HidingCase {
  const char* name;
  QPoint open;
  QPoint close;
};

void PrintTo(const HidingCase& c, std::ostream* os) { *os << c.name; }

class SpeedIndicatorsRepaint : public EditorPopups,
                               public ::testing::WithParamInterface<HidingCase> {};

TEST_P(SpeedIndicatorsRepaint, WhenAPopupOpensAndWhenItCloses) {
  AddRows({MessageType::TEXT, MessageType::BITMAP});
  const QRect textSpeed = Control(RowId(1, MessageType::TEXT, kTextSpeed)).Rect();
  const QRect bitmapSpeed = Control(RowId(2, MessageType::BITMAP, kBitmapSpeed)).Rect();
  invalidated.clear();
  Click(GetParam().open);
  ASSERT_EQ(editor.popup.open, 1);
  EXPECT_TRUE(WasInvalidated(textSpeed));
  EXPECT_TRUE(WasInvalidated(bitmapSpeed));
  EXPECT_FALSE(Shows(Shot(), "Speed Step 4.bmp", textSpeed.x(), textSpeed.y()));

  invalidated.clear();
  Click(GetParam().close);
  ASSERT_EQ(editor.popup.open, 0);
  EXPECT_TRUE(WasInvalidated(textSpeed));
  EXPECT_TRUE(WasInvalidated(bitmapSpeed));
  Paint();
  EXPECT_TRUE(Shows(Shot(), "Speed Step 4.bmp", textSpeed.x(), textSpeed.y()));
}

INSTANTIATE_TEST_SUITE_P(
    Popups, SpeedIndicatorsRepaint,
    ::testing::Values(HidingCase{"AddMenu", QPoint(39, 58), kEmpty},
                      HidingCase{"Direction", QPoint(199, 117), QPoint(300, 300)},
                      HidingCase{"Speed", QPoint(254, 117), QPoint(300, 300)},
                      HidingCase{"PictureList", QPoint(205, 169), QPoint(78, 485)}),
    [](const ::testing::TestParamInfo<HidingCase>& param) {
      return std::string(param.param.name);
    });

// ----- cover lists -----

struct CoverCase {
  int fieldRow;
  int fieldType;  // TEXT: the sound field; BITMAP: the name field
  int popupRow;   // of the other type, its speed (for sound fields) or direction popup
  bool covered;
};

class FieldCovers : public EditorPopups, public ::testing::WithParamInterface<CoverCase> {};

TEST_P(FieldCovers, AFieldHidesWhileAPopupOverItIsOpen) {
  const CoverCase c = GetParam();
  const int otherType = c.fieldType == MessageType::TEXT ? MessageType::BITMAP : MessageType::TEXT;
  for (int row = 1; row <= 8; ++row)
    ASSERT_GT(store->AddMessage(row == c.popupRow ? otherType : c.fieldType), 0);
  Paint();
  const int32_t field =
      RowId(c.fieldRow, c.fieldType, c.fieldType == MessageType::TEXT ? kTextSound : kNameField);
  const int32_t opener = RowId(c.popupRow, otherType,
                               otherType == MessageType::BITMAP ? kBitmapSpeed : kTextDirection);
  ASSERT_TRUE(Visible(field));

  Click(Center(Control(opener)));
  ASSERT_EQ(editor.popup.owner, opener);
  Paint();
  EXPECT_EQ(Visible(field), !c.covered);
  if (c.fieldType == MessageType::TEXT) {
    EXPECT_TRUE(Visible(RowId(c.fieldRow, MessageType::TEXT, kTextField)));  // never covered
  }

  Click(kEmpty);  // closes the popup without a change
  ASSERT_EQ(editor.popup.owner, 0);
  Paint();
  EXPECT_TRUE(Visible(field));
}

std::vector<CoverCase> CoverCases() {
  // Sound fields of text rows and the bitmap rows whose speed popups cover them; name fields of
  // bitmap rows and the text rows whose direction popups cover them.
  const std::vector<std::vector<int>> soundCovers = {{},        {1},          {1, 2},    {2, 3},
                                                     {3, 4, 7}, {4, 5, 7, 8}, {5, 6, 8}, {6}};
  const std::vector<std::vector<int>> nameCovers = {{}, {1}, {2}, {3}, {4}, {5}, {6, 8}, {7}};
  std::vector<CoverCase> cases;
  for (int type : {int(MessageType::TEXT), int(MessageType::BITMAP)}) {
    const auto& covers = type == MessageType::TEXT ? soundCovers : nameCovers;
    for (int row = 1; row <= 8; ++row) {
      for (int popupRow = 1; popupRow <= 8; ++popupRow) {
        if (popupRow == row) continue;
        const auto& list = covers[size_t(row - 1)];
        const bool covered = std::find(list.begin(), list.end(), popupRow) != list.end();
        cases.push_back({row, type, popupRow, covered});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Editor, FieldCovers, ::testing::ValuesIn(CoverCases()));

// ----- picture list -----

class PictureList : public EditorPopups {
 protected:
  void Open(int row) {
    Click(Center(Control(RowId(row, MessageType::BITMAP, kPictureButton))));
    ASSERT_EQ(editor.popup.owner, RowId(row, MessageType::BITMAP, kPictureButton));
    Paint();
  }
  void Close() {
    const QPoint at = Center(Control(kPictureListCloseId));
    Press(at.x(), at.y());
    EXPECT_EQ(Control(kPictureListCloseId).state, 2);
    Release(at.x(), at.y());
    Paint();
  }
  void TypeInto(int32_t id, const QString& text) {
    Click(Center(Control(id)));
    Field(id)->setFocus();
    Field(id)->end(false);
    TypeText(Field(id), text);
  }
  static std::vector<int32_t> RowFields() {
    std::vector<int32_t> ids;
    for (int row = 1; row <= 8; ++row) {
      ids.push_back(RowId(row, MessageType::TEXT, kTextField));
      ids.push_back(RowId(row, MessageType::TEXT, kTextSound));
      ids.push_back(RowId(row, MessageType::BITMAP, kNameField));
    }
    return ids;
  }
};

TEST_F(PictureList, ShowsAndEditsThePicturesOfTheRowThatOpenedIt) {
  AddRows({MessageType::BITMAP, MessageType::TEXT, MessageType::BITMAP});
  store->WriteText(1, RecordText::PictureFile, 1, "one-1.bmp");
  store->WriteText(1, RecordText::PictureVoiceFile, 12, "one-12.wav");
  store->WriteText(3, RecordText::PictureFile, 1, "three-1.jpg");

  invalidated.clear();
  Open(1);
  for (int i = 0; i < 26; ++i)
    EXPECT_TRUE(WasInvalidated(editor.groups[kPictureListGroup].controls[i].Rect())) << i;
  for (int j = 1; j <= 12; ++j) {
    EXPECT_TRUE(Visible(PictureFieldId(j)));
    EXPECT_TRUE(Visible(PictureSoundFieldId(j)));
  }
  for (int32_t id : RowFields()) EXPECT_FALSE(Visible(id)) << std::hex << id;
  EXPECT_EQ(Field(PictureFieldId(1))->text(), QStringLiteral("one-1.bmp"));
  EXPECT_EQ(Field(PictureSoundFieldId(12))->text(), QStringLiteral("one-12.wav"));
  EXPECT_EQ(Control(kPictureListCloseId).state, 1);
  EXPECT_TRUE(Shows(Shot(), "Popup - Full.bmp", 50, 100, 14));
  EXPECT_TRUE(Shows(Shot(), "Popup - button set.bmp", 64, 472));

  // Typing into picture 2 writes slot 2 of row 1; the field being typed in is not reloaded
  // from the store when the window repaints, the others are.
  TypeInto(PictureFieldId(2), QStringLiteral("two.bmp"));
  EXPECT_EQ(store->ReadText(1, RecordText::PictureFile, 2), "two.bmp");
  Field(PictureFieldId(2))->setCursorPosition(3);
  store->WriteText(1, RecordText::PictureFile, 2, "Resource\\changed.bmp");
  store->WriteText(1, RecordText::PictureFile, 3, "Resource\\three.bmp");
  window->update();
  Paint();
  EXPECT_EQ(Field(PictureFieldId(2))->text(), QStringLiteral("two.bmp"));
  EXPECT_EQ(Field(PictureFieldId(2))->cursorPosition(), 3);
  EXPECT_EQ(Field(PictureFieldId(3))->text(), QStringLiteral("Resource\\three.bmp"));

  // While the popup is open nothing else takes a click.
  Click(Center(Control(kSendId)));
  Click(8, StripY(2) + 8);
  EXPECT_FALSE(worker->IsApplying());
  EXPECT_EQ(editor.Selection().Selected(), 1);
  EXPECT_EQ(editor.popup.owner, RowId(1, MessageType::BITMAP, kPictureButton));

  Close();
  for (int j = 1; j <= 12; ++j) EXPECT_FALSE(Visible(PictureFieldId(j)));
  EXPECT_TRUE(Visible(RowId(1, MessageType::BITMAP, kNameField)));
  EXPECT_TRUE(Visible(RowId(2, MessageType::TEXT, kTextField)));

  // Row 3's popup shows row 3's pictures, and edits them.
  Open(3);
  EXPECT_EQ(Field(PictureFieldId(1))->text(), QStringLiteral("three-1.jpg"));
  EXPECT_EQ(Field(PictureFieldId(2))->text(), QString());
  EXPECT_EQ(Field(PictureFieldId(3))->text(), QString());
  TypeInto(PictureSoundFieldId(5), QStringLiteral("five.wav"));
  EXPECT_EQ(store->ReadText(3, RecordText::PictureVoiceFile, 5), "five.wav");
  EXPECT_EQ(store->ReadText(1, RecordText::PictureVoiceFile, 5), "");
  EXPECT_EQ(store->ReadText(1, RecordText::PictureFile, 3), "Resource\\three.bmp");
}

TEST_F(PictureList, DoubleClicksOfferPicturesOrSoundsAndFillTheOwnersSlot) {
  AddRows({MessageType::TEXT, MessageType::BITMAP});
  Open(2);
  QStringList offered;
  const QString chosen = QString::fromStdString((folder / "pic.jpg").string());
  SetOpenFileDialog([&](QWidget*, const QString&, const QStringList& filters) {
    offered = filters;
    return chosen;
  });
  DoubleClick(Center(Control(PictureFieldId(4))));
  EXPECT_EQ(offered,
            (QStringList{"Picture Files (*.bmp *.jpg *.jpeg *.png *.gif *.webp)",
                         "BMP Files (*.bmp)", "JPEG Files (*.jpg *.jpeg)", "PNG Files (*.png)",
                         "GIF Files (*.gif)", "WebP Files (*.webp)", "All Files (*.*)"}));
  EXPECT_EQ(store->ReadText(2, RecordText::PictureFile, 4), chosen.toStdString());
  EXPECT_EQ(Field(PictureFieldId(4))->text(), chosen);

  DoubleClick(Center(Control(PictureSoundFieldId(4))));
  EXPECT_EQ(offered, (QStringList{"WAVE Files (*.wav)", "All Files (*.*)"}));
  EXPECT_EQ(store->ReadText(2, RecordText::PictureVoiceFile, 4), chosen.toStdString());
  EXPECT_EQ(editor.popup.owner, RowId(2, MessageType::BITMAP, kPictureButton));
}

TEST_F(PictureList, AnAnimationChosenFillsTheSlotAndTheEmptyOnesAfterItWithItsFrames) {
  AddRows({MessageType::BITMAP});
  store->WriteText(1, RecordText::PictureFile, 6, "Resource\\kept.bmp");
  Open(1);
  // Three frames: the left third black, then the middle, then the right, 100, 200 and 300 ms.
  std::vector<testing::GifFrame> frames;
  for (int i = 0; i < 3; ++i) {
    frames.push_back(testing::GifFrame{0, 0, 21, 8, [i](int x, int) { return x / 7 == i ? 1 : 0; },
                                       DISPOSE_DO_NOT, 10 * (i + 1), NO_TRANSPARENT_COLOR, false});
  }
  namespace fs = std::filesystem;
  const fs::path gif = folder / "wave.gif";
  std::ofstream(gif, std::ios::binary)
      << testing::MakeGif(21, 8, {{255, 255, 255}, {0, 0, 0}}, frames);
  qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((folder / "cache").string()));
  SetOpenFileDialog([&](QWidget*, const QString&, const QStringList&) {
    return QString::fromStdString(gif.string());
  });
  DoubleClick(Center(Control(PictureFieldId(4))));
  qunsetenv("XDG_CACHE_HOME");

  // Slots 4 and 5 take the first two frames; slot 6 keeps its picture.
  const std::string first = store->ReadText(1, RecordText::PictureFile, 4);
  const std::string second = store->ReadText(1, RecordText::PictureFile, 5);
  EXPECT_EQ(first.rfind((folder / "cache").string(), 0), 0u) << first;
  EXPECT_EQ(fs::path(first).filename(), "frame01.bmp");
  EXPECT_EQ(fs::path(second).filename(), "frame02.bmp");
  EXPECT_EQ(fs::path(second).parent_path(), fs::path(first).parent_path());
  EXPECT_EQ(store->ReadText(1, RecordText::PictureFile, 6), "Resource\\kept.bmp");
  EXPECT_EQ(Field(PictureFieldId(4))->text().toStdString(), first);
  EXPECT_EQ(Field(PictureFieldId(4))->toolTip().toStdString(),
            "Animation: 2 frames of 3 in pictures 4 to 5, 100 to 200 ms a frame "
            "(the message's speed sets how fast they play)");
  Paint();
  EXPECT_EQ(Field(PictureFieldId(5))->text().toStdString(), second);

  // A still picture chosen afterwards is stored as it is, and the note goes.
  const fs::path still = folder / "still.gif";
  std::ofstream(still, std::ios::binary) << testing::MakeGif(21, 8, {{0, 0, 0}}, {frames[0]});
  SetOpenFileDialog([&](QWidget*, const QString&, const QStringList&) {
    return QString::fromStdString(still.string());
  });
  DoubleClick(Center(Control(PictureFieldId(4))));
  EXPECT_EQ(store->ReadText(1, RecordText::PictureFile, 4), still.string());
  EXPECT_EQ(Field(PictureFieldId(4))->toolTip().toStdString(), "");
}

TEST_F(PictureList, RowEightsFieldsComeBackOneEventAfterTheClose) {
  AddRows({MessageType::BITMAP, MessageType::TEXT, MessageType::TEXT, MessageType::TEXT,
           MessageType::TEXT, MessageType::TEXT, MessageType::TEXT, MessageType::TEXT});
  Open(1);
  EXPECT_FALSE(Visible(RowId(8, MessageType::TEXT, kTextField)));

  invalidated.clear();
  Close();
  EXPECT_EQ(editor.popup.owner, kPictureListCloseId);
  EXPECT_EQ(editor.popup.open, 0);
  EXPECT_TRUE(WasInvalidated(Control(kPictureListCloseId).Rect()));
  EXPECT_FALSE(WasInvalidated(QRect(50, 100, 300, 400)));
  EXPECT_TRUE(Visible(RowId(7, MessageType::TEXT, kTextField)));
  EXPECT_TRUE(Visible(RowId(7, MessageType::TEXT, kTextSound)));
  EXPECT_FALSE(Visible(RowId(8, MessageType::TEXT, kTextField)));
  EXPECT_FALSE(Visible(RowId(8, MessageType::TEXT, kTextSound)));
  for (int j = 1; j <= 12; ++j) EXPECT_FALSE(Visible(PictureFieldId(j)));

  invalidated.clear();
  Move(300, 30);  // the next event
  Paint();
  EXPECT_EQ(editor.popup.owner, 0);
  EXPECT_EQ(Control(kPictureListCloseId).state, 0);
  EXPECT_TRUE(WasInvalidated(QRect(50, 100, 300, 400)));
  EXPECT_TRUE(Visible(RowId(8, MessageType::TEXT, kTextField)));
  EXPECT_TRUE(Visible(RowId(8, MessageType::TEXT, kTextSound)));
}

}  // namespace
}  // namespace vellumor
