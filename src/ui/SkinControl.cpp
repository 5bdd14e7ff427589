#include "ui/SkinControl.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QWidget>

#include "platform/Paths.h"
#include "store/MessageRecord.h"
#include "ui/Skin.h"
#include "ui/SkinEditWindow.h"

namespace vellumor {

std::vector<ControlGroup> controlGroups;
SkinEventRecord SkinEvent;
int32_t popupOpen = 0;
int32_t popupWasOpen = 0;
int32_t popupOwner = 0;

namespace {

std::function<void(const QRect&)>& InvalidationObserver() {
  static std::function<void(const QRect&)> observer;
  return observer;
}

OpenFileDialog& DialogOverride() {
  static OpenFileDialog dialog;
  return dialog;
}

QString RunOpenFileDialog(QWidget* owner, const QString& initialName, const QStringList& filters) {
  if (DialogOverride()) return DialogOverride()(owner, initialName, filters);
  return QFileDialog::getOpenFileName(owner, QString(), initialName, filters.join(QStringLiteral(";;")));
}

}  // namespace

void ResetSkinEventState() {
  SkinEvent = SkinEventRecord{};
  popupOpen = 0;
  popupWasOpen = 0;
  popupOwner = 0;
}

void DispatchSkinEvent() {
  // Indexes, not iterators: a handler may look controls up while the walk goes on.
  for (size_t g = 0; g < controlGroups.size(); ++g) {
    const ControlGroup group = controlGroups[g];
    for (int32_t i = 0; i < group.count; ++i) {
      SkinControl& control = group.controls[i];
      if (control.handler == nullptr) continue;
      const int result = control.handler(control);
      if (result != control.state) {
        control.state = result;
        InvalidateSkinRect(control.Rect());
      }
    }
  }
  popupWasOpen = popupOpen;
}

void DispatchSkinMessage(int32_t message, uintptr_t wParam, uint32_t lParam) {
  SkinEvent.message = message;
  SkinEvent.wParam = wParam;
  SkinEvent.lParam = lParam;
  SkinEvent.painter = nullptr;
  DispatchSkinEvent();
}

bool HitTest(int px, int py, int x, int y, int width, int height) {
  return x <= px && px <= x + width && y <= py && py <= y + height;
}

SkinControl* FindControlById(int32_t id) {
  for (const ControlGroup& group : controlGroups) {
    for (int32_t i = 0; i < group.count; ++i) {
      if (group.controls[i].id == id) return &group.controls[i];
    }
  }
  return nullptr;
}

void InvalidateSkinRect(const QRect& rect) {
  if (SkinEvent.window != nullptr) SkinEvent.window->update(rect);
  if (InvalidationObserver()) InvalidationObserver()(rect);
}

void SetSkinInvalidationObserver(std::function<void(const QRect&)> observer) {
  InvalidationObserver() = std::move(observer);
}

bool ClickCompleted(SkinControl& control) {
  if (popupWasOpen != 0) return false;
  if (SkinEvent.message == WM_LBUTTONDOWN && EventHits(control)) {
    control.armed = 1;
  } else if (SkinEvent.message == WM_LBUTTONUP && control.armed != 0) {
    control.armed = 0;
    return true;
  }
  return false;
}

int StandardButton(SkinControl& control, const std::function<void()>& action) {
  if (ClickCompleted(control)) {
    if (action) action();
    return 1;
  }
  return control.armed != 0 ? 2 : 1;
}

void SetOpenFileDialog(OpenFileDialog dialog) { DialogOverride() = std::move(dialog); }

namespace {

int PickMediaFile(QWidget* owner, std::string& buffer, int type) {
  // Like the one open-file description the dialog was always given: a type it does not know
  // keeps whatever filters the previous call set.
  static QStringList filters;
  if (type == kSoundFile) {
    filters = {QStringLiteral("WAVE Files (*.wav)"), QStringLiteral("All Files (*.*)")};
  } else if (type == kPictureFile) {
    filters = {QStringLiteral("BMP Files (*.bmp)"), QStringLiteral("JPEG Files (*.jpg)"),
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
    initialName = !lastFolder.isEmpty() && QDir(lastFolder).exists() ? lastFolder : QDir::homePath();
  }
  const QString chosen = RunOpenFileDialog(owner, initialName, filters);
  const int result = chosen.isEmpty() ? 0 : 1;
  if (result != 0) {
    lastFolder = QFileInfo(chosen).absolutePath();
    buffer = StoredFromNative(chosen.toStdString());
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
  if (binding.store != nullptr) buffer = binding.store->ReadText(binding.row, binding.field, binding.slot);
  const int result = PickMediaFile(&owner, buffer, type);
  if (result != 0 && binding.store != nullptr) {
    binding.store->WriteText(binding.row, binding.field, binding.slot, buffer);
  }
  owner.SetText(buffer);
  return result;
}

}  // namespace vellumor
