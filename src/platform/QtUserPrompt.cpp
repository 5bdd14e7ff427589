#include "platform/QtUserPrompt.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/CodePage.h"

namespace vellumor {

// A question asked from another thread. `done` and `answer` are guarded by the prompt's lock_
// (an annotation cannot name another object's lock).
struct QtUserPrompt::Pending {
  PromptRequest request;
  bool done = false;
  PromptAnswer answer = PromptAnswer::Ok;
  std::condition_variable_any answered;
};

namespace {

// VELLUMOR_PROMPT_LOG=FILE: every box shown is also appended to FILE as "caption TAB text",
// so end-to-end tests can read texts that the window system does not expose.
void LogPrompt(const PromptRequest& request) {
  const char* path = std::getenv("VELLUMOR_PROMPT_LOG");
  if (path == nullptr || path[0] == '\0') return;
  std::string line = request.caption + "\t" + request.text;
  for (size_t i = request.caption.size() + 1; i < line.size(); ++i) {
    if (line[i] == '\n' || line[i] == '\r') line[i] = ' ';
  }
  line += '\n';
  if (FILE* file = std::fopen(path, "ab")) {
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
  }
}

}  // namespace

QtUserPrompt::~QtUserPrompt() { Shutdown(); }

PromptAnswer QtUserPrompt::DefaultAnswer(const PromptRequest& request) {
  return request.buttons == PromptButtons::YesNo ? PromptAnswer::No : PromptAnswer::Ok;
}

void QtUserPrompt::Start(std::function<QWidget*()> mainWindow) {
  auto* app = QCoreApplication::instance();
  if (app == nullptr) return;
  MutexLock guard(lock_);
  if (running_) return;
  mainWindow_ = std::move(mainWindow);
  receiver_ = new QObject();
  quitConnection_ =
      QObject::connect(app, &QCoreApplication::aboutToQuit, app, [this] { Shutdown(); });
  running_ = true;
}

void QtUserPrompt::Shutdown() {
  QObject* receiver = nullptr;
  {
    MutexLock guard(lock_);
    running_ = false;
    for (auto& pending : pending_) {
      pending->done = true;
      pending->answer = DefaultAnswer(pending->request);
      pending->answered.notify_all();
    }
    pending_.clear();
    receiver = receiver_;
    receiver_ = nullptr;
  }
  QObject::disconnect(quitConnection_);
  std::vector<QMessageBox*> notices;
  notices.swap(notices_);
  for (QMessageBox* box : notices) delete box;
  // Posted requests die with their receiver; they have been answered above.
  if (receiver != nullptr) {
    if (QCoreApplication::instance() != nullptr && QThread::currentThread() != receiver->thread()) {
      receiver->deleteLater();
    } else {
      delete receiver;
    }
  }
}

void QtUserPrompt::SetBoxObserver(std::function<void(QMessageBox&)> observer) {
  MutexLock guard(lock_);
  observer_ = std::move(observer);
}

void QtUserPrompt::WaitForOpenBoxes() {
  while (!notices_.empty()) {
    {
      MutexLock guard(lock_);
      if (!running_) return;
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}

int QtUserPrompt::OpenBoxCount() { return static_cast<int>(notices_.size()); }

PromptAnswer QtUserPrompt::Ask(const PromptRequest& request) {
  auto* app = QCoreApplication::instance();
  if (app == nullptr) return DefaultAnswer(request);
  const bool okOnly = request.buttons == PromptButtons::Ok;
  if (QThread::currentThread() == app->thread()) {
    {
      MutexLock guard(lock_);
      if (!running_) return DefaultAnswer(request);
    }
    if (okOnly) {
      ShowNotice(request, true);
      return PromptAnswer::Ok;
    }
    return RunBox(request, true);
  }

  if (okOnly) {
    MutexLock guard(lock_);
    if (!running_) return PromptAnswer::Ok;
    QMetaObject::invokeMethod(
        receiver_, [this, request] { ShowNotice(request, false); }, Qt::QueuedConnection);
    return PromptAnswer::Ok;
  }

  auto pending = std::make_shared<Pending>();
  pending->request = request;
  MutexLock guard(lock_);
  if (!running_) return DefaultAnswer(request);
  pending_.push_back(pending);
  QMetaObject::invokeMethod(
      receiver_, [this, pending] { ShowPending(pending); }, Qt::QueuedConnection);
  while (!pending->done) pending->answered.wait(guard);
  return pending->answer;
}

void QtUserPrompt::ShowPending(const std::shared_ptr<Pending>& pending) {
  {
    MutexLock guard(lock_);
    if (pending->done) return;
  }
  const PromptAnswer answer = RunBox(pending->request, false);
  MutexLock guard(lock_);
  if (pending->done) return;  // Shutdown answered it while the box was open
  pending->done = true;
  pending->answer = answer;
  pending_.erase(std::remove(pending_.begin(), pending_.end(), pending), pending_.end());
  pending->answered.notify_all();
}

void QtUserPrompt::ShowNotice(const PromptRequest& request, bool onGuiThread) {
  QObject* receiver = nullptr;
  {
    MutexLock guard(lock_);
    if (!running_) return;
    receiver = receiver_;
  }
  QMessageBox* box = MakeBox(request, onGuiThread);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  notices_.push_back(box);
  QObject::connect(box, &QObject::destroyed, receiver, [this, box] {
    notices_.erase(std::remove(notices_.begin(), notices_.end(), box), notices_.end());
  });
  box->show();
  box->raise();
}

PromptAnswer QtUserPrompt::RunBox(const PromptRequest& request, bool onGuiThread) {
  QPointer<QMessageBox> box = MakeBox(request, onGuiThread);
  const bool yesNo = request.buttons == PromptButtons::YesNo;
  const int result = box->exec();
  // The parent may have destroyed the box while it ran; a vanished box gives the default.
  if (box.isNull()) return DefaultAnswer(request);
  delete box.data();
  if (!yesNo) return PromptAnswer::Ok;
  return result == QMessageBox::Yes ? PromptAnswer::Yes : PromptAnswer::No;
}

QMessageBox* QtUserPrompt::MakeBox(const PromptRequest& request, bool onGuiThread) {
  QWidget* parent = nullptr;
  std::function<void(QMessageBox&)> observer;
  {
    MutexLock guard(lock_);
    if (request.owner == PromptOwner::MainWindow && mainWindow_) parent = mainWindow_();
    observer = observer_;
  }
  if (request.owner == PromptOwner::ActiveWindow && onGuiThread) {
    parent = QApplication::activeWindow();
  }

  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (request.icon) {
    case PromptIcon::None:
      icon = QMessageBox::NoIcon;
      break;
    case PromptIcon::Information:
      icon = QMessageBox::Information;
      break;
    case PromptIcon::Warning:
      icon = QMessageBox::Warning;
      break;
    case PromptIcon::Stop:
      icon = QMessageBox::Critical;
      break;
    case PromptIcon::Question:
      icon = QMessageBox::Question;
      break;
  }
  const bool yesNo = request.buttons == PromptButtons::YesNo;
  auto* box =
      new QMessageBox(icon, QString::fromStdString(Utf8FromCp1252(request.caption)),
                      QString::fromStdString(Utf8FromCp1252(request.text)),
                      yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok, parent);
  box->setTextFormat(Qt::PlainText);
  if (yesNo) {
    box->setDefaultButton(QMessageBox::Yes);  // as the first button of a Windows box
    box->setEscapeButton(QMessageBox::No);
  }
  LogPrompt(request);
  if (observer) observer(*box);
  return box;
}

}  // namespace vellumor
