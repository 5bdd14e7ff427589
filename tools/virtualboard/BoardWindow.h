// BoardWindow: the virtual board on screen.
//
// Draws the 21 x 7 LEDs as the physical board shows them (the model has already turned the
// device pixel order back), with the last brightness byte, the probe reports the program sends
// to find the board, and whether the board is plugged in. The button, or the U key, unplugs
// the board and plugs it in again.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "BoardLeds.h"

class QLabel;
class QPushButton;

namespace vellumor::board {

class BoardServer;

// The LED face of the board: a dark panel with round LEDs and a status line.
class BoardView : public QWidget {
  Q_OBJECT

 public:
  explicit BoardView(const BoardLeds& model, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  void SetPlugged(bool plugged, int connections);
  // Called for every probe; `intervalMs` is the time since the previous one, -1 for the first.
  void NoteProbe(qint64 intervalMs);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const BoardLeds& model_;
  bool plugged_ = false;
  int connections_ = 0;
  qint64 probeIntervalMs_ = -1;
  bool probeLampOn_ = false;
  QTimer probeLampTimer_;
};

class BoardWindow : public QWidget {
  Q_OBJECT

 public:
  explicit BoardWindow(BoardServer& server, QWidget* parent = nullptr);

  const BoardLeds& Model() const { return model_; }
  BoardView* View() const { return view_; }

  // Applies one report as if it had arrived on the socket.
  void TakeReport(const std::vector<uint8_t>& report);

 public slots:
  void TogglePlug();

 private:
  void ShowPlugState();

  BoardServer& server_;
  BoardLeds model_;
  BoardView* view_ = nullptr;
  QPushButton* plugButton_ = nullptr;
  QLabel* pathLabel_ = nullptr;
  QElapsedTimer sinceProbe_;
};

}  // namespace vellumor::board
