#include "app/MainWindow.h"

#include <time.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMetaObject>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QTimerEvent>
#include <QWindow>

#if VELLUMOR_HAVE_QT_DBUS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#endif

#include <cstdio>
#include <cstdlib>

#include "app/AboutDialog.h"
#include "app/SettingDialog.h"
#include "app/ShellAccessible.h"
#include "app/SkinImages.h"
#include "core/ApplyWorker.h"
#include "core/ControlService.h"
#include "core/ProgramCore.h"
#include "device/HidDevice.h"
#include "http/LazyHttpService.h"
#include "platform/CodePage.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/WebAddress.h"
#include "playback/Player.h"
#include "preview/PreviewPanel.h"
#include "preview/PreviewWindow.h"
#include "store/MessageStore.h"
#include "ui/SkinAccessible.h"

namespace vellumor {
namespace {

constexpr const char* kTipPresent = "LED Message Board connected";
constexpr const char* kTipAbsent = "LED Message Board disconnected";
constexpr const char* kTipDenied =
    "LED Message Board found but not accessible: install the udev rule packaging/70-vellumor.rules "
    "as the README says, then plug the board in again";

// Qt shows the tray icon through a StatusNotifierItem when a watcher is on the session bus, and
// such hosts report activations only, no double clicks.
bool TrayHostReportsNoDoubleClick() {
#if VELLUMOR_HAVE_QT_DBUS
  const QDBusConnection bus = QDBusConnection::sessionBus();
  return bus.isConnected() && bus.interface() != nullptr &&
         bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher"));
#else
  return false;
#endif
}

// VELLUMOR_FIRST_PAINT_FILE: the start-up benchmark reads the monotonic time of the first
// completed paint of the main window from this file, and from its second line that of the
// first paint with the skinned controls created (the same paint unless they came after it).
void NoteFirstPaint(bool withControls = false) {
  const char* path = std::getenv("VELLUMOR_FIRST_PAINT_FILE");
  if (path == nullptr || path[0] == '\0') return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (FILE* file = std::fopen(path, withControls ? "a" : "w")) {
    std::fprintf(file, "%lld.%09ld\n", static_cast<long long>(now.tv_sec), now.tv_nsec);
    std::fclose(file);
  }
}

}  // namespace

MainWindow::MainWindow(ShellContext context)
    : SkinWindow(editor_),
      context_(std::move(context)),
      monitor_(
          context_.device,
          ConnectionMonitor::Actions{
              [this](bool present) { ShowTrayState(present); }, [this] { ApplyMessages(); },
              [this] { StopPlayback(); }, [this](bool denied) { ShowAccessDenied(denied); },
              [this](bool present) { return context_.core && context_.core->WantsTick(present); },
              [this] { context_.player.RefreshHeld(); }},
          context_.monitorProbeWait),
      trayAvailable_([] { return QSystemTrayIcon::isSystemTrayAvailable(); }),
      quit_([](int code) { QCoreApplication::exit(code); }) {
  setObjectName(QStringLiteral("VELLUMOR"));
  setWindowTitle(QStringLiteral("Vellumor"));
  // A held notification's frame goes out again with the monitor's probe.
  context_.player.RefreshHeldOnTicks(true);
}

MainWindow::~MainWindow() {
  if (created_ && !destroyed_) Destroy();
  // The ways in call back into this window: they go with it.
  if (context_.core) context_.core->StopWaysIn();
  http_.reset();
  if (context_.core) context_.core->ReleaseControl();
  // By now the prompts are answered (the GUI has shut them down), so the stop can finish.
  if (stopper_.joinable()) stopper_.join();
}

bool MainWindow::Create(bool showOnStart) {
  if (created_) return true;
  created_ = true;

  QIcon windowIcon;
  for (const char* name : {"led message icon normal.bmp", "led message icon small.bmp"}) {
    const QIcon icon = SkinIcon(name);
    for (const QSize& size : icon.availableSizes()) windowIcon.addPixmap(icon.pixmap(size));
  }
  setWindowIcon(windowIcon);
  QApplication::setWindowIcon(windowIcon);  // the dialogs and boxes too
  presentIcon_ = SkinIcon("led message icon small.bmp");
  absentIcon_ = SkinIcon("led message icon small dark.bmp");

  // On the monitor's worker: a board that does not answer must not hold the window back.
  const bool opened = monitor_.Open();

  menu_ = std::make_unique<QMenu>();
  const struct {
    const char* text;
    int id;
  } items[] = {{"Setting", kCommandSetting}, {nullptr, 0}, {"Help", kCommandHelp},
               {"About", kCommandAbout},     {nullptr, 0}, {"Exit", kCommandExit}};
  for (const auto& item : items) {
    if (item.text == nullptr) {
      menu_->addSeparator();
      continue;
    }
    QAction* action = menu_->addAction(QString::fromLatin1(item.text));
    action->setData(item.id);
    const int id = item.id;
    // Queued: the menu closes before a dialog opens or the window goes.
    connect(
        action, &QAction::triggered, this, [this, id] { Command(id); }, Qt::QueuedConnection);
  }
  trayNoDoubleClick_ = TrayHostReportsNoDoubleClick();
  tray_ = std::make_unique<QSystemTrayIcon>();
  tray_->setContextMenu(menu_.get());
  connect(tray_.get(), &QSystemTrayIcon::activated, this, &MainWindow::TrayActivated);
  ShowTrayState(opened);
  tray_->show();

  if (context_.core) {
    context_.core->LoadFonts();
    StartControl();
  } else {
    context_.player.Font().Load(JoinPath(context_.programFolder, "VellumorFont.txt"));
    context_.player.Font().LoadUnicodeWhenNeeded(
        JoinPath(context_.programFolder, "VellumorUnicodeFont.txt"));
  }
  // The worker keeps the tick's time and hands this thread only the ticks it has work in.
  monitor_.StartTicking(std::chrono::milliseconds(kMonitorInterval),
                        [this](std::function<void()> tick) {
                          QMetaObject::invokeMethod(
                              this,
                              [this, tick = std::move(tick)] {
                                if (!destroyed_) tick();
                              },
                              Qt::QueuedConnection);
                        });

  previewWindow_ = std::make_unique<PreviewWindow>(context_.preview);
  InstallShellAccessibility(*tray_, *menu_, *previewWindow_);

  // The accelerators are the main window's own: typed into one of its line edits they do
  // nothing (and Ctrl+Z there stays the edit's undo, which takes the key first).
  const auto accelerator = [this](const char* keys, int command) {
    auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(keys)), this);
    connect(shortcut, &QShortcut::activated, this, [this, command] {
      const QWidget* focus = QApplication::focusWidget();
      if (focus != nullptr && focus != this && isAncestorOf(focus)) return;
      Command(command);
    });
  };
  accelerator("Alt+/", kCommandAbout);
  accelerator("Alt+?", kCommandAbout);
  accelerator("Ctrl+Z", kCommandTogglePreview);

  if (context_.installEditorControls) editor_.Install(*this);
  if (showOnStart && controlsAfterFirstPaint_) {
    controlsPending_ = true;
    QTimer::singleShot(kControlsAtTheLatest, this, [this] { CreatePendingControls(); });
  } else {
    DispatchCreate();
  }

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
  }
  if (showOnStart) {
    showNormal();
  } else if (!TrayAvailable()) {
    showMinimized();  // no tray icon to come back through
  }
  return true;
}

void MainWindow::Destroy() {
  if (!created_ || destroyed_) return;
  destroyed_ = true;
  if (context_.core) context_.core->StopWaysIn();
  previewWindow_.reset();
  monitor_.StopTicking();
  dragTimer_.stop();
  windowDragging_ = 0;
  setWindowIcon(QIcon());
  QApplication::setWindowIcon(QIcon());
  CreatePendingControls();
  DispatchDestroy();
  if (context_.installEditorControls && editor_.InstalledHost() == this) editor_.Uninstall();
  UninstallShellAccessibility();
  if (tray_) tray_->hide();
  tray_.reset();
  hide();
  if (quit_) quit_(0);
}

void MainWindow::Command(int id) {
  if (destroyed_) return;
  switch (id) {
    case kCommandAbout: {
      if (QApplication::activeModalWidget() != nullptr) return;  // one dialog at a time
      AboutDialog dialog(this, context_.programFolder, editor_.aboutPressed);
      dialog.exec();
      break;
    }
    case kCommandExit:
      close();
      break;
    case kCommandTogglePreview:
      context_.preview.TogglePreview();
      break;
    case kCommandSetting: {
      if (QApplication::activeModalWidget() != nullptr) return;
      SettingDialog dialog(this, context_.autostart, context_.player, context_.executablePath);
      dialog.exec();
      break;
    }
    case kCommandHelp: {
      IniFile ini;
      ini.Load(JoinPath(context_.programFolder, "LED.ini"));
      OpenWebAddress(ini.Get("LocalInformation", "HelpWebsite"));
      break;
    }
    default:
      break;
  }
}

void MainWindow::MonitorTick() {
  if (!destroyed_) monitor_.Tick();
}

void MainWindow::StopPlayback() {
  applyAfterStop_ = false;
  if (stopping_) return;
  if (stopper_.joinable()) stopper_.join();
  stopping_ = true;
  stopper_ = std::thread([this] {
    context_.player.Stop();
    QMetaObject::invokeMethod(
        this, [this] { StopFinished(); }, Qt::QueuedConnection);
  });
}

void MainWindow::ApplyMessages() {
  if (stopping_) {
    applyAfterStop_ = true;
    return;
  }
  context_.worker.Apply();
}

void MainWindow::Send() {
  sendClicked_ = true;
  context_.worker.Apply();
}

void MainWindow::StopFinished() {
  if (stopper_.joinable()) stopper_.join();
  stopping_ = false;
  if (applyAfterStop_ && !destroyed_) {
    applyAfterStop_ = false;
    context_.worker.Apply();
  }
}

void MainWindow::CreatePendingControls() {
  if (!controlsPending_) return;
  controlsPending_ = false;
  DispatchCreate();
  if (!destroyed_) update();  // the text fields show at their rows' next paint
}

void MainWindow::StartControl() {
  ControlShell shell;
  shell.post = [this](std::function<void()> work) {
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
  };
  shell.storeChanged = [this] { update(); };
  shell.show = [this] {
    if (destroyed_) return;
    showNormal();
    raise();
    activateWindow();
  };
  shell.apply = [this] { ApplyMessages(); };
  shell.stop = [this] { StopPlayback(); };
  // What the window's Send ends with, for a screen reader; a save that fails says why in its
  // own box. The saves of the start and of the other ways in are not the window's to tell.
  shell.saved = [this](bool ok, int messages, const std::string& why) {
    if (!sendClicked_ || destroyed_ || !isVisible()) return;
    sendClicked_ = false;
    if (!ok) {
      AnnounceSkinResult(
          *this, QStringLiteral("Not saved: %1").arg(QString::fromStdString(Utf8FromCp1252(why))));
      return;
    }
    AnnounceSkinResult(
        *this, messages == 1 ? QStringLiteral("Saved: the board shows 1 message")
                             : QStringLiteral("Saved: the board shows %1 messages").arg(messages));
  };
  ControlService& control = context_.core->AttachControl(std::move(shell), nullptr);
  // HTTP, when vellumor.conf enables it (off by default in the window program).
  HttpModuleOptions httpOptions;
  httpOptions.port = &control.Port();
  httpOptions.webFolder = HttpWebFolder(ProgramFolder());
  httpOptions.programFolder = context_.programFolder;
  http_ = std::make_unique<LazyHttpService>(httpOptions, nullptr,
                                            HttpModuleCandidates(ProgramFolder()));
  LazyHttpService& http = *http_;
  context_.core->Attach({"HTTP server",
                         [&http](std::string&) {
                           http.Start();  // it reads its configuration on a thread of its own
                           return true;
                         },
                         [&http] { http.Stop(); }});
  context_.core->StartWaysIn([](const std::string& name, const std::string& error) {
    std::fprintf(stderr, "Vellumor: no %s: %s\n", name.c_str(), error.c_str());
  });
}

ControlService* MainWindow::Control() const {
  return context_.core ? context_.core->Control() : nullptr;
}

void MainWindow::ShowTrayState(bool present) {
  if (context_.core) context_.core->BoardState(present, monitor_.BoardStalled());
  // The tray is told on every tick; the icon and tip are only handed on when they change, which
  // shows the same and keeps the idle tick cheap.
  const int state = present ? 1 : 0;
  if (state == trayPresent_ || !tray_) return;
  trayPresent_ = state;
  tray_->setIcon(present ? presentIcon_ : absentIcon_);
  tray_->setToolTip(QString::fromLatin1(present              ? kTipPresent
                                        : accessDeniedShown_ ? kTipDenied
                                                             : kTipAbsent));
  NotifyTrayTipChanged();
}

void MainWindow::ShowAccessDenied(bool denied) {
  // Said once while it lasts, not on every tick; told again only after it was over.
  if (denied == accessDeniedShown_ || !tray_) return;
  accessDeniedShown_ = denied;
  trayPresent_ = -1;  // the next state shown sets the tip again
  if (!denied) return;
  tray_->setToolTip(QString::fromLatin1(kTipDenied));
  NotifyTrayTipChanged();
  if (QSystemTrayIcon::supportsMessages() && TrayAvailable()) {
    tray_->showMessage(QStringLiteral("LED Message Board"), QString::fromLatin1(kTipDenied),
                       QSystemTrayIcon::Warning);
  }
}

void MainWindow::SetTrayAvailability(std::function<bool()> available) {
  trayAvailable_ = std::move(available);
}

void MainWindow::SetQuitHandler(std::function<void(int)> quit) { quit_ = std::move(quit); }

bool MainWindow::TrayAvailable() const { return trayAvailable_ && trayAvailable_(); }

void MainWindow::TrayActivated(QSystemTrayIcon::ActivationReason reason) {
  const bool show = reason == QSystemTrayIcon::DoubleClick ||
                    (reason == QSystemTrayIcon::Trigger && trayNoDoubleClick_);
  if (!show || destroyed_) return;
  showNormal();
  raise();
  activateWindow();
}

void MainWindow::Minimize() {
  if (TrayAvailable()) {
    hide();
  } else if (!isMinimized()) {
    showMinimized();
  }
}

void MainWindow::ShowMenuAt(const QPoint& globalPosition) {
  if (menu_) menu_->popup(globalPosition);
}

void MainWindow::paintEvent(QPaintEvent* event) {
  SkinWindow::paintEvent(event);
  if (!firstPaintDone_) {
    firstPaintDone_ = true;
    NoteFirstPaint();
    // Queued: this paint reaches the screen first.
    if (controlsPending_) {
      QMetaObject::invokeMethod(
          this, [this] { CreatePendingControls(); }, Qt::QueuedConnection);
    }
  }
  if (!completePaintNoted_ && !controlsPending_) {
    completePaintNoted_ = true;
    NoteFirstPaint(true);
  }
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    // Without a notification area the window itself offers the tray menu.
    if (!TrayAvailable()) ShowMenuAt(event->globalPosition().toPoint());
    return;
  }
  SkinWindow::mousePressEvent(event);
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
  if (event->reason() != QContextMenuEvent::Keyboard) return;  // the mouse's stays as it is
  ShowMenuAt(mapToGlobal(QPoint(18, 35)));
}

void MainWindow::changeEvent(QEvent* event) {
  SkinWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && isMinimized() && TrayAvailable()) {
    // Hidden once the state change is over, so the window leaves the taskbar.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (isMinimized() && TrayAvailable()) hide();
        },
        Qt::QueuedConnection);
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  Destroy();
  event->accept();
}

bool MainWindow::event(QEvent* event) {
  // Losing the activation ends a drag's movement: another window has taken over. (Gaining it
  // does not: on X11 it arrives after the press that started the drag.)
  if (event->type() == QEvent::WindowDeactivate) dragTimer_.stop();
  return SkinWindow::event(event);
}

void MainWindow::timerEvent(QTimerEvent* event) {
  if (event->timerId() == dragTimer_.timerId()) {
    if (windowDragging_ == 0) dragTimer_.stop();
    DragStep();
  } else {
    SkinWindow::timerEvent(event);
  }
}

MessageStore& MainWindow::Store() { return context_.store; }

UserPrompt* MainWindow::Prompt() { return context_.prompt; }

void MainWindow::StartWindowDrag(QPoint screenPos) {
  if (destroyed_) return;
  windowDragging_ = 1;
  dragOrigin_ = screenPos;
  // The window system moves the window itself where it can (smoothly, and on Wayland, where a
  // window cannot be placed by position, as the only way); the cursor is polled only where it
  // refuses.
  const bool systemMoves =
      systemMove_ ? systemMove_() : windowHandle() != nullptr && windowHandle()->startSystemMove();
  if (systemMoves) return;
  dragTimer_.start(kDragInterval, Qt::PreciseTimer, this);
}

void MainWindow::StopWindowDrag() {
  windowDragging_ = 0;
  dragTimer_.stop();
}

void MainWindow::DragStep() {
  const QPoint cursor = QCursor::pos();
  const QPoint topLeft = frameGeometry().topLeft();
  move(topLeft + cursor - dragOrigin_);
  dragOrigin_ = cursor;
}

}  // namespace vellumor
