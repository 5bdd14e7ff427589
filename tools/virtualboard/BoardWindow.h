// BoardWindow: the virtual board on screen.
//
// Draws the 21 x 7 LEDs as the physical board shows them (the model has already turned the
// device pixel order back), with the last brightness byte, the probe reports the program sends
// to find the board, and whether the board is plugged in. The button, or the U key, unplugs
// the board and plugs it in again.
//
// Several boards (each its own BoardServer) stand side by side in one window, the first
// leftmost, drawn smaller (BoardGeometry.h), each with its own status and button: the digit
// keys 1, 2, ... unplug one board and plug it in again, U every board.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "BoardGeometry.h"
#include "BoardLeds.h"

class QLabel;
class QPainter;
class QPushButton;

namespace vellumor::board {

class BoardServer;

// The LED face of the board: a dark panel with round LEDs and a status line.
class BoardView : public QWidget {
  Q_OBJECT

 public:
  explicit BoardView(const BoardLeds& model, QWidget* parent = nullptr,
                     BoardGeometry geometry = kFullSizeBoard);

  const BoardGeometry& Geometry() const { return geometry_; }

  QSize sizeHint() const override;
  void SetPlugged(bool plugged, int connections);
  // Called for every probe; `intervalMs` is the time since the previous one, -1 for the first.
  void NoteProbe(qint64 intervalMs);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void PaintStatus(QPainter& p, bool powered);

  const BoardLeds& model_;
  const BoardGeometry geometry_;
  bool plugged_ = false;
  int connections_ = 0;
  qint64 probeIntervalMs_ = -1;
  bool probeLampOn_ = false;
  QTimer probeLampTimer_;
};

class BoardWindow : public QWidget {
  Q_OBJECT

 public:
  // One board, at its full size.
  explicit BoardWindow(BoardServer& server, QWidget* parent = nullptr);
  // One to kMaxBoards boards side by side, the first leftmost.
  explicit BoardWindow(const std::vector<BoardServer*>& servers, QWidget* parent = nullptr);
  ~BoardWindow() override;

  int BoardCount() const { return static_cast<int>(boards_.size()); }
  const BoardLeds& Model(int board = 0) const;
  BoardView* View(int board = 0) const;

  // Applies one report as if it had arrived on that board's socket.
  void TakeReport(const std::vector<uint8_t>& report) { TakeReport(0, report); }
  void TakeReport(int board, const std::vector<uint8_t>& report);

 public slots:
  // Unplugs the board, or plugs it in again (with several boards: the first).
  void TogglePlug() { TogglePlug(0); }
  void TogglePlug(int board);
  // Unplugs every board when any is plugged in, else plugs them all in.
  void TogglePlugAll();

 private:
  struct Board;
  void ShowPlugState(Board& board);

  std::vector<std::unique_ptr<Board>> boards_;
};

}  // namespace vellumor::board
