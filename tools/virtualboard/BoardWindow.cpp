#include "BoardWindow.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QShortcut>
#include <QVBoxLayout>

#include "BoardServer.h"

namespace vellumor::board {

namespace {

constexpr int kDisplayColumns = kLastDisplayColumn - kFirstDisplayColumn + 1;
constexpr int kPitch = 26;  // LED spacing in pixels
constexpr int kLedDiameter = 18;
constexpr int kBezel = 18;        // frame around the LED field
constexpr int kFieldMargin = 14;  // dark field around the LEDs, inside the bezel
constexpr int kStatusHeight = 34;

const QColor kLitRed(229, 24, 53);
const QColor kDarkLed(58, 22, 28);
const QColor kField(18, 16, 18);
const QColor kBezelColor(44, 44, 48);
const QColor kStatusText(170, 170, 176);

QRect FieldRect() {
  return QRect(kBezel, kBezel, 2 * kFieldMargin + kDisplayColumns * kPitch,
               2 * kFieldMargin + kDisplayRows * kPitch);
}

}  // namespace

BoardView::BoardView(const BoardLeds& model, QWidget* parent) : QWidget(parent), model_(model) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  probeLampTimer_.setSingleShot(true);
  probeLampTimer_.setInterval(300);
  connect(&probeLampTimer_, &QTimer::timeout, this, [this] {
    probeLampOn_ = false;
    update();
  });
}

QSize BoardView::sizeHint() const {
  const QRect field = FieldRect();
  return QSize(field.width() + 2 * kBezel, field.height() + 2 * kBezel + kStatusHeight);
}

void BoardView::SetPlugged(bool plugged, int connections) {
  plugged_ = plugged;
  connections_ = connections;
  update();
}

void BoardView::NoteProbe(qint64 intervalMs) {
  probeIntervalMs_ = intervalMs;
  probeLampOn_ = true;
  probeLampTimer_.start();  // the lamp goes out when the probes stop
  update();
}

void BoardView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);

  // The case: a rounded dark-grey frame with a faint highlight along its top edge.
  const QRectF outer = QRectF(rect()).adjusted(1, 1, -1, -1);
  QLinearGradient caseShade(outer.topLeft(), outer.bottomLeft());
  caseShade.setColorAt(0, kBezelColor.lighter(135));
  caseShade.setColorAt(0.08, kBezelColor);
  caseShade.setColorAt(1, kBezelColor.darker(130));
  p.setPen(QPen(QColor(20, 20, 22), 2));
  p.setBrush(caseShade);
  p.drawRoundedRect(outer, 14, 14);

  // The LED field, sunk into the case.
  const QRect field = FieldRect();
  p.setPen(QPen(QColor(8, 8, 9), 2));
  p.setBrush(kField);
  p.drawRoundedRect(field, 6, 6);

  const bool powered = plugged_ && connections_ > 0;
  for (int x = 0; x < kDisplayColumns; ++x) {
    for (int y = 0; y < kDisplayRows; ++y) {
      const int frameColumn = kFirstDisplayColumn + x;
      const int frameRow = kDisplayRows - 1 - y;  // row 6 at the top
      const QPointF centre(field.left() + kFieldMargin + x * kPitch + kPitch / 2.0,
                           field.top() + kFieldMargin + y * kPitch + kPitch / 2.0);
      const bool lit = powered && model_.Lit(frameColumn, frameRow);
      if (lit) {
        QRadialGradient glow(centre, kPitch * 0.75);
        QColor halo = kLitRed;
        halo.setAlpha(90);
        glow.setColorAt(0, halo);
        glow.setColorAt(1, QColor(229, 24, 53, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(centre, kPitch * 0.75, kPitch * 0.75);
        QRadialGradient body(centre - QPointF(2.5, 2.5), kLedDiameter * 0.65);
        body.setColorAt(0, QColor(255, 150, 160));
        body.setColorAt(0.35, kLitRed);
        body.setColorAt(1, kLitRed.darker(125));
        p.setBrush(body);
      } else {
        QRadialGradient body(centre - QPointF(2.5, 2.5), kLedDiameter * 0.65);
        body.setColorAt(0, kDarkLed.lighter(150));
        body.setColorAt(1, kDarkLed);
        p.setBrush(body);
      }
      p.setPen(QPen(QColor(0, 0, 0, 120), 1));
      p.drawEllipse(centre, kLedDiameter / 2.0, kLedDiameter / 2.0);
    }
  }

  // Status line on the case below the field: plug state, brightness byte, probe lamp, counts.
  const int statusTop = field.bottom() + 10;
  QFont small = font();
  small.setPointSizeF(9);
  p.setFont(small);
  const int lampY = statusTop + kStatusHeight / 2 - 4;

  auto lamp = [&](int x, bool on, const QColor& colour) {
    p.setPen(QPen(QColor(0, 0, 0, 150), 1));
    p.setBrush(on ? colour : colour.darker(400));
    p.drawEllipse(QPointF(x, lampY), 5, 5);
  };

  int x = field.left() + 6;
  const QColor green(60, 210, 90);
  lamp(x, powered, green);
  p.setPen(kStatusText);
  const QString plugText = !plugged_           ? QStringLiteral("unplugged")
                           : connections_ == 0 ? QStringLiteral("plugged in, no host")
                                               : QStringLiteral("plugged in, host connected");
  p.drawText(QPoint(x + 12, lampY + 4), plugText);

  x = field.left() + 200;
  const int brightness = model_.LastBrightness();
  p.drawText(QPoint(x, lampY + 4),
             brightness < 0
                 ? QStringLiteral("brightness --")
                 : QStringLiteral("brightness 0x%1").arg(brightness, 2, 16, QLatin1Char('0')));

  x = field.left() + 320;
  lamp(x, probeLampOn_, QColor(255, 190, 40));
  p.setPen(kStatusText);
  const QString probeText = probeIntervalMs_ < 0
                                ? QStringLiteral("probe")
                                : QStringLiteral("probe %1 ms").arg(probeIntervalMs_);
  p.drawText(QPoint(x + 12, lampY + 4), probeText);

  p.drawText(QRect(field.left(), lampY - 6, field.width() - 6, 14),
             Qt::AlignRight | Qt::AlignVCenter,
             QStringLiteral("frames %1").arg(model_.FrameCount()));
}

BoardWindow::BoardWindow(BoardServer& server, QWidget* parent) : QWidget(parent), server_(server) {
  setWindowTitle(QStringLiteral("Vellumor virtual board"));
  QPalette dark = palette();
  dark.setColor(QPalette::Window, QColor(30, 30, 33));
  dark.setColor(QPalette::WindowText, kStatusText);
  dark.setColor(QPalette::Button, QColor(52, 52, 58));
  dark.setColor(QPalette::ButtonText, QColor(220, 220, 226));
  dark.setColor(QPalette::Text, kStatusText);
  setPalette(dark);
  setAutoFillBackground(true);

  view_ = new BoardView(model_, this);
  plugButton_ = new QPushButton(this);
  plugButton_->setFocusPolicy(Qt::NoFocus);
  pathLabel_ = new QLabel(server_.SocketPath(), this);
  pathLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* controls = new QHBoxLayout;
  controls->addWidget(plugButton_);
  controls->addSpacing(8);
  controls->addWidget(pathLabel_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addWidget(view_);
  layout->addLayout(controls);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(plugButton_, &QPushButton::clicked, this, &BoardWindow::TogglePlug);
  auto* key = new QShortcut(QKeySequence(Qt::Key_U), this);
  connect(key, &QShortcut::activated, this, &BoardWindow::TogglePlug);
  connect(&server_, &BoardServer::reportReceived, this, &BoardWindow::TakeReport);
  connect(&server_, &BoardServer::connectionsChanged, this, [this](int) { ShowPlugState(); });
  connect(&server_, &BoardServer::pluggedChanged, this, [this](bool) { ShowPlugState(); });
  ShowPlugState();
}

void BoardWindow::TakeReport(const std::vector<uint8_t>& report) {
  const ReportKind kind = model_.Apply(report.data(), report.size());
  if (kind == ReportKind::Probe) {
    const qint64 interval = sinceProbe_.isValid() ? sinceProbe_.restart() : -1;
    if (!sinceProbe_.isValid()) sinceProbe_.start();
    view_->NoteProbe(interval);
  } else if (kind == ReportKind::Rows && report[2] == 6) {
    view_->update();  // the last row pair of a frame
  }
}

void BoardWindow::TogglePlug() {
  if (server_.IsPlugged()) {
    server_.Unplug();
    model_.Clear();
  } else {
    QString error;
    if (!server_.Plug(&error)) pathLabel_->setText(error);
  }
  ShowPlugState();
}

void BoardWindow::ShowPlugState() {
  const bool plugged = server_.IsPlugged();
  plugButton_->setText(plugged ? QStringLiteral("Unplug (U)") : QStringLiteral("Plug in (U)"));
  if (plugged) pathLabel_->setText(server_.SocketPath());
  view_->SetPlugged(plugged, server_.ConnectionCount());
  if (!plugged) sinceProbe_.invalidate();
}

}  // namespace vellumor::board
