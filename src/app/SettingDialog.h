// SettingDialog: the two options besides the messages, start at log-on and mute sound.
//
// Opening it looks for the autostart entry by removing it: when there was one, it is written
// again at once for the running executable (so an entry moves with the program, even when the
// user then cancels) and the first box is ticked. OK writes or removes the entry as the box
// says and sets the player's mute sound from the second box (muting silences a cue that plays);
// Cancel, Esc and the close box change nothing. Laid out in dialog units of 2 pixels
// (DialogUnits.h). GUI thread only.
#pragma once

#include <QDialog>
#include <string>

class QCheckBox;
class QPushButton;

namespace vellumor {

class Autostart;
class Player;

class SettingDialog final : public QDialog {
  Q_OBJECT

 public:
  // Result codes of exec(): OK and Cancel.
  static constexpr int kOk = 1;
  static constexpr int kCancel = 2;

  SettingDialog(QWidget* owner, Autostart& autostart, Player& player, std::string executablePath);

  QCheckBox* RunAtStartBox() const { return runAtStart_; }
  QCheckBox* MuteSoundBox() const { return muteSound_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

 protected:
  void reject() override { done(kCancel); }  // Esc and the close box: Cancel

 private:
  void Ok();

  Autostart& autostart_;
  Player& player_;
  const std::string executablePath_;
  QPushButton* ok_;
  QPushButton* cancel_;
  QCheckBox* runAtStart_;
  QCheckBox* muteSound_;
};

}  // namespace vellumor
