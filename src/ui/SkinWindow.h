// The main window's surface: a frameless 420 x 512 widget whose every pixel is the skin.
//
// It shows one Editor (Editor.h), which must outlive it, and registers itself as the editor's
// window. It turns Qt's events into the skinned interface's calls: paint events into PaintSkin (the
// whole back buffer is drawn, only the update rectangle reaches the screen), left-button presses
// and releases and every mouse move (tracking is on) into Editor::Dispatch with
// SkinMessage::LBUTTONDOWN, SkinMessage::LBUTTONUP and SkinMessage::MOUSEMOVE and lParam = x | y
// << 16. The window has no double clicks: Qt delivers the second press of a double click as a
// double-click event, which is handled as the press it is, so every press of quick repeated clicks
// counts. Right-button events are not dispatched. Repaints requested through Editor::Invalidate
// never erase: the widget paints opaquely.
//
// The keyboard: the window itself holds the focus from its creation (its accelerators act there)
// and takes it back on any click that does not land in a line edit; a line edit holds it only
// once it was clicked or reached with Tab. Tab, the activation keys and the focus mark are the
// window's SkinKeyboard (SkinKeyboard.h); after every dispatch and paint the window tells
// assistive technology what changed (SkinAccessible.h).
//
// Life: construct it, then call DispatchCreate once (the edit fields create their line edits);
// DispatchDestroy runs SkinMessage::DESTROY once (the background asks whether to save there).
// closeEvent calls DispatchDestroy and accepts; a main window built on this class that needs its
// own order of teardown overrides closeEvent and calls DispatchDestroy where it belongs. The
// destructor dispatches SkinMessage::DESTROY if that has not happened yet.
#pragma once

#include <QWidget>
#include <memory>

namespace vellumor {

class Editor;
class SkinKeyboard;

class SkinWindow : public QWidget {
 public:
  explicit SkinWindow(Editor& editor, QWidget* parent = nullptr);
  ~SkinWindow() override;

  void DispatchCreate();   // SkinMessage::CREATE, once
  void DispatchDestroy();  // SkinMessage::DESTROY, once; only after DispatchCreate

  Editor& GetEditor() const { return editor_; }
  SkinKeyboard& Keyboard() const { return *keyboard_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void DispatchMouse(int32_t message, QMouseEvent* event);

  Editor& editor_;
  std::unique_ptr<SkinKeyboard> keyboard_;
  bool created_ = false;
  bool destroyed_ = false;
};

}  // namespace vellumor
