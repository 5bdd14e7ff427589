#include "BoardWindow.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

#include "BoardServer.h"

namespace vellumor::board {

namespace {

constexpr int kDisplayColumns = kLastDisplayColumn - kFirstDisplayColumn + 1;
static_assert(kDisplayColumns == kBoardColumns && kDisplayRows == kBoardRows,
              "the geometry draws the board model's LEDs");

const QColor kLitRed(229, 24, 53);
const QColor kDarkLed(58, 22, 28);
const QColor kField(18, 16, 18);
const QColor kBezelColor(44, 44, 48);
const QColor kStatusText(170, 170, 176);
const QColor kPowerGreen(60, 210, 90);
const QColor kProbeAmber(255, 190, 40);

QRect FieldRect(const BoardGeometry& g) {
  return QRect(g.bezel, g.bezel, g.FieldWidth(), g.FieldHeight());
}

}  // namespace

BoardView::BoardView(const BoardLeds& model, QWidget* parent, BoardGeometry geometry)
    : QWidget(parent), model_(model), geometry_(geometry) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  probeLampTimer_.setSingleShot(true);
  probeLampTimer_.setInterval(300);
  connect(&probeLampTimer_, &QTimer::timeout, this, [this] {
    probeLampOn_ = false;
    update();
  });
}

QSize BoardView::sizeHint() const { return QSize(geometry_.ViewWidth(), geometry_.ViewHeight()); }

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
  const BoardGeometry& g = geometry_;
  const double scale = g.pitch / static_cast<double>(kFullSizeBoard.pitch);

  // The case: a rounded dark-grey frame with a faint highlight along its top edge.
  const QRectF outer = QRectF(rect()).adjusted(1, 1, -1, -1);
  QLinearGradient caseShade(outer.topLeft(), outer.bottomLeft());
  caseShade.setColorAt(0, kBezelColor.lighter(135));
  caseShade.setColorAt(0.08, kBezelColor);
  caseShade.setColorAt(1, kBezelColor.darker(130));
  p.setPen(QPen(QColor(20, 20, 22), 2));
  p.setBrush(caseShade);
  p.drawRoundedRect(outer, 14 * scale, 14 * scale);

  // The LED field, sunk into the case.
  const QRect field = FieldRect(g);
  p.setPen(QPen(QColor(8, 8, 9), 2));
  p.setBrush(kField);
  p.drawRoundedRect(field, 6 * scale, 6 * scale);

  const bool powered = plugged_ && connections_ > 0;
  const QPointF highlight(2.5 * scale, 2.5 * scale);
  for (int x = 0; x < kDisplayColumns; ++x) {
    for (int y = 0; y < kDisplayRows; ++y) {
      const int frameColumn = kFirstDisplayColumn + x;
      const int frameRow = kDisplayRows - 1 - y;  // row 6 at the top
      const QPointF centre(field.left() + g.fieldMargin + x * g.pitch + g.pitch / 2.0,
                           field.top() + g.fieldMargin + y * g.pitch + g.pitch / 2.0);
      const bool lit = powered && model_.Lit(frameColumn, frameRow);
      if (lit) {
        QRadialGradient glow(centre, g.pitch * 0.75);
        QColor halo = kLitRed;
        halo.setAlpha(90);
        glow.setColorAt(0, halo);
        glow.setColorAt(1, QColor(229, 24, 53, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(centre, g.pitch * 0.75, g.pitch * 0.75);
        QRadialGradient body(centre - highlight, g.ledDiameter * 0.65);
        body.setColorAt(0, QColor(255, 150, 160));
        body.setColorAt(0.35, kLitRed);
        body.setColorAt(1, kLitRed.darker(125));
        p.setBrush(body);
      } else {
        QRadialGradient body(centre - highlight, g.ledDiameter * 0.65);
        body.setColorAt(0, kDarkLed.lighter(150));
        body.setColorAt(1, kDarkLed);
        p.setBrush(body);
      }
      p.setPen(QPen(QColor(0, 0, 0, 120), 1));
      p.drawEllipse(centre, g.ledDiameter / 2.0, g.ledDiameter / 2.0);
    }
  }
  PaintStatus(p, powered);
}

void BoardView::PaintStatus(QPainter& p, bool powered) {
  const BoardGeometry& g = geometry_;
  const QRect field = FieldRect(g);
  QFont small = font();
  small.setPointSizeF(9);
  p.setFont(small);

  auto lamp = [&](int x, int y, bool on, const QColor& colour) {
    p.setPen(QPen(QColor(0, 0, 0, 150), 1));
    p.setBrush(on ? colour : colour.darker(400));
    p.drawEllipse(QPointF(x, y), 5, 5);
  };
  const int brightness = model_.LastBrightness();
  const QString brightnessText =
      brightness < 0 ? QStringLiteral("brightness --")
                     : QStringLiteral("brightness 0x%1").arg(brightness, 2, 16, QLatin1Char('0'));
  const QString probeText = probeIntervalMs_ < 0
                                ? QStringLiteral("probe")
                                : QStringLiteral("probe %1 ms").arg(probeIntervalMs_);
  const QString framesText = QStringLiteral("frames %1").arg(model_.FrameCount());

  if (!g.compact) {
    // One line on the case below the field: plug state, brightness byte, probe lamp, counts.
    const int statusTop = field.bottom() + 10;
    const int lampY = statusTop + g.statusHeight / 2 - 4;
    int x = field.left() + 6;
    lamp(x, lampY, powered, kPowerGreen);
    p.setPen(kStatusText);
    const QString plugText = !plugged_           ? QStringLiteral("unplugged")
                             : connections_ == 0 ? QStringLiteral("plugged in, no host")
                                                 : QStringLiteral("plugged in, host connected");
    p.drawText(QPoint(x + 12, lampY + 4), plugText);

    x = field.left() + 200;
    p.drawText(QPoint(x, lampY + 4), brightnessText);

    x = field.left() + 320;
    lamp(x, lampY, probeLampOn_, kProbeAmber);
    p.setPen(kStatusText);
    p.drawText(QPoint(x + 12, lampY + 4), probeText);

    p.drawText(QRect(field.left(), lampY - 6, field.width() - 6, 14),
               Qt::AlignRight | Qt::AlignVCenter, framesText);
    return;
  }

  // Two short lines, for a board drawn narrow: plug state and frames, then brightness and the
  // probe lamp, each pair at the two ends of the field's width.
  const int left = field.left() + 6;
  const int right = field.right() - 6;
  const int firstY = field.bottom() + 16;
  const int secondY = firstY + 18;
  const QFontMetrics metrics(small);
  lamp(left, firstY, powered, kPowerGreen);
  p.setPen(kStatusText);
  const QString plugText = !plugged_           ? QStringLiteral("unplugged")
                           : connections_ == 0 ? QStringLiteral("no host")
                                               : QStringLiteral("host connected");
  p.drawText(QPoint(left + 12, firstY + 4), plugText);
  p.drawText(QPoint(right - metrics.horizontalAdvance(framesText), firstY + 4), framesText);
  p.drawText(QPoint(left - 5, secondY + 4), brightnessText);
  const int probeLeft = right - metrics.horizontalAdvance(probeText);
  p.drawText(QPoint(probeLeft, secondY + 4), probeText);
  lamp(probeLeft - 12, secondY, probeLampOn_, kProbeAmber);
}

struct BoardWindow::Board {
  int index = 0;
  BoardServer* server = nullptr;
  BoardLeds model;
  BoardView* view = nullptr;
  QPushButton* plugButton = nullptr;
  QLabel* pathLabel = nullptr;
  QElapsedTimer sinceProbe;
};

BoardWindow::BoardWindow(BoardServer& server, QWidget* parent)
    : BoardWindow(std::vector<BoardServer*>{&server}, parent) {}

BoardWindow::~BoardWindow() = default;

BoardWindow::BoardWindow(const std::vector<BoardServer*>& servers, QWidget* parent)
    : QWidget(parent) {
  const int count = static_cast<int>(servers.size());
  const bool several = count > 1;
  setWindowTitle(several ? QStringLiteral("Vellumor virtual board (%1 boards)").arg(count)
                         : QStringLiteral("Vellumor virtual board"));
  QPalette dark = palette();
  dark.setColor(QPalette::Window, QColor(30, 30, 33));
  dark.setColor(QPalette::WindowText, kStatusText);
  dark.setColor(QPalette::Button, QColor(52, 52, 58));
  dark.setColor(QPalette::ButtonText, QColor(220, 220, 226));
  dark.setColor(QPalette::Text, kStatusText);
  setPalette(dark);
  setAutoFillBackground(true);

  const BoardGeometry geometry = GeometryFor(count);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kWindowMargin, kWindowMargin, kWindowMargin, kWindowMargin);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // Several boards stand in a row; the window's layout owns it from the start.
  QHBoxLayout* row = nullptr;
  if (several) {
    row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kBoardGap);
    layout->addLayout(row);
  }
  for (int i = 0; i < count; ++i) {
    auto board = std::make_unique<Board>();
    board->index = i;
    board->server = servers[static_cast<size_t>(i)];
    board->view = new BoardView(board->model, this, geometry);
    board->plugButton = new QPushButton(this);
    board->plugButton->setFocusPolicy(Qt::NoFocus);
    board->pathLabel = new QLabel(this);
    board->pathLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* controls = new QHBoxLayout;
    controls->addWidget(board->plugButton);
    controls->addSpacing(8);
    controls->addWidget(board->pathLabel, 1);
    if (!several) {
      // One board: the face, and below it the button beside the socket's path.
      layout->addWidget(board->view);
      layout->addLayout(controls);
    } else {
      // Each board a column as wide as its face, the button below it beside the socket's name.
      auto* column = new QWidget(this);
      column->setFixedWidth(geometry.ViewWidth());
      auto* stack = new QVBoxLayout(column);
      stack->setContentsMargins(0, 0, 0, 0);
      board->view->setParent(column);
      stack->addWidget(board->view);
      stack->addLayout(controls);
      row->addWidget(column);
      auto* key = new QShortcut(QKeySequence(Qt::Key_1 + i), this);
      connect(key, &QShortcut::activated, this, [this, i] { TogglePlug(i); });
    }
    Board* raw = board.get();
    connect(board->plugButton, &QPushButton::clicked, this, [this, i] { TogglePlug(i); });
    connect(board->server, &BoardServer::reportReceived, this,
            [this, i](const std::vector<uint8_t>& report) { TakeReport(i, report); });
    connect(board->server, &BoardServer::connectionsChanged, this,
            [this, raw](int) { ShowPlugState(*raw); });
    connect(board->server, &BoardServer::pluggedChanged, this,
            [this, raw](bool) { ShowPlugState(*raw); });
    boards_.push_back(std::move(board));
  }
  auto* key = new QShortcut(QKeySequence(Qt::Key_U), this);
  if (several) {
    // The folder the program is pointed at, once for every board when they share it.
    bool oneFolder = true;
    for (BoardServer* server : servers)
      oneFolder = oneFolder && server->Folder() == servers[0]->Folder();
    const QString keys =
        QStringLiteral("keys 1 to %1 unplug a board and plug it in again, U all of them")
            .arg(count);
    auto* note = new QLabel(
        oneFolder ? QStringLiteral("VELLUMOR_HID_SOCKETS=%1    %2").arg(servers[0]->Folder(), keys)
                  : keys,
        this);
    note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(note);
    connect(key, &QShortcut::activated, this, &BoardWindow::TogglePlugAll);
  } else {
    connect(key, &QShortcut::activated, this, [this] { TogglePlug(0); });
  }
  for (auto& board : boards_) ShowPlugState(*board);
}

const BoardLeds& BoardWindow::Model(int board) const {
  return boards_.at(static_cast<size_t>(board))->model;
}

BoardView* BoardWindow::View(int board) const {
  return boards_.at(static_cast<size_t>(board))->view;
}

void BoardWindow::TakeReport(int index, const std::vector<uint8_t>& report) {
  Board& board = *boards_.at(static_cast<size_t>(index));
  const ReportKind kind = board.model.Apply(report.data(), report.size());
  if (kind == ReportKind::Probe) {
    const qint64 interval = board.sinceProbe.isValid() ? board.sinceProbe.restart() : -1;
    if (!board.sinceProbe.isValid()) board.sinceProbe.start();
    board.view->NoteProbe(interval);
  } else if (kind == ReportKind::Rows && report[2] == 6) {
    board.view->update();  // the last row pair of a frame
  }
}

void BoardWindow::TogglePlug(int index) {
  Board& board = *boards_.at(static_cast<size_t>(index));
  if (board.server->IsPlugged()) {
    board.server->Unplug();
    board.model.Clear();
  } else {
    QString error;
    if (!board.server->Plug(&error)) {
      board.pathLabel->setText(error);
      board.pathLabel->setToolTip(error);
    }
  }
  ShowPlugState(board);
}

void BoardWindow::TogglePlugAll() {
  const bool anyPlugged = std::any_of(boards_.begin(), boards_.end(),
                                      [](const auto& board) { return board->server->IsPlugged(); });
  for (auto& board : boards_) {
    if (board->server->IsPlugged() == anyPlugged) TogglePlug(board->index);
  }
}

void BoardWindow::ShowPlugState(Board& board) {
  const bool plugged = board.server->IsPlugged();
  const bool several = boards_.size() > 1;
  const QString action = plugged ? QStringLiteral("Unplug") : QStringLiteral("Plug in");
  board.plugButton->setText(QStringLiteral("%1 (%2)").arg(
      action, several ? QString::number(board.index + 1) : QStringLiteral("U")));
  if (plugged) {
    const QString path = board.server->SocketPath();
    board.pathLabel->setText(several ? QFileInfo(path).fileName() : path);
    board.pathLabel->setToolTip(several ? path : QString());
  }
  board.view->SetPlugged(plugged, board.server->ConnectionCount());
  if (!plugged) board.sinceProbe.invalidate();
}

}  // namespace vellumor::board
