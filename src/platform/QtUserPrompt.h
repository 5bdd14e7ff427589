// QtUserPrompt: the UserPrompt of the Qt interface, a QMessageBox per request.
//
// The object may exist before and after the GUI: it shows boxes only between Start (called on
// the GUI thread once the QApplication exists) and Shutdown. Outside that span, and for every
// prompt still pending when Shutdown runs, Ask returns the request's default answer (Ok, or No
// for a Yes/No question), so no thread ever waits for a window that is gone.
//
// A box with only an OK button never holds the thread that asked: Ask shows it (from another
// thread, posts it to the GUI thread) and returns Ok at once; the box stays up, without
// blocking the window, until the user closes it. A question with a choice runs modally on the
// GUI thread (a nested event loop) and, from another thread, is posted there while the asking
// thread waits for the answer; the GUI thread never waits for another thread. Texts and
// captions are Windows-1252.
#pragma once

#include <QMetaObject>
#include <condition_variable>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Mutex.h"
#include "platform/UserPrompt.h"

class QMessageBox;
class QObject;
class QWidget;

namespace vellumor {

class QtUserPrompt final : public UserPrompt {
 public:
  QtUserPrompt() = default;
  ~QtUserPrompt() override;  // Shutdown

  QtUserPrompt(const QtUserPrompt&) = delete;
  QtUserPrompt& operator=(const QtUserPrompt&) = delete;

  // GUI thread, after the QApplication exists. `mainWindow` names the owner of boxes asked for
  // with PromptOwner::MainWindow (may return null). Shutdown also runs when the application
  // is about to quit.
  void Start(std::function<QWidget*()> mainWindow) EXCLUDES(lock_);

  // GUI thread. Answers every pending prompt with its default and every later one too, and
  // closes the OK boxes still shown.
  void Shutdown() EXCLUDES(lock_);

  // GUI thread. Runs the event loop until every OK box shown has been closed (or Shutdown ran),
  // for a program that is about to end right after telling the user why.
  void WaitForOpenBoxes() EXCLUDES(lock_);

  // GUI thread. The OK boxes shown and not yet closed.
  int OpenBoxCount();

  PromptAnswer Ask(const PromptRequest& request) override EXCLUDES(lock_);

  // The default answer of a request: Ok, or No for a Yes/No question.
  static PromptAnswer DefaultAnswer(const PromptRequest& request);

  // Called with each box just before it runs (tests answer boxes through it).
  void SetBoxObserver(std::function<void(QMessageBox&)> observer) EXCLUDES(lock_);

 private:
  struct Pending;
  QMessageBox* MakeBox(const PromptRequest& request, bool onGuiThread) EXCLUDES(lock_);
  PromptAnswer RunBox(const PromptRequest& request, bool onGuiThread) EXCLUDES(lock_);
  void ShowNotice(const PromptRequest& request, bool onGuiThread) EXCLUDES(lock_);
  void ShowPending(const std::shared_ptr<Pending>& pending) EXCLUDES(lock_);

  // Guards the fields below up to the GUI thread's own, and each Pending's done and answer
  // (which the analysis cannot tie to this lock: Pending says so).
  Mutex lock_;
  bool running_ GUARDED_BY(lock_) = false;
  QObject* receiver_ GUARDED_BY(lock_) = nullptr;  // lives on the GUI thread, Start to Shutdown
  std::function<QWidget*()> mainWindow_ GUARDED_BY(lock_);
  std::function<void(QMessageBox&)> observer_ GUARDED_BY(lock_);
  std::vector<std::shared_ptr<Pending>> pending_ GUARDED_BY(lock_);
  QMetaObject::Connection quitConnection_;  // GUI thread only
  std::vector<QMessageBox*> notices_;       // GUI thread only: the OK boxes still shown
};

}  // namespace vellumor
