#include "ui/SkinWindow.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include "ui/Editor.h"
#include "ui/Skin.h"
#include "ui/SkinAccessible.h"
#include "ui/SkinControl.h"
#include "ui/SkinKeyboard.h"

namespace vellumor {

// Only the reference is kept here: a derived window may own the editor, not built yet.
SkinWindow::SkinWindow(Editor& editor, QWidget* parent)
    : QWidget(parent), editor_(editor), keyboard_(std::make_unique<SkinKeyboard>(*this, editor)) {
  InstallSkinAccessibility();
  setWindowFlag(Qt::FramelessWindowHint);
  setFixedSize(kSkinWidth, kSkinHeight);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
}

// The editor forgets the window by itself (it holds a guarded pointer). A derived window that
// owns its editor has dispatched WM_DESTROY itself, so the editor is not reached here then.
SkinWindow::~SkinWindow() { DispatchDestroy(); }

void SkinWindow::DispatchCreate() {
  if (created_) return;
  created_ = true;
  editor_.SetWindow(this);
  editor_.Dispatch(SkinMessage::CREATE);
  // Taken now, so that the activation of the window does not hand the focus to its first line
  // edit.
  setFocus(Qt::OtherFocusReason);
}

void SkinWindow::DispatchDestroy() {
  if (!created_ || destroyed_) return;
  destroyed_ = true;
  editor_.SetWindow(this);
  editor_.Dispatch(SkinMessage::DESTROY);
}

void SkinWindow::paintEvent(QPaintEvent* event) {
  editor_.SetWindow(this);
  PaintSkin(editor_, *this, event->rect());
  if (keyboard_->MarkShown()) {
    QPainter painter(this);
    keyboard_->PaintMark(painter, event->rect());
  }
  NotifySkinAccessibility(*this);
}

void SkinWindow::DispatchMouse(int32_t message, QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  editor_.SetWindow(this);
  editor_.Dispatch(message, 0, MakeSkinLParam(point.x(), point.y()));
  if (message != SkinMessage::MOUSEMOVE) NotifySkinAccessibility(*this);
}

void SkinWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) DispatchMouse(SkinMessage::LBUTTONDOWN, event);
}

void SkinWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) DispatchMouse(SkinMessage::LBUTTONUP, event);
}

void SkinWindow::mouseMoveEvent(QMouseEvent* event) {
  DispatchMouse(SkinMessage::MOUSEMOVE, event);
}

void SkinWindow::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double click, which Qt delivers instead of a press.
  mousePressEvent(event);
}

void SkinWindow::keyPressEvent(QKeyEvent* event) {
  if (!keyboard_->Key(event)) QWidget::keyPressEvent(event);
}

void SkinWindow::closeEvent(QCloseEvent* event) {
  DispatchDestroy();
  event->accept();
}

}  // namespace vellumor
