// QtUserPrompt: the UserPrompt of the Qt interface, a QMessageBox per request.
//
// The object may exist before and after the GUI: it shows boxes only between Start (called on
// the GUI thread once the QApplication exists) and Shutdown. Outside that span, and for every
// prompt still pending when Shutdown runs, Ask returns the request's default answer (Ok, or No
// for a Yes/No question), so no thread ever waits for a window that is gone.
//
// On the GUI thread Ask runs the box itself (a nested event loop). From another thread it
// posts the request to the GUI thread and waits for the answer there; the GUI thread never
// waits for another thread. Texts and captions are Windows-1252.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QMetaObject>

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
  void Start(std::function<QWidget*()> mainWindow);

  // GUI thread. Answers every pending prompt with its default and every later one too.
  void Shutdown();

  PromptAnswer Ask(const PromptRequest& request) override;

  // The default answer of a request: Ok, or No for a Yes/No question.
  static PromptAnswer DefaultAnswer(const PromptRequest& request);

  // Called with each box just before it runs (tests answer boxes through it).
  void SetBoxObserver(std::function<void(QMessageBox&)> observer);

 private:
  struct Pending;
  PromptAnswer RunBox(const PromptRequest& request, bool onGuiThread);
  void ShowPending(const std::shared_ptr<Pending>& pending);

  std::mutex lock_;  // guards everything below
  bool running_ = false;
  QObject* receiver_ = nullptr;  // lives on the GUI thread between Start and Shutdown
  std::function<QWidget*()> mainWindow_;
  std::function<void(QMessageBox&)> observer_;
  std::vector<std::shared_ptr<Pending>> pending_;
  QMetaObject::Connection quitConnection_;  // GUI thread only
};

}  // namespace vellumor
