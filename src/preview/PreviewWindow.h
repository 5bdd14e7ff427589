// PreviewWindow: the "Test LED Instrument" window that draws the PreviewPanel's circles.
//
// Created hidden, 300 x 150 (a sign of several boards: as wide as LayoutPreview makes it, the
// window taking that size as it is shown and after the first frame of a wider sign), with a
// caption and no close box, no sizing by the user. TogglePreview on the
// panel shows and hides it. The panel's repaint request (made on the player thread after each
// frame) only posts one queued repaint to the GUI thread, and none while one is still pending,
// so a busy or hidden window never slows the player. The window is a top-level window of its
// own; it lives on the GUI thread and must be destroyed there, before the panel.
#pragma once

#include <QWidget>
#include <atomic>

namespace vellumor {

class PreviewPanel;

class PreviewWindow final : public QWidget {
  Q_OBJECT

 public:
  explicit PreviewWindow(PreviewPanel& panel);
  ~PreviewWindow() override;  // detaches from the panel: no request follows

  // Frames whose repaint reached the GUI thread (coalesced requests count once), for tests.
  int RepaintsHandled() const { return repaintsHandled_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FitSign();  // the window's size for the panel's sign
  PreviewPanel& panel_;
  std::atomic<bool> repaintPending_{false};
  int repaintsHandled_ = 0;
};

}  // namespace vellumor
