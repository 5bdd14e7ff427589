// The main window in the offscreen platform: its creation and destruction, the tray icon and
// menu, the accelerators, minimizing with and without a notification area, and the drag.
#include <gtest/gtest.h>

#include <QAction>
#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "GuiTestSupport.h"
#include "app/MainWindow.h"
#include "core/ApplyWorker.h"
#include "device/HidDevice.h"
#include "device/SimulatedHidBackend.h"
#include "platform/Autostart.h"
#include "platform/Clock.h"
#include "platform/WebAddress.h"
#include "playback/Player.h"
#include "preview/PreviewPanel.h"
#include "preview/PreviewWindow.h"
#include "store/MessageStore.h"
#include "support/RecordSnapshot.h"
#include "support/RecordingUserPrompt.h"
#include "support/RecordingVoiceOutput.h"
#include "support/SimulatedBoard.h"
#include "ui/Editor.h"
#include "ui/Skin.h"
#include "ui/SkinControl.h"

namespace vellumor {
namespace {

// Each monitor tick stepped by a test waits for the board's answer however loaded the machine.
constexpr std::chrono::milliseconds kStepWait{10000};

// What the skinned interface saw, and what the window still had at the time.
std::vector<std::string> skinLog;
MainWindow* windowUnderTest = nullptr;
std::string paintNoteFile;  // when set, the creation notes whether the first paint had come

int RecordingHandler(Editor& /*editor*/, const SkinEventRecord& event, SkinControl& control) {
  if (event.message == SkinMessage::CREATE) {
    skinLog.push_back(paintNoteFile.empty()                    ? "create"
                      : std::filesystem::exists(paintNoteFile) ? "create after the first paint"
                                                               : "create before the first paint");
  }
  if (event.message == SkinMessage::DESTROY) {
    skinLog.push_back(std::string("destroy preview=") +
                      (windowUnderTest->Preview() != nullptr ? "yes" : "no") +
                      " tray=" + (windowUnderTest->Tray() != nullptr ? "yes" : "no"));
  }
  if (event.message == SkinMessage::LBUTTONDOWN) skinLog.push_back("press");
  return control.state;
}

SkinControl recorder[] = {
    {0, {}, 0, 0, 420, 512, 1, ControlKind::CUSTOM, 1, RecordingHandler, 0, nullptr},
};

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::TestApp();
    setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
    folder_.Write("LED.ini",
                  "[LocalInformation]\r\nHelpWebsite=https://www.example.com/help\r\n"
                  "AboutDialogTitle=About\r\n");
    folder_.Write("VellumorFont.txt", "");
    for (const char* name : {"led message icon normal.bmp", "led message icon small.bmp",
                             "led message icon small dark.bmp"}) {
      testing::WriteSkinBitmap(folder_, name, 16, 16, QColor(200, 0, 0));
    }
    SetSkinProgramFolder(folder_.Str());
    SetWebAddressOpener([this](const std::string& address) { opened_.push_back(address); });
    skinLog.clear();

    device_ = std::make_unique<HidDevice>(std::make_unique<SimulatedHidBackend>(board_.Folder()));
    player_ = std::make_unique<Player>(*device_, preview_, voice_, clock_, folder_.Str(),
                                       ReportTo(&prompt_));
    store_ = std::make_unique<MessageStore>(folder_.Str(), ReportTo(&prompt_));
    worker_ = std::make_unique<ApplyWorker>(*store_, player_.get());
    autostart_ = CreateAutostart();
  }

  void TearDown() override {
    window_.reset();
    windowUnderTest = nullptr;
    worker_.reset();
    store_.reset();
    player_.reset();
    SetWebAddressOpener({});
    SetSkinProgramFolder({});
    unsetenv("XDG_CONFIG_HOME");
  }

  MainWindow& Create(bool showOnStart = true, bool trayAvailable = true, bool editor = false) {
    window_ = std::make_unique<MainWindow>(
        ShellContext{folder_.Str(), "/opt/Vellumor/Vellumor", *device_, preview_, *player_, *store_,
                     *worker_, voice_, *autostart_, &prompt_, editor, kStepWait});
    windowUnderTest = window_.get();
    if (!editor) window_->GetEditor().groups = {{recorder, 1}};
    trayAvailable_ = trayAvailable;
    window_->SetTrayAvailability([this] { return trayAvailable_; });
    window_->SetQuitHandler([this](int code) { quitCodes_.push_back(code); });
    window_->SetControlsAfterFirstPaint(controlsAfterFirstPaint_);
    EXPECT_TRUE(window_->Create(showOnStart));
    QApplication::processEvents();
    return *window_;
  }

  QAction* MenuAction(int id) {
    for (QAction* action : window_->TrayMenu()->actions()) {
      if (!action->isSeparator() && action->data().toInt() == id) return action;
    }
    return nullptr;
  }

  // Runs `command`, answering the first modal dialog it opens by closing it; returns its title.
  QString TitleOfDialogOpenedBy(const std::function<void()>& command) {
    QString title;
    QTimer watcher;
    watcher.setInterval(5);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        title = modal->windowTitle();
        modal->close();
        watcher.stop();
      }
    });
    watcher.start();
    command();
    for (int i = 0; i < 100 && title.isEmpty(); ++i) QTest::qWait(5);
    return title;
  }

  testing::TempProgramFolder folder_;
  testing::SimulatedBoard board_;
  testing::RecordingUserPrompt prompt_;
  testing::RecordingVoiceOutput voice_;
  SteadyClock clock_;
  PreviewPanel preview_;
  std::unique_ptr<HidDevice> device_;
  std::unique_ptr<Player> player_;
  std::unique_ptr<MessageStore> store_;
  std::unique_ptr<ApplyWorker> worker_;
  std::unique_ptr<Autostart> autostart_;
  std::unique_ptr<MainWindow> window_;
  std::vector<std::string> opened_;
  bool trayAvailable_ = true;
  bool controlsAfterFirstPaint_ = false;
  std::vector<int> quitCodes_;
};

TEST_F(MainWindowTest, CreationShowsTheSkinnedWindowWithTheTrayStateOpenFound) {
  MainWindow& window = Create();
  EXPECT_EQ(window.windowTitle(), "Vellumor");
  EXPECT_EQ(window.objectName(), "VELLUMOR");
  EXPECT_EQ(window.size(), QSize(420, 512));
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.windowIcon().isNull());
  EXPECT_EQ(skinLog, std::vector<std::string>({"create"}));
  ASSERT_NE(window.Tray(), nullptr);
  EXPECT_EQ(window.Tray()->toolTip(), "LED Message Board connected");
  EXPECT_FALSE(window.Tray()->icon().isNull());
  EXPECT_TRUE(window.TrayShowsPresent());
  ASSERT_NE(window.Preview(), nullptr);
  EXPECT_FALSE(window.Preview()->isVisible());
  EXPECT_EQ(window.Monitor().StartDelay(), 6);

  board_.Unplug();
  window.MonitorTick();
  EXPECT_EQ(window.Tray()->toolTip(), "LED Message Board disconnected");
  EXPECT_FALSE(window.TrayShowsPresent());
  board_.Plug();
  window.MonitorTick();
  EXPECT_EQ(window.Tray()->toolTip(), "LED Message Board connected");
}

// A board with the right IDs that this user may not open (no udev rule): the tray says so and
// names the rule, for as long as it lasts, and turns to "connected" once the board can be had.
TEST_F(MainWindowTest, ABoardThatMayNotBeOpenedIsToldInTheTrayWithTheUdevRule) {
  board_.SetHello("DNY 1d34 0013 0100\n");
  board_.Unplug();
  board_.Plug();
  MainWindow& window = Create();
  EXPECT_FALSE(window.TrayShowsAccessDenied());
  for (int tick = 0; tick < 3; ++tick) window.MonitorTick();
  EXPECT_TRUE(window.TrayShowsAccessDenied());
  EXPECT_FALSE(window.TrayShowsPresent());
  const QString tip = window.Tray()->toolTip();
  EXPECT_TRUE(tip.contains("not accessible")) << tip.toStdString();
  EXPECT_TRUE(tip.contains("packaging/70-vellumor.rules")) << tip.toStdString();

  board_.SetHello("HID 1d34 0013 0100\n");
  board_.Unplug();
  board_.Plug();
  window.MonitorTick();
  EXPECT_FALSE(window.TrayShowsAccessDenied());
  EXPECT_EQ(window.Tray()->toolTip(), "LED Message Board connected");
}

TEST_F(MainWindowTest, AbsentBoardAtCreationAndMinimizeArgument) {
  board_.Unplug();
  MainWindow& window = Create(false);
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(window.Tray()->toolTip(), "LED Message Board disconnected");
  window.SetTrayReportsNoDoubleClick(false);
  window.TrayActivated(QSystemTrayIcon::Trigger);  // a single click does nothing
  window.TrayActivated(QSystemTrayIcon::Context);
  window.TrayActivated(QSystemTrayIcon::MiddleClick);
  EXPECT_FALSE(window.isVisible());
  window.TrayActivated(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.isMinimized());
  EXPECT_FALSE(window.windowFlags() & Qt::WindowStaysOnTopHint);

  // A notification area that reports no double clicks shows the window on its activation.
  window.hide();
  window.SetTrayReportsNoDoubleClick(true);
  window.TrayActivated(QSystemTrayIcon::Context);
  EXPECT_FALSE(window.isVisible());
  window.TrayActivated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(window.isVisible());
}

TEST_F(MainWindowTest, WithoutANotificationAreaMinimizedStartsAndMinimizesStayReachable) {
  MainWindow& window = Create(false, false);
  EXPECT_TRUE(window.isMinimized());  // in the taskbar, since there is no tray icon to use
  window.TrayActivated(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(window.isVisible());
  window.MinimizeWindow();  // the skinned minimize button
  QApplication::processEvents();
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.isMinimized());

  // The tray menu on a right click in the window; the skinned interface never sees it.
  window.showNormal();
  QTest::mousePress(&window, Qt::RightButton, {}, QPoint(100, 100));
  EXPECT_TRUE(window.TrayMenu()->isVisible());
  window.TrayMenu()->hide();
  EXPECT_EQ(std::count(skinLog.begin(), skinLog.end(), "press"), 0);

  // A notification area that appears later is used from the next minimize on.
  trayAvailable_ = true;
  window.MinimizeWindow();
  QApplication::processEvents();
  EXPECT_FALSE(window.isVisible());
  QTest::mousePress(&window, Qt::RightButton, {}, QPoint(100, 100));
}

TEST_F(MainWindowTest, MinimizingHidesTheWindowAndADoubleClickBringsItBack) {
  MainWindow& window = Create();
  window.setWindowState(Qt::WindowMinimized);  // the system's minimize
  QApplication::processEvents();
  EXPECT_FALSE(window.isVisible());
  window.TrayActivated(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.isMinimized());
  window.MinimizeWindow();
  EXPECT_FALSE(window.isVisible());
  // A right click in the window does not open the menu while the tray has it.
  window.TrayActivated(QSystemTrayIcon::DoubleClick);
  QTest::mousePress(&window, Qt::RightButton, {}, QPoint(10, 10));
  EXPECT_FALSE(window.TrayMenu()->isVisible());
}

TEST_F(MainWindowTest, TrayMenuHasTheItemsAndIdsInOrder) {
  Create();
  const auto actions = window_->TrayMenu()->actions();
  ASSERT_EQ(actions.size(), 6);
  const char* texts[] = {"Setting", nullptr, "Help", "About", nullptr, "Exit"};
  const int ids[] = {32771, 0, 32776, 104, 0, 105};
  for (int i = 0; i < 6; ++i) {
    if (texts[i] == nullptr) {
      EXPECT_TRUE(actions[i]->isSeparator()) << i;
    } else {
      EXPECT_EQ(actions[i]->text(), texts[i]);
      EXPECT_EQ(actions[i]->data().toInt(), ids[i]);
    }
  }
  EXPECT_EQ(window_->Tray()->contextMenu(), window_->TrayMenu());
}

TEST_F(MainWindowTest, TrayMenuCommandsOpenTheDialogsAndTheHelpAddress) {
  Create();
  EXPECT_EQ(TitleOfDialogOpenedBy([this] {
              MenuAction(kCommandSetting)->trigger();
              QApplication::processEvents();
            }),
            "Setting");
  EXPECT_EQ(TitleOfDialogOpenedBy([this] {
              MenuAction(kCommandAbout)->trigger();
              QApplication::processEvents();
            }),
            "About");
  MenuAction(kCommandHelp)->trigger();
  QApplication::processEvents();
  EXPECT_EQ(opened_, std::vector<std::string>({"https://www.example.com/help"}));

  // Help opens web addresses only; a missing key opens nothing.
  for (const char* help :
       {"HelpWebsite=/usr/bin/xterm\r\n", "HelpWebsite=file:///etc/passwd\r\n", ""}) {
    folder_.Write("LED.ini", std::string("[LocalInformation]\r\n") + help);
    opened_.clear();
    window_->Command(kCommandHelp);
    EXPECT_TRUE(opened_.empty()) << help;
  }
}

// As the program starts: the controls come right after the first paint, so that paint does not
// wait for the font database; a hidden start, or an exit before that paint, keeps the whole
// creation and destruction sequence.
TEST_F(MainWindowTest, TheProgramCreatesTheControlsRightAfterTheFirstPaint) {
  paintNoteFile = (folder_ / "first-paint").string();
  setenv("VELLUMOR_FIRST_PAINT_FILE", paintNoteFile.c_str(), 1);
  controlsAfterFirstPaint_ = true;
  MainWindow& window = Create();
  window.repaint();
  for (int i = 0; i < 1000 && skinLog.empty(); ++i) QTest::qWait(5);
  window.close();
  unsetenv("VELLUMOR_FIRST_PAINT_FILE");
  paintNoteFile.clear();
  EXPECT_EQ(skinLog, std::vector<std::string>(
                         {"create after the first paint", "destroy preview=no tray=yes"}));
  // The note holds the first paint and the first one with the controls, in that order.
  std::istringstream note(folder_.Read("first-paint"));
  double first = 0, withControls = 0;
  ASSERT_TRUE(note >> first >> withControls);
  EXPECT_LE(first, withControls);
}

TEST_F(MainWindowTest, ControlsCreatedAfterTheFirstPaintStillSeeTheirWholeLife) {
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "closed before the first paint" : "started hidden");
    controlsAfterFirstPaint_ = true;
    skinLog.clear();
    MainWindow& window = Create(shown);
    EXPECT_EQ(skinLog.empty(), shown);
    window.close();
    EXPECT_EQ(skinLog, std::vector<std::string>({"create", "destroy preview=no tray=yes"}));
    QTest::qWait(MainWindow::kControlsAtTheLatest + 50);  // the fallback finds nothing to do
    EXPECT_EQ(skinLog.size(), 2u);
    window_.reset();
  }
}

TEST_F(MainWindowTest, ExitRunsTheDestructionSequenceOnce) {
  MainWindow& window = Create();
  MenuAction(kCommandExit)->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(window.Destroyed());
  // The preview went first; the tray icon stayed until the skinned interface had been told.
  EXPECT_EQ(skinLog, std::vector<std::string>({"create", "destroy preview=no tray=yes"}));
  EXPECT_EQ(window.Tray(), nullptr);
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(quitCodes_, std::vector<int>({0}));
  window.MonitorTick();  // nothing after the end
  window.close();
  window_.reset();
  EXPECT_EQ(skinLog.size(), 2u);
  EXPECT_EQ(quitCodes_.size(), 1u);
}

TEST_F(MainWindowTest, TheEditorLivesFromCreationToTheSaveQuestionAtTheEnd) {
  MainWindow& window = Create(true, true, true);
  EXPECT_EQ(window.GetEditor().InstalledHost(), &window);
  EXPECT_EQ(window.GetEditor().groups.size(), 24u);
  window.close();
  EXPECT_TRUE(window.Destroyed());
  EXPECT_EQ(window.GetEditor().InstalledHost(), nullptr);
  EXPECT_TRUE(window.GetEditor().groups.empty());
  const auto requests = prompt_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].text, "Do you want to save these messages?");
  EXPECT_EQ(requests[0].owner, PromptOwner::MainWindow);
}

TEST_F(MainWindowTest, CtrlZTogglesThePreviewExceptInALineEdit) {
  MainWindow& window = Create();
  window.activateWindow();
  window.setFocus();
  QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(preview_.Shown());
  EXPECT_TRUE(window.Preview()->isVisible());
  QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_FALSE(preview_.Shown());
  EXPECT_FALSE(window.Preview()->isVisible());

  auto* edit = new QLineEdit(&window);
  edit->show();
  edit->setFocus();
  QTest::keyClicks(edit, "abc");
  QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_FALSE(preview_.Shown());
  EXPECT_EQ(edit->text(), "");  // the edit's own undo
}

TEST_F(MainWindowTest, AltSlashAndAltQuestionMarkOpenAbout) {
  MainWindow& window = Create();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  EXPECT_EQ(
      TitleOfDialogOpenedBy([&] { QTest::keyClick(&window, Qt::Key_Slash, Qt::AltModifier); }),
      "About");
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  EXPECT_EQ(
      TitleOfDialogOpenedBy([&] { QTest::keyClick(&window, Qt::Key_Question, Qt::AltModifier); }),
      "About");

  // Typed into a line edit of the window they do nothing.
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  auto* edit = new QLineEdit(&window);
  edit->show();
  edit->setFocus();
  EXPECT_EQ(TitleOfDialogOpenedBy([&] { QTest::keyClick(edit, Qt::Key_Slash, Qt::AltModifier); }),
            "");
}

// A prompt that keeps its caller waiting until the test lets it go, as a user who has not
// answered yet.
class HeldPrompt : public UserPrompt {
 public:
  PromptAnswer Ask(const PromptRequest&) override {
    std::unique_lock<std::mutex> lock(mutex_);
    asked_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    return PromptAnswer::Ok;
  }
  void WaitAsked() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return asked_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool asked_ = false;
  bool released_ = false;
};

TEST_F(MainWindowTest, TheMonitorNeverWaitsForAPlayerStartThatWaitsForTheUser) {
  // A player whose start is held by a picture's message, the player lock taken meanwhile.
  HeldPrompt held;
  Player player(*device_, preview_, voice_, clock_, folder_.Str(), ReportTo(&held));
  player_->Stop();
  worker_.reset();
  store_ = std::make_unique<MessageStore>(folder_.Str(), ReportTo(&prompt_));
  worker_ = std::make_unique<ApplyWorker>(*store_, nullptr);
  auto records = std::make_unique<MessageRecord[]>(kMaxMessages);
  records[0].type = MessageType::BITMAP;
  records[0].rollSpeed = 100;
  records[0].rollDirection = RollDirection::STABLE;
  records[0].pictureCount = 1;
  std::snprintf(records[0].pictures[0].pictureFile, kPathSize, "/nonexistent/picture.jpg");
  records[0].pictures[0].pictureIndex = 1;
  std::mutex storeLock;
  const int32_t speeds[kMaxMessages] = {800, 700, 600, 500, 400, 300, 200, 100};
  const testing::RecordVoices voices(records.get(), storeLock);
  std::thread applyRun(
      [&] { player.Start(testing::SnapshotOf(1, records.get(), speeds, storeLock), &voices); });
  held.WaitAsked();

  window_ = std::make_unique<MainWindow>(
      ShellContext{folder_.Str(), "/opt/Vellumor/Vellumor", *device_, preview_, player, *store_,
                   *worker_, voice_, *autostart_, &prompt_, false, kStepWait});
  windowUnderTest = window_.get();
  window_->SetQuitHandler([](int) {});
  ASSERT_TRUE(window_->Create(true));
  for (int tick = 1; tick <= 8; ++tick) window_->MonitorTick();
  ASSERT_EQ(window_->Monitor().PlaybackStarted(), 1);
  board_.Unplug();
  window_->MonitorTick();  // returns although a start waits for the user
  EXPECT_EQ(window_->Monitor().PlaybackStarted(), 0);

  // Back again while the question is still up: the apply goes ahead.
  folder_.Write("LED.ini", "[LocalInformation]\r\n");
  board_.Plug();
  window_->MonitorTick();
  EXPECT_EQ(window_->Monitor().PlaybackStarted(), 1);

  held.Release();
  applyRun.join();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window_->StopInProgress(); }, 10000));
  // The apply has run: its save rewrote the settings file.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return folder_.Read("LED.ini").find("MessageTotalNumber") != std::string::npos; },
      10000));
  window_.reset();
  windowUnderTest = nullptr;
  worker_.reset();
  store_.reset();
}

TEST_F(MainWindowTest, TheTitleBarDragMovesTheWindowWithTheCursor) {
  MainWindow& window = Create();
  window.move(100, 100);
  QCursor::setPos(300, 300);
  if (QCursor::pos() != QPoint(300, 300)) GTEST_SKIP() << "this platform cannot place the cursor";
  const QPoint start = window.frameGeometry().topLeft();
  window.StartWindowDrag(QPoint(300, 300));
  EXPECT_TRUE(window.WindowDragging());
  EXPECT_EQ(window.DragOrigin(), QPoint(300, 300));
  EXPECT_TRUE(window.Dragging());
  QCursor::setPos(330, 280);
  QTest::qWait(20);
  EXPECT_EQ(window.frameGeometry().topLeft(), start + QPoint(30, -20));
  window.StopWindowDrag();
  EXPECT_FALSE(window.WindowDragging());
  EXPECT_FALSE(window.Dragging());
  QCursor::setPos(400, 400);
  QTest::qWait(10);
  EXPECT_EQ(window.frameGeometry().topLeft(), start + QPoint(30, -20));
}

TEST_F(MainWindowTest,
       TheWindowSystemMovesTheWindowWhereItCanAndTheCursorIsPolledOnlyWhereItRefuses) {
  MainWindow& window = Create();
  for (const bool accepted : {true, false}) {
    SCOPED_TRACE(accepted ? "accepted" : "refused");
    int requests = 0;
    window.SetSystemMove([&] {
      ++requests;
      return accepted;
    });
    window.StartWindowDrag(QPoint(200, 200));
    EXPECT_EQ(requests, 1) << "the window system was not asked to move the window";
    EXPECT_TRUE(window.WindowDragging());
    EXPECT_EQ(window.Dragging(), !accepted) << "the cursor polling timer";
    window.StopWindowDrag();
    EXPECT_FALSE(window.Dragging());
  }
}

}  // namespace
}  // namespace vellumor
