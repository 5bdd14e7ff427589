// AboutDialog: the About card, a skin picture with two centred lines from LED.ini.
//
// The caption is "AboutDialogTitle"; the card (348 x 245 pixels) shows "About Background.bmp"
// with the "SoftwareVersion" line at y = 110 and the "CopyRight" line at y = 150, white on boxes
// of red (229, 24, 53), each centred for characters of 7.5 and 5 pixels. A left-button press on
// the card sets the pressed flag; a release on the card while it is set opens "CompanyWebsite"
// (an http, https or mailto address only) and clears it. The flag is the owner's and outlives
// the dialog (the main window keeps it in its Editor), so a press whose release happened
// elsewhere is completed by the next release on any later card.
// Keys are read from the settings file each time they are needed. GUI thread only.
#pragma once

#include <QDialog>
#include <QFont>
#include <cstdint>
#include <string>

namespace vellumor {

class AboutDialog final : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kCardWidth = 348;
  static constexpr int kCardHeight = 245;
  static constexpr int kVersionY = 110;
  static constexpr int kNoticeY = 150;

  AboutDialog(QWidget* owner, std::string programFolder, int32_t& pressed);

  // Left edges of the two lines for a text of n characters.
  static int VersionX(int characters);
  static int NoticeX(int characters);

  // The two lines as the card shows them (from LED.ini, read now), for assistive technology.
  QString VersionText() const;
  QString NoticeText() const;

  // Where the two lines were last painted (their boxes), for tests.
  QRect VersionBox() const { return versionBox_; }
  QRect NoticeBox() const { return noticeBox_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override { done(2); }

 private:
  std::string Key(const char* name) const;
  QRect DrawLine(QPainter& painter, const std::string& cp1252, int x, int y, QFont font,
                 double characterWidth);

  const std::string programFolder_;
  int32_t& pressed_;
  QRect versionBox_;
  QRect noticeBox_;
};

}  // namespace vellumor
