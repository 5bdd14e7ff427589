#include "preview/PreviewWindow.h"

#include <QCloseEvent>
#include <QMetaObject>
#include <QPainter>
#include <algorithm>

#include "preview/PreviewPanel.h"

namespace vellumor {

PreviewWindow::PreviewWindow(PreviewPanel& panel)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::MSWindowsFixedSizeDialogHint),
      panel_(panel) {
  setObjectName(QStringLiteral("Panel"));
  setWindowTitle(QStringLiteral("Test LED Instrument"));
  FitSign();
  setAttribute(Qt::WA_OpaquePaintEvent);
  panel_.SetVisibilityHandler([this](bool shown) {
    if (shown) {
      FitSign();
      showNormal();
    } else {
      hide();
    }
  });
  panel_.SetRepaintRequest([this] {
    if (repaintPending_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
          repaintPending_ = false;
          ++repaintsHandled_;
          FitSign();
          update();
        },
        Qt::QueuedConnection);
  });
}

PreviewWindow::~PreviewWindow() {
  panel_.SetRepaintRequest({});
  panel_.SetVisibilityHandler({});
}

void PreviewWindow::FitSign() {
  const BoardModel sign = panel_.Sign();
  const PreviewLayout layout = LayoutPreview(sign);
  const QSize size(layout.width, layout.height);
  if (this->size() == size && minimumSize() == size && maximumSize() == size) return;
  setFixedSize(size);
  const int boards = sign.columns / std::max(1, panel_.Board().columns);
  if (boards > 1) {
    setAccessibleDescription(
        QStringLiteral("What the sign would show now: %1 boards side by side, %2 by %3 red LEDs")
            .arg(boards)
            .arg(sign.columns)
            .arg(sign.rows));
  }
}

void PreviewWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().base());
  painter.setPen(QPen(Qt::black, 1));
  const PreviewCircles circles = panel_.PaintPreview();
  for (const PreviewCircle& c : circles) {
    painter.setBrush(c.lit ? QColor(255, 0, 0) : QColor(255, 255, 255));
    // The ellipse, outline included, fills exactly the circle's rectangle.
    painter.drawEllipse(
        QRectF(c.left + 0.5, c.top + 0.5, c.right - c.left - 1, c.bottom - c.top - 1));
  }
}

void PreviewWindow::closeEvent(QCloseEvent* event) {
  // The window has no close box; only the toggle hides it, so `shown` stays true to the screen.
  event->ignore();
}

}  // namespace vellumor
