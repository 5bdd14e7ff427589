#include "app/SettingDialog.h"

#include <QCheckBox>
#include <QPushButton>

#include "app/DialogUnits.h"
#include "platform/Autostart.h"
#include "playback/Player.h"

namespace vellumor {

namespace {

// The entry starts the program with the user's desktop session here, with Windows there.
#ifdef _WIN32
constexpr const char* kRunAtStartText = "Run Vellumor when Windows starts";
#else
constexpr const char* kRunAtStartText = "Run Vellumor when the desktop session starts";
#endif

}  // namespace

SettingDialog::SettingDialog(QWidget* owner, Autostart& autostart, Player& player,
                             std::string executablePath)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      autostart_(autostart),
      player_(player),
      executablePath_(std::move(executablePath)) {
  setWindowTitle(QStringLiteral("Setting"));
  setFixedSize(DialogUnits(0, 0, 168, 50).size());
  PlaceDialog(*this, owner, 25, 50);

  // Created in tab order: OK, Cancel, then the two boxes.
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setGeometry(DialogUnits(80, 36, 36, 10));
  ok_->setDefault(true);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setGeometry(DialogUnits(122, 36, 36, 10));
  runAtStart_ = new QCheckBox(QString::fromLatin1(kRunAtStartText), this);
  runAtStart_->setGeometry(DialogUnits(8, 6, 138, 11));
#ifndef _WIN32
  // This platform's text is longer: the box grows to hold it, and the dialog with it if need be.
  if (const int needed = runAtStart_->sizeHint().width(); needed > runAtStart_->width()) {
    runAtStart_->resize(needed, runAtStart_->height());
    const int right = runAtStart_->geometry().right() + 1 + DialogUnits(0, 0, 8, 0).width();
    if (right > width()) setFixedWidth(right);
  }
#endif
  muteSound_ = new QCheckBox(QStringLiteral("Mute sound"), this);
  muteSound_->setGeometry(DialogUnits(8, 22, 120, 9));
  setTabOrder(ok_, cancel_);
  setTabOrder(cancel_, runAtStart_);
  setTabOrder(runAtStart_, muteSound_);
  ok_->setFocus();

  bool entryFound = false;
  if (autostart_.Remove()) {
    autostart_.Write(executablePath_);
    entryFound = true;
  }
  runAtStart_->setChecked(entryFound);
  muteSound_->setChecked(player_.MuteSound());

  connect(ok_, &QPushButton::clicked, this, &SettingDialog::Ok);
  connect(cancel_, &QPushButton::clicked, this, [this] { done(kCancel); });
}

void SettingDialog::Ok() {
  if (runAtStart_->isChecked()) {
    autostart_.Write(executablePath_);
  } else {
    autostart_.Remove();
  }
  player_.SetMuteSound(muteSound_->isChecked());
  done(kOk);
}

}  // namespace vellumor
