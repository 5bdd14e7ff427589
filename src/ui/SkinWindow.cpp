#include "ui/SkinWindow.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPaintEvent>

#include "ui/Skin.h"
#include "ui/SkinControl.h"

namespace vellumor {

namespace {

uintptr_t MouseKeys(const QMouseEvent* event) {
  uintptr_t keys = 0;
  if (event->buttons() & Qt::LeftButton) keys |= MK_LBUTTON;
  if (event->modifiers() & Qt::ShiftModifier) keys |= MK_SHIFT;
  if (event->modifiers() & Qt::ControlModifier) keys |= MK_CONTROL;
  return keys;
}

}  // namespace

SkinWindow::SkinWindow(QWidget* parent) : QWidget(parent) {
  setWindowFlag(Qt::FramelessWindowHint);
  setFixedSize(kSkinWidth, kSkinHeight);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
}

SkinWindow::~SkinWindow() {
  DispatchDestroy();
  if (SkinEvent.window == this) SkinEvent.window = nullptr;
}

void SkinWindow::DispatchCreate() {
  if (created_) return;
  created_ = true;
  SkinEvent.window = this;
  DispatchSkinMessage(WM_CREATE);
  // Taken now, so that the activation of the window does not hand the focus to its first line
  // edit.
  setFocus(Qt::OtherFocusReason);
}

void SkinWindow::DispatchDestroy() {
  if (!created_ || destroyed_) return;
  destroyed_ = true;
  SkinEvent.window = this;
  DispatchSkinMessage(WM_DESTROY);
}

void SkinWindow::paintEvent(QPaintEvent* event) {
  SkinEvent.window = this;
  PaintSkin(*this, event->rect());
}

void SkinWindow::DispatchMouse(int32_t message, QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  SkinEvent.window = this;
  DispatchSkinMessage(message, MouseKeys(event), MakeSkinLParam(point.x(), point.y()));
}

void SkinWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) DispatchMouse(WM_LBUTTONDOWN, event);
}

void SkinWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) DispatchMouse(WM_LBUTTONUP, event);
}

void SkinWindow::mouseMoveEvent(QMouseEvent* event) { DispatchMouse(WM_MOUSEMOVE, event); }

void SkinWindow::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double click, which Qt delivers instead of a press.
  mousePressEvent(event);
}

void SkinWindow::closeEvent(QCloseEvent* event) {
  DispatchDestroy();
  event->accept();
}

}  // namespace vellumor
