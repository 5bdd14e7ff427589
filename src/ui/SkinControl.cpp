#include "ui/SkinControl.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "model/MessageRecord.h"
#include "platform/Paths.h"
#include "ui/Editor.h"
#include "ui/Skin.h"
#include "ui/SkinEditWindow.h"

namespace vellumor {

namespace {

OpenFileDialog& DialogOverride() {
  static OpenFileDialog dialog;
  return dialog;
}

QString RunOpenFileDialog(QWidget* owner, const QString& initialName, const QStringList& filters) {
  if (DialogOverride()) return DialogOverride()(owner, initialName, filters);
  QPointer<QWidget> field(owner);
  QString chosen = QFileDialog::getOpenFileName(owner, QString(), initialName,
                                                filters.join(QStringLiteral(";;")));
  // The window does not always get its activation back when the dialog goes (the window
  // manager may hand it to nobody, or Qt may see the dialog's focus go after the window's came
  // back); without it a screen reader finds no active window and stays silent. Ask for it, and
  // give the keys back to the field the chooser was opened from.
  if (field) {
    QWidget* window = field->window();
    window->activateWindow();
    if (field->isVisible()) field->setFocus(Qt::OtherFocusReason);
    // The window system may have given the window its focus back while the dialog still
    // blocked it: Qt then set no window active, and no second focus event comes to mend it.
    // Once the events of the dialog's going are in, a program with no active window takes it.
    QTimer::singleShot(100, window, [window] {
      if (QApplication::activeWindow() == nullptr && window->isVisible() && !window->isMinimized())
        QApplication::setActiveWindow(window);
    });
  }
  return chosen;
}

}  // namespace

void Editor::Dispatch(const SkinEventRecord& event) {
  // Indexes, not iterators: a handler may look controls up while the walk goes on.
  for (size_t g = 0; g < groups.size(); ++g) {
    const ControlGroup group = groups[g];
    for (int32_t i = 0; i < group.count; ++i) {
      SkinControl& control = group.controls[i];
      if (control.handler == nullptr) continue;
      const int result = control.handler(*this, event, control);
      if (result != control.state) {
        control.state = result;
        Invalidate(control.Rect());
      }
    }
  }
  popup.wasOpen = popup.open;
}

void Editor::Dispatch(int32_t message, uintptr_t wParam, uint32_t lParam) {
  SkinEventRecord event;
  event.message = message;
  event.wParam = wParam;
  event.lParam = lParam;
  Dispatch(event);
}

bool HitTest(int px, int py, int x, int y, int width, int height) {
  return x <= px && px <= x + width && y <= py && py <= y + height;
}

SkinControl* Editor::FindControl(int32_t id) const {
  for (const ControlGroup& group : groups) {
    for (int32_t i = 0; i < group.count; ++i) {
      if (group.controls[i].id == id) return &group.controls[i];
    }
  }
  return nullptr;
}

void Editor::Invalidate(const QRect& rect) const {
  if (window_ != nullptr) window_->update(rect);
  if (observer_) observer_(rect);
}

void Editor::SetInvalidationObserver(std::function<void(const QRect&)> observer) {
  observer_ = std::move(observer);
}

bool ClickCompleted(const Editor& editor, const SkinEventRecord& event, SkinControl& control) {
  if (editor.popup.wasOpen != 0) return false;
  if (event.message == SkinMessage::LBUTTONDOWN && EventHits(event, control)) {
    control.armed = 1;
  } else if (event.message == SkinMessage::LBUTTONUP && control.armed != 0) {
    control.armed = 0;
    return true;
  }
  return false;
}

int StandardButton(const Editor& editor, const SkinEventRecord& event, SkinControl& control,
                   const std::function<void()>& action) {
  if (ClickCompleted(editor, event, control)) {
    if (action) action();
    return 1;
  }
  return control.armed != 0 ? 2 : 1;
}

void SetOpenFileDialog(OpenFileDialog dialog) { DialogOverride() = std::move(dialog); }

namespace {

int PickMediaFile(QWidget* owner, std::string& buffer, int type) {
  // The filters are kept from one call to the next: a type the chooser does not know offers
  // whatever the previous call offered.
  static QStringList filters;
  if (type == kSoundFile) {
    filters = {QStringLiteral("WAVE Files (*.wav)"), QStringLiteral("All Files (*.*)")};
  } else if (type == kPictureFile) {
    filters = {QStringLiteral("Picture Files (*.bmp *.jpg *.jpeg *.png *.gif *.webp)"),
               QStringLiteral("BMP Files (*.bmp)"),
               QStringLiteral("JPEG Files (*.jpg *.jpeg)"),
               QStringLiteral("PNG Files (*.png)"),
               QStringLiteral("GIF Files (*.gif)"),
               QStringLiteral("WebP Files (*.webp)"),
               QStringLiteral("All Files (*.*)")};
  }
  // Where the dialog starts: at the field's file when its folder exists, else in the folder of
  // the last file chosen, else in the home folder; never in whatever the working folder is.
  static QString lastFolder;
  QString initialName;
  if (!buffer.empty()) {
    const QString current = QString::fromStdString(ResolveMediaPath(SkinProgramFolder(), buffer));
    if (QFileInfo(current).absoluteDir().exists()) initialName = current;
  }
  if (initialName.isEmpty()) {
    initialName =
        !lastFolder.isEmpty() && QDir(lastFolder).exists() ? lastFolder : QDir::homePath();
  }
  const QString chosen = RunOpenFileDialog(owner, initialName, filters);
  const int result = chosen.isEmpty() ? 0 : 1;
  if (result != 0) {
    lastFolder = QFileInfo(chosen).absolutePath();
    // A name the code page cannot hold stays native until the save copies the file.
    buffer = StoredFromNativePath(chosen.toStdString());
    if (buffer.size() > static_cast<size_t>(kMaxPathLength)) buffer.resize(kMaxPathLength);
  }
  return result;
}

}  // namespace

int ChooseMediaFile(SkinEditWindow* owner, std::string& buffer, int type) {
  const int result = PickMediaFile(owner, buffer, type);
  if (owner != nullptr) owner->SetText(buffer);
  return result;
}

int ChooseMediaFile(SkinEditWindow& owner, int type) {
  const TextBinding binding = owner.Binding();
  std::string buffer;
  if (binding.store != nullptr)
    buffer = binding.store->ReadText(binding.row, binding.field, binding.slot);
  const int result = PickMediaFile(&owner, buffer, type);
  if (result != 0 && binding.store != nullptr) {
    binding.store->WriteText(binding.row, binding.field, binding.slot, buffer);
  }
  owner.SetText(buffer);
  return result;
}

}  // namespace vellumor
