// The Qt platform pieces: message boxes from any thread, the single-instance lock, the XDG
// autostart entry and the web address rule.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/Autostart.h"
#include "platform/QtUserPrompt.h"
#include "platform/SingleInstance.h"
#include "platform/WebAddress.h"
#include "support/TempProgramFolder.h"

namespace vellumor {
namespace {

namespace fs = std::filesystem;

QApplication& App() {
  static int argc = 1;
  static char name[] = "vellumor_platform_qt_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Clicks `button` of every box as it opens and notes what it showed.
struct BoxClicker {
  explicit BoxClicker(QtUserPrompt& prompt, QMessageBox::StandardButton button) {
    prompt.SetBoxObserver([this, button](QMessageBox& box) {
      seen.push_back({box.windowTitle(), box.text(), box.icon(), box.parentWidget()});
      QMessageBox* target = &box;
      QTimer::singleShot(0, target, [target, button] { target->button(button)->click(); });
    });
  }
  struct Seen {
    QString caption, text;
    QMessageBox::Icon icon;
    QWidget* parent;
  };
  std::vector<Seen> seen;
};

TEST(QtUserPromptTest, AnswersOnTheGuiThreadAndFromOtherThreads) {
  App();
  QWidget mainWindow;
  QtUserPrompt prompt;
  prompt.Start([&] { return &mainWindow; });
  BoxClicker clicker(prompt, QMessageBox::Yes);

  PromptRequest question{"Save caf\xe9?", "Vellumor", PromptButtons::YesNo, PromptIcon::Question,
                         PromptOwner::MainWindow};
  EXPECT_EQ(prompt.Ask(question), PromptAnswer::Yes);

  // From a worker: the GUI thread keeps running its loop while the worker waits.
  std::atomic<int> answer{-1};
  std::thread worker([&] { answer = static_cast<int>(prompt.Ask(question)); });
  // The worker's request is shown only while this thread runs its loop, so the loop must go
  // on until the answer came; should it never come, Shutdown answers the worker with the
  // default, so that the join fails the test instead of hanging it.
  const bool answered = QTest::qWaitFor([&] { return answer >= 0; }, 30000);
  EXPECT_TRUE(answered);
  if (!answered) prompt.Shutdown();
  worker.join();
  EXPECT_EQ(answer, static_cast<int>(PromptAnswer::Yes));

  ASSERT_EQ(clicker.seen.size(), 2u);
  EXPECT_EQ(clicker.seen[0].caption, "Vellumor");
  EXPECT_EQ(clicker.seen[0].text, QString::fromUtf8("Save café?"));
  EXPECT_EQ(clicker.seen[0].icon, QMessageBox::Question);
  EXPECT_EQ(clicker.seen[0].parent, &mainWindow);
  EXPECT_EQ(clicker.seen[1].parent, &mainWindow);
  prompt.Shutdown();
}

// An OK-only box never holds the thread that asked: a worker gets Ok while the GUI thread is
// not even running its loop, and the box comes up once it does; the GUI thread's own OK box
// returns at once too. Questions still wait.
TEST(QtUserPromptTest, OkOnlyBoxesReturnAtOnceAndStayUp) {
  App();
  QtUserPrompt prompt;
  prompt.Start({});
  std::vector<QString> shown;
  prompt.SetBoxObserver([&](QMessageBox& box) { shown.push_back(box.text()); });
  std::atomic<int> answer{-1};
  std::thread worker([&] {
    answer = static_cast<int>(prompt.Ask({"from the worker", "Warning"}));
  });
  worker.join();  // would never return if the worker waited for the GUI thread
  EXPECT_EQ(answer, static_cast<int>(PromptAnswer::Ok));
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(QTest::qWaitFor([&] { return shown.size() == 1; }, 30000));
  EXPECT_EQ(prompt.Ask({"from the GUI thread", "Warning"}), PromptAnswer::Ok);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1], "from the GUI thread");
  EXPECT_EQ(prompt.OpenBoxCount(), 2);
  // The user closes one; Shutdown closes the other.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (box != nullptr && box->text() == "from the worker") box->button(QMessageBox::Ok)->click();
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return prompt.OpenBoxCount() == 1; }, 30000));
  prompt.Shutdown();
  EXPECT_EQ(prompt.OpenBoxCount(), 0);
}

TEST(QtUserPromptTest, IconsAndOwners) {
  App();
  QtUserPrompt prompt;
  prompt.Start({});
  BoxClicker clicker(prompt, QMessageBox::Ok);
  const PromptIcon icons[] = {PromptIcon::None, PromptIcon::Information, PromptIcon::Warning,
                              PromptIcon::Stop, PromptIcon::Question};
  const QMessageBox::Icon expected[] = {QMessageBox::NoIcon, QMessageBox::Information,
                                        QMessageBox::Warning, QMessageBox::Critical,
                                        QMessageBox::Question};
  for (PromptIcon icon : icons) {
    EXPECT_EQ(prompt.Ask({"t", "c", PromptButtons::Ok, icon, PromptOwner::None}), PromptAnswer::Ok);
  }
  ASSERT_EQ(clicker.seen.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(clicker.seen[i].icon, expected[i]);
    EXPECT_EQ(clicker.seen[i].parent, nullptr);
  }
  prompt.Shutdown();
}

TEST(QtUserPromptTest, ShutdownAnswersPendingAndLaterPromptsWithTheirDefault) {
  App();
  auto prompt = std::make_unique<QtUserPrompt>();
  prompt->Start({});
  std::atomic<int> yesNo{-1}, ok{-1};
  std::thread first([&] {
    yesNo = static_cast<int>(prompt->Ask({"q", "c", PromptButtons::YesNo}));
  });
  std::thread second([&] { ok = static_cast<int>(prompt->Ask({"m", "c", PromptButtons::Ok})); });
  // Both requests are posted but the GUI thread never shows them: it shuts down first.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  prompt->Shutdown();
  first.join();
  second.join();
  EXPECT_EQ(yesNo, static_cast<int>(PromptAnswer::No));
  EXPECT_EQ(ok, static_cast<int>(PromptAnswer::Ok));
  // Later prompts, on any thread, return at once.
  EXPECT_EQ(prompt->Ask({"q", "c", PromptButtons::YesNo}), PromptAnswer::No);
  std::thread late([&] {
    EXPECT_EQ(prompt->Ask({"q", "c", PromptButtons::YesNo}), PromptAnswer::No);
  });
  late.join();
  // Nothing posted before the shutdown shows a box afterwards.
  bool shown = false;
  prompt->SetBoxObserver([&](QMessageBox&) { shown = true; });
  QApplication::processEvents();
  EXPECT_FALSE(shown);
  prompt.reset();
  QApplication::processEvents();
}

TEST(SingleInstanceTest, ASecondHolderIsRefusedAndAnEndedProcessReleasesTheLock) {
  testing::TempProgramFolder folder;
  setenv("XDG_RUNTIME_DIR", folder.Str().c_str(), 1);
  EXPECT_EQ(SingleInstance::LockPath(), folder.Str() + "/Vellumor.lock");

  // A child takes the lock and is killed without any chance to clean up.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    SingleInstance lock;
    const char answer = lock.Acquire() ? '1' : '0';
    (void)!write(ready[1], &answer, 1);
    pause();
    _exit(0);
  }
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  EXPECT_EQ(answer, '1');
  {
    SingleInstance second;
    EXPECT_FALSE(second.Acquire());
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  {
    SingleInstance third;
    EXPECT_TRUE(third.Acquire());
    SingleInstance fourth;
    EXPECT_FALSE(fourth.Acquire());
  }
  close(ready[0]);
  close(ready[1]);

  // Without a runtime folder the lock lives in a private folder under /tmp.
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(SingleInstance::LockPath(),
            "/tmp/vellumor-" + std::to_string(getuid()) + "/Vellumor.lock");
}

TEST(AutostartTest, WritesRewritesAndRemovesTheXdgEntry) {
  testing::TempProgramFolder folder;
  setenv("HOME", folder.Str().c_str(), 1);
  const std::string config = folder.Str() + "/config";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  EXPECT_EQ(XdgAutostartPath(), config + "/autostart/vellumor.desktop");

  auto autostart = CreateAutostart();
  EXPECT_FALSE(autostart->Remove());  // nothing there
  ASSERT_TRUE(autostart->Write("/opt/Vellumor/Vellumor"));
  EXPECT_EQ(folder.Read("config/autostart/vellumor.desktop"),
            "[Desktop Entry]\nType=Application\nName=LED Message Board\n"
            "Exec=/opt/Vellumor/Vellumor minimize\nTerminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  ASSERT_TRUE(autostart->Write("/home/me/LED Board/Vellumor"));
  EXPECT_NE(folder.Read("config/autostart/vellumor.desktop")
                .find("Exec=\"/home/me/LED Board/Vellumor\" minimize\n"),
            std::string::npos);
  EXPECT_TRUE(autostart->Remove());
  EXPECT_FALSE(fs::exists(config + "/autostart/vellumor.desktop"));
  EXPECT_FALSE(autostart->Remove());

  // An unset, empty or relative XDG_CONFIG_HOME means ~/.config.
  for (const char* value : {"", "relative/config"}) {
    setenv("XDG_CONFIG_HOME", value, 1);
    EXPECT_EQ(XdgAutostartPath(), folder.Str() + "/.config/autostart/vellumor.desktop");
  }
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(XdgAutostartPath(), folder.Str() + "/.config/autostart/vellumor.desktop");
  ASSERT_TRUE(autostart->Write("/x/Vellumor"));
  EXPECT_TRUE(fs::exists(folder.Str() + "/.config/autostart/vellumor.desktop"));
}

TEST(AutostartTest, ExecArgumentsAreQuotedAsDesktopEntriesRequire) {
  const struct {
    const char* path;
    const char* raw;
  } cases[] = {
      {"/usr/bin/vellumor", "/usr/bin/vellumor"},
      {"/a b/c", "\"/a b/c\""},
      {"/a\"b", "\"/a\\\\\"b\""},  // quote escaped with a backslash, that escaped again
      {"/a$b", "\"/a\\\\$b\""},
      {"/a\\b", "\"/a\\\\\\\\b\""},  // a backslash becomes four in the file
      {"/100%/v", "/100%%/v"},
      {"/it's", "\"/it's\""},
  };
  for (const auto& c : cases) EXPECT_EQ(DesktopExecArgument(c.path), c.raw) << c.path;
}

TEST(WebAddressTest, OnlyHttpHttpsAndMailtoAreOpened) {
  App();
  std::vector<std::string> opened;
  SetWebAddressOpener([&](const std::string& address) { opened.push_back(address); });
  const struct {
    const char* text;
    bool opens;
  } cases[] = {
      {"http://www.example.com/", true},
      {"https://www.example.com/help?x=1", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"mailto:someone@example.com", true},
      {"https://www.example.com/caf\xe9", true},
      {"", false},
      {"www.example.com", false},
      {"file:///etc/passwd", false},
      {"/usr/bin/xterm", false},
      {"C:\\Windows\\notepad.exe", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/", false},
      {"http://", false},
      {"mailto:", false},
      {" https://example.com", false},
      {"https://example.com/\nfile:///x", false},
  };
  for (const auto& c : cases) {
    opened.clear();
    EXPECT_EQ(OpenWebAddress(c.text), c.opens) << c.text;
    EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.text;
  }
  opened.clear();
  OpenWebAddress("https://www.example.com/caf\xe9");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "https://www.example.com/caf\xc3\xa9");

  // A mailto address keeps its mail fields and loses the rest of its query.
  const struct {
    const char* text;
    const char* opened;
  } mails[] = {
      {"mailto:a@example.com?attach=/etc/shadow", "mailto:a@example.com"},
      {"mailto:a@example.com?subject=Hi%20there&attach=/etc/"
       "shadow&body=x&CC=b@example.com&bcc=c@example.com&x-foo=1",
       "mailto:a@example.com?subject=Hi%20there&body=x&CC=b@example.com&bcc=c@example.com"},
      {"mailto:a@example.com?%61ttach=/etc/shadow&Subject=s", "mailto:a@example.com?Subject=s"},
      {"https://example.com/?attach=x", "https://example.com/?attach=x"},
  };
  for (const auto& m : mails) {
    opened.clear();
    EXPECT_TRUE(OpenWebAddress(m.text)) << m.text;
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], m.opened) << m.text;
  }
  SetWebAddressOpener({});
}

}  // namespace
}  // namespace vellumor
