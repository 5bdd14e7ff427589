// MainWindow: the skinned main window with its tray icon, timers, menus and dialogs.
//
// Create runs the creation sequence: the board is opened, the tray icon added with the state
// that Open found, the LED font loaded into the player, the connection monitor's timer (100 ms)
// started, the hidden preview window created and the skinned controls created; the window is
// then centred and shown unless the program started minimized. In the program itself
// (SetControlsAfterFirstPaint) a window shown at once creates the skinned controls right after
// its first paint instead: their first text field has Qt build its font database,
// milliseconds that would otherwise hold back the whole window. Destroy runs the destruction
// sequence once (the window's close, the tray's "Exit", the skinned exit button): preview
// window, the monitor's timer, icons, the skinned controls (which ask whether to save), the tray
// icon, and finally the event loop is asked to end with code 0. Neither the player nor an apply run
// is stopped here; their owners stop them when the program ends.
//
// A minimize hides the window when the desktop has a notification area, so only the tray icon
// is left; a double click there shows it again. Without a notification area (decided at each
// minimize) the window minimizes normally and offers the tray menu on a right click, so the
// program never becomes unreachable. GUI thread only.
#pragma once

#include <QBasicTimer>
#include <QIcon>
#include <QSystemTrayIcon>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/ConnectionMonitor.h"
#include "ui/Editor.h"
#include "ui/EditorHost.h"
#include "ui/SkinWindow.h"

class QAction;
class QMenu;

namespace vellumor {

class ApplyWorker;
class Autostart;
class ControlService;
class HidDevice;
class MessageStore;
class Player;
class PreviewPanel;
class ProgramCore;
class PreviewWindow;
class UserPrompt;
class VoiceOutput;

// Command ids of the tray menu and the accelerators.
constexpr int kCommandAbout = 104;
constexpr int kCommandExit = 105;
constexpr int kCommandTogglePreview = 134;
constexpr int kCommandSetting = 32771;
constexpr int kCommandHelp = 32776;

// What the main window works with; every reference outlives the window.
struct ShellContext {
  std::string programFolder;   // native
  std::string executablePath;  // native, for the autostart entry
  HidDevice& device;
  PreviewPanel& preview;
  Player& player;
  MessageStore& store;
  ApplyWorker& worker;  // "save, then play"
  VoiceOutput& voice;
  Autostart& autostart;
  UserPrompt* prompt;  // the save question at closing; may be null
  // The editor's control tables are installed at creation (tests may put their own into the
  // window's editor instead).
  bool installEditorControls = true;
  // How long a monitor tick waits for the board's answer (tests stepping ticks give more).
  std::chrono::milliseconds monitorProbeWait = ConnectionMonitor::kProbeWait;
  // With the program's core, Create loads its fonts and starts its ways in (the control socket
  // and MQTT) with this window as their shell; without one, the fonts come from the program
  // folder and there are no ways in.
  ProgramCore* core = nullptr;
};

class MainWindow final : public SkinWindow, public EditorHost {
  Q_OBJECT

 public:
  static constexpr int kMonitorInterval = 100;      // ms, the connection monitor's tick
  static constexpr int kControlsAtTheLatest = 250;  // ms after Create, when no paint came
  static constexpr int kDragInterval = 1;           // ms, a window drag's step

  explicit MainWindow(ShellContext context);
  ~MainWindow() override;  // Destroy, if it has not run

  // The creation sequence, then shown (showOnStart) or left hidden. True when the window exists.
  bool Create(bool showOnStart);
  // The destruction sequence, once.
  void Destroy();
  bool Destroyed() const { return destroyed_; }

  // The menu and accelerator commands (kCommand...); other ids do nothing.
  void Command(int id);

  // One tick of the connection monitor (its timer calls it; tests may call it directly).
  void MonitorTick();
  const ConnectionMonitor& Monitor() const { return monitor_; }

  // The monitor's Player::Stop runs on a thread of its own: it joins the player thread and pauses
  // 100 ms, and the GUI thread, which may have a message of an apply run to show meanwhile, never
  // waits for another thread. An apply the monitor asks for while the stop is still going is made
  // once it has finished, so the order of the two stays as the monitor gave it.
  bool StopInProgress() const { return stopping_; }

  // Whether the desktop has a notification area now (QSystemTrayIcon's answer unless replaced).
  void SetTrayAvailability(std::function<bool()> available);
  bool TrayAvailable() const;

  // What ends the event loop at the end of Destroy (QCoreApplication::exit unless replaced:
  // tests keep their loop).
  void SetQuitHandler(std::function<void(int exitCode)> quit);

  // Before Create: a window shown at once creates the skinned controls after its first paint
  // has been handed to the screen (at the latest kControlsAtTheLatest after Create), not
  // during Create. A Destroy before then still creates them first, so they see their whole
  // life (and the save question is asked).
  void SetControlsAfterFirstPaint(bool afterFirstPaint) {
    controlsAfterFirstPaint_ = afterFirstPaint;
  }

  // The control service, once Create has started it (null without the program's core).
  ControlService* Control() const;

  QSystemTrayIcon* Tray() const { return tray_.get(); }
  QMenu* TrayMenu() const { return menu_.get(); }
  bool TrayShowsPresent() const { return trayPresent_ == 1; }
  bool TrayShowsAccessDenied() const { return accessDeniedShown_; }
  PreviewWindow* Preview() const { return previewWindow_.get(); }
  bool Dragging() const { return dragTimer_.isActive(); }

  // The tray icon's callback: a double click shows the window. Notification areas that speak
  // the StatusNotifierItem protocol (most desktops today) report a single activation and never
  // a double click; there the activation shows the window, or it could never come back.
  void TrayActivated(QSystemTrayIcon::ActivationReason reason);
  void SetTrayReportsNoDoubleClick(bool noDoubleClick) { trayNoDoubleClick_ = noDoubleClick; }
  // What the window does on a minimize (system or skinned button).
  void Minimize();

  // The skinned controls' requests (EditorHost).
  MessageStore& Store() override;
  UserPrompt* Prompt() override;
  void MinimizeWindow() override { Minimize(); }
  void CloseWindow() override { close(); }
  // While the title bar is held down (windowDragging 1) the window follows the cursor: the
  // window system moves it (QWindow::startSystemMove, on X11 and Wayland alike), and only where
  // it refuses (no window manager, or one without the move request) the drag timer moves it
  // every millisecond by the cursor's movement since dragOrigin.
  void StartWindowDrag(QPoint screenPos) override;
  void StopWindowDrag() override;
  void Send() override;
  bool WindowDragging() const { return windowDragging_ == 1; }
  // What asks the window system to move the window; true when it took over (startSystemMove
  // unless replaced: tests).
  void SetSystemMove(std::function<bool()> systemMove) { systemMove_ = std::move(systemMove); }
  QPoint DragOrigin() const { return dragOrigin_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  // The menu key (or Shift+F10) opens the tray menu at the window: the keyboard's way to
  // Setting, Help, About and Exit, with or without a notification area.
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void StartControl();
  void ShowTrayState(bool present);
  // A board with the right IDs that the user may not open: the tray tip names the udev rule,
  // and a notification says so where the tray shows them; once, not on every tick.
  void ShowAccessDenied(bool denied);
  void ShowMenuAt(const QPoint& globalPosition);
  void DragStep();
  void StopPlayback();
  void ApplyMessages();
  void StopFinished();
  void CreatePendingControls();  // the skinned controls' creation, once, unless destroyed

  // Shown by the SkinWindow base, which is built before it and only keeps the reference then;
  // Destroy has dispatched SkinMessage::DESTROY before the editor goes.
  Editor editor_;
  ShellContext context_;
  ConnectionMonitor monitor_;
  std::function<bool()> trayAvailable_;
  std::function<void(int)> quit_;
  std::function<bool()> systemMove_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<PreviewWindow> previewWindow_;
  QIcon presentIcon_;
  QIcon absentIcon_;
  int trayPresent_ = -1;
  bool accessDeniedShown_ = false;
  bool trayNoDoubleClick_ = false;  // the state the tray shows: 1, 0, or -1 before the first
  QBasicTimer dragTimer_;
  bool created_ = false;
  bool destroyed_ = false;
  bool sendClicked_ = false;  // the window's Send was clicked and its save not yet told
  bool firstPaintDone_ = false;
  bool controlsAfterFirstPaint_ = false;
  bool controlsPending_ = false;  // created after the first paint, which has not come yet
  bool completePaintNoted_ = false;
  int32_t windowDragging_ = 0;   // 1 while the title bar is held down
  QPoint dragOrigin_;            // the cursor's screen position at the last drag step
  std::thread stopper_;          // the monitor's Player::Stop in progress
  bool stopping_ = false;        // GUI thread: stopper_ has not reported back yet
  bool applyAfterStop_ = false;  // GUI thread: an apply waits for the stop
};

}  // namespace vellumor
