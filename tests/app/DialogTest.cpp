// The Setting and About dialogs, driven as the user drives them.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "GuiTestSupport.h"
#include "app/AboutDialog.h"
#include "app/SettingDialog.h"
#include "device/HidDevice.h"
#include "device/SimulatedHidBackend.h"
#include "platform/Autostart.h"
#include "platform/Clock.h"
#include "platform/WebAddress.h"
#include "playback/Player.h"
#include "preview/PreviewPanel.h"
#include "support/RecordingVoiceOutput.h"
#include "ui/Skin.h"

namespace vellumor {
namespace {

namespace fs = std::filesystem;
using testing::TempProgramFolder;

class SettingDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::TestApp();
    setenv("XDG_CONFIG_HOME", config_.Str().c_str(), 1);
  }
  void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

  // A click on the box's indicator, where a user clicks.
  static void Tick(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  }

  std::string Entry() const { return config_.Read("autostart/vellumor.desktop"); }
  bool EntryExists() const { return fs::exists(config_ / "autostart/vellumor.desktop"); }

  TempProgramFolder config_;
  std::unique_ptr<Autostart> autostart_ = CreateAutostart();
  testing::RecordingVoiceOutput voice_;
  // The player whose mute sound the dialog sets; it never plays here.
  HidDevice device_{std::make_unique<SimulatedHidBackend>(config_.Str())};
  PreviewPanel preview_;
  SteadyClock clock_;
  Player player_{device_, preview_, voice_, clock_, config_.Str(), nullptr};
  const std::string exe_ = "/opt/LED Board/Vellumor";
};

TEST_F(SettingDialogTest, LayoutTextsAndTabOrder) {
  SettingDialog dialog(nullptr, *autostart_, player_, exe_);
  EXPECT_EQ(dialog.windowTitle(), "Setting");
  EXPECT_EQ(dialog.size(), QSize(336, 100));
  EXPECT_EQ(dialog.OkButton()->text(), "OK");
  EXPECT_EQ(dialog.OkButton()->geometry(), QRect(160, 72, 72, 20));
  EXPECT_TRUE(dialog.OkButton()->isDefault());
  EXPECT_EQ(dialog.CancelButton()->text(), "Cancel");
  EXPECT_EQ(dialog.CancelButton()->geometry(), QRect(244, 72, 72, 20));
#ifdef _WIN32
  EXPECT_EQ(dialog.RunAtStartBox()->text(), "Run Vellumor when Windows starts");
  EXPECT_EQ(dialog.RunAtStartBox()->geometry(), QRect(16, 12, 276, 22));
#else
  // The desktop session's text is longer than the Windows text the box is laid out for (276
  // pixels): the box widens to hold all of it and stays inside the dialog.
  EXPECT_EQ(dialog.RunAtStartBox()->text(), "Run Vellumor when the desktop session starts");
  const QRect box = dialog.RunAtStartBox()->geometry();
  EXPECT_EQ(box.topLeft(), QPoint(16, 12));
  EXPECT_EQ(box.height(), 22);
  EXPECT_GE(box.width(), 276);
  EXPECT_LE(dialog.RunAtStartBox()->sizeHint().width(), box.width());
  EXPECT_LE(box.right() + 16, dialog.width());
#endif
  EXPECT_EQ(dialog.MuteSoundBox()->text(), "Mute sound");
  EXPECT_EQ(dialog.MuteSoundBox()->geometry(), QRect(16, 44, 240, 18));
  EXPECT_EQ(dialog.OkButton()->nextInFocusChain(), dialog.CancelButton());
  EXPECT_EQ(dialog.CancelButton()->nextInFocusChain(), dialog.RunAtStartBox());
  EXPECT_EQ(dialog.RunAtStartBox()->nextInFocusChain(), dialog.MuteSoundBox());
}

TEST_F(SettingDialogTest, TickingAndUntickingWritesAndRemovesTheEntryCancelChangesNothing) {
  {
    SettingDialog dialog(nullptr, *autostart_, player_, exe_);
    EXPECT_FALSE(dialog.RunAtStartBox()->isChecked());
    EXPECT_FALSE(EntryExists());  // looking found nothing and wrote nothing
    Tick(dialog.RunAtStartBox());
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), SettingDialog::kOk);
  }
  ASSERT_TRUE(EntryExists());
  EXPECT_NE(Entry().find("Name=LED Message Board\n"), std::string::npos);
  EXPECT_NE(Entry().find("Exec=\"/opt/LED Board/Vellumor\" minimize\n"), std::string::npos);

  {
    SettingDialog dialog(nullptr, *autostart_, player_, exe_);
    EXPECT_TRUE(dialog.RunAtStartBox()->isChecked());
    Tick(dialog.RunAtStartBox());  // untick, then cancel
    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), SettingDialog::kCancel);
  }
  EXPECT_TRUE(EntryExists());

  {
    SettingDialog dialog(nullptr, *autostart_, player_, exe_);
    dialog.show();
    Tick(dialog.RunAtStartBox());
    QTest::keyClick(&dialog, Qt::Key_Escape);  // Esc is Cancel
    EXPECT_EQ(dialog.result(), SettingDialog::kCancel);
  }
  EXPECT_TRUE(EntryExists());

  {
    SettingDialog dialog(nullptr, *autostart_, player_, exe_);
    Tick(dialog.RunAtStartBox());
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  }
  EXPECT_FALSE(EntryExists());
}

TEST_F(SettingDialogTest, OpeningMovesAnExistingEntryToTheRunningProgramEvenOnCancel) {
  ASSERT_TRUE(autostart_->Write("/old/place/Vellumor"));
  SettingDialog dialog(nullptr, *autostart_, player_, exe_);
  EXPECT_TRUE(dialog.RunAtStartBox()->isChecked());
  EXPECT_NE(Entry().find("Exec=\"/opt/LED Board/Vellumor\" minimize\n"), std::string::npos);
  QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
  EXPECT_NE(Entry().find("Exec=\"/opt/LED Board/Vellumor\" minimize\n"), std::string::npos);
}

TEST_F(SettingDialogTest, MuteOnOkSilencesAtOnceAndCancelKeepsTheFlag) {
  {
    SettingDialog dialog(nullptr, *autostart_, player_, exe_);
    EXPECT_FALSE(dialog.MuteSoundBox()->isChecked());
    Tick(dialog.MuteSoundBox());
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  }
  EXPECT_TRUE(player_.MuteSound());
  EXPECT_EQ(voice_.Silences(), 1);
  {
    SettingDialog dialog(nullptr, *autostart_, player_, exe_);
    EXPECT_TRUE(dialog.MuteSoundBox()->isChecked());
    Tick(dialog.MuteSoundBox());
    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
  }
  EXPECT_TRUE(player_.MuteSound());
  {
    SettingDialog dialog(nullptr, *autostart_, player_, exe_);
    Tick(dialog.MuteSoundBox());
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  }
  EXPECT_FALSE(player_.MuteSound());
  EXPECT_EQ(voice_.Silences(), 1);  // unmuting silences nothing
}

// --- About ---------------------------------------------------------------------------------

const QColor kCardRed(229, 24, 53);
const QColor kBackground(0, 0, 160);

class AboutDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::TestApp();
    SetSkinProgramFolder(folder_.Str());
    testing::WriteSkinBitmap(folder_, "About Background.bmp", 348, 245, kBackground);
    SetWebAddressOpener([this](const std::string& address) { opened_.push_back(address); });
  }
  void TearDown() override {
    SetWebAddressOpener({});
    SetSkinProgramFolder({});
  }

  void WriteInfo(const std::string& version, const std::string& notice,
                 const std::string& website = "https://www.example.com/") {
    folder_.Write("LED.ini",
                  "[LocalInformation]\r\nAboutDialogTitle=About the board\r\n"
                  "SoftwareVersion=" +
                      version + "\r\nCopyRight=" + notice + "\r\nCompanyWebsite=" + website +
                      "\r\n");
  }

  static void Press(QWidget& widget, QPoint at, QEvent::Type type) {
    QMouseEvent event(type, at, widget.mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
  }

  TempProgramFolder folder_;
  std::vector<std::string> opened_;
  int32_t aboutPressed = 0;  // the main window's flag, kept across the cards of one test
};

TEST_F(AboutDialogTest, LeftEdgesCentreCharactersOfSevenAndAHalfAndFivePixels) {
  const struct {
    int characters, version, notice;
  } cases[] = {{0, 174, 174}, {1, 170, 171}, {10, 136, 149}, {20, 99, 124}, {46, 1, 59},
               {47, -2, 56},  {69, -84, 1},  {70, -88, -1},  {71, -92, -3}};
  for (const auto& c : cases) {
    EXPECT_EQ(AboutDialog::VersionX(c.characters), c.version) << c.characters;
    EXPECT_EQ(AboutDialog::NoticeX(c.characters), c.notice) << c.characters;
  }
}

TEST_F(AboutDialogTest, CardShowsBothLinesCentredOnRedBoxes) {
  WriteInfo("Version 10", "Copyright 2026 Vell.");  // 10 and 20 characters
  AboutDialog dialog(nullptr, folder_.Str(), aboutPressed);
  EXPECT_EQ(dialog.windowTitle(), "About the board");
  dialog.resize(AboutDialog::kCardWidth, AboutDialog::kCardHeight);
  EXPECT_EQ(dialog.size(), QSize(348, 245));
  const QImage card = dialog.grab().toImage();

  // The version box starts at x = 136, y = 110, the notice box at x = 124, y = 150; both are
  // about as wide as their characters would make them.
  EXPECT_EQ(dialog.VersionBox().topLeft(), QPoint(136, 110));
  EXPECT_EQ(dialog.NoticeBox().topLeft(), QPoint(124, 150));
  EXPECT_NEAR(dialog.VersionBox().width(), 75, 4);
  EXPECT_NEAR(dialog.NoticeBox().width(), 100, 4);
  EXPECT_TRUE(testing::IsColour(card.pixel(136, 111), kCardRed));
  EXPECT_TRUE(testing::IsColour(card.pixel(135, 111), kBackground));
  EXPECT_TRUE(testing::IsColour(card.pixel(124, 151), kCardRed));
  EXPECT_TRUE(testing::IsColour(card.pixel(123, 151), kBackground));
  EXPECT_TRUE(testing::IsColour(card.pixel(5, 5), kBackground));
  // White text inside the boxes.
  int white = 0;
  for (int x = 136; x < 136 + 75; ++x) {
    for (int y = 110; y < 126; ++y) white += testing::IsColour(card.pixel(x, y), Qt::white, 60);
  }
  EXPECT_GT(white, 30);
}

TEST_F(AboutDialogTest, MissingBackgroundAndKeysStillPaint) {
  fs::remove(folder_ / "UI/About Background.bmp");
  folder_.Write("LED.ini", "[LocalInformation]\r\n");
  AboutDialog dialog(nullptr, folder_.Str(), aboutPressed);
  EXPECT_EQ(dialog.windowTitle(), "");
  const QImage card = dialog.grab().toImage();
  EXPECT_FALSE(card.isNull());
  EXPECT_TRUE(dialog.VersionBox().isNull());
  EXPECT_TRUE(dialog.NoticeBox().isNull());
}

TEST_F(AboutDialogTest, APressLeftPendingIsCompletedByAReleaseInALaterOpening) {
  WriteInfo("1.0", "(C)", "https://www.example.com/about");
  {
    AboutDialog dialog(nullptr, folder_.Str(), aboutPressed);
    dialog.show();
    Press(dialog, QPoint(100, 100), QEvent::MouseButtonPress);
    EXPECT_EQ(aboutPressed, 1);
    Press(dialog, QPoint(500, 100), QEvent::MouseButtonRelease);  // outside the card
    EXPECT_EQ(aboutPressed, 1);
    EXPECT_TRUE(opened_.empty());
  }
  EXPECT_EQ(aboutPressed, 1);  // not reset by closing or opening
  AboutDialog dialog(nullptr, folder_.Str(), aboutPressed);
  dialog.show();
  EXPECT_EQ(aboutPressed, 1);
  Press(dialog, QPoint(10, 10), QEvent::MouseButtonRelease);
  EXPECT_EQ(aboutPressed, 0);
  EXPECT_EQ(opened_, std::vector<std::string>({"https://www.example.com/about"}));
  Press(dialog, QPoint(10, 10), QEvent::MouseButtonRelease);  // no press before it
  EXPECT_EQ(opened_.size(), 1u);
}

TEST_F(AboutDialogTest, OnlyWebAddressesAreOpened) {
  const struct {
    const char* website;
    bool opens;
  } cases[] = {{"https://www.example.com/", true}, {"mailto:info@example.com", true},
               {"http://example.com", true},       {"file:///etc/passwd", false},
               {"/usr/bin/xterm", false},          {"", false}};
  for (const auto& c : cases) {
    WriteInfo("1.0", "(C)", c.website);
    opened_.clear();
    AboutDialog dialog(nullptr, folder_.Str(), aboutPressed);
    dialog.show();
    Press(dialog, QPoint(50, 50), QEvent::MouseButtonPress);
    Press(dialog, QPoint(50, 50), QEvent::MouseButtonRelease);
    EXPECT_EQ(opened_.size(), c.opens ? 1u : 0u) << c.website;
    EXPECT_EQ(aboutPressed, 0) << c.website;
  }
}

TEST_F(AboutDialogTest, EnterAndEscEndTheDialogWithTheirCommands) {
  WriteInfo("1.0", "(C)");
  AboutDialog dialog(nullptr, folder_.Str(), aboutPressed);
  dialog.show();
  QTest::keyClick(&dialog, Qt::Key_Return);
  EXPECT_EQ(dialog.result(), 1);
  dialog.show();
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_EQ(dialog.result(), 2);
}

}  // namespace
}  // namespace vellumor
