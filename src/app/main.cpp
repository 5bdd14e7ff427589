// The window program's entry point (on Linux vellumor-window, which the Vellumor launcher starts;
// elsewhere Vellumor itself). The program's long-lived objects (ProgramCore: the board link, the
// preview model, the player, the message store, which reads LED.ini as it is built, and the apply
// worker) are built before Qt starts and taken down after it has ended. None of them holds a Qt
// object, so none outlives or precedes the QApplication in a way that matters.
#include <QApplication>
#ifdef VELLUMOR_LAUNCHER_NAME
#include <unistd.h>
#endif
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/MainWindow.h"
#include "app/StartupChecks.h"
#include "app/headless/CommandLine.h"
#include "app/headless/HeadlessShell.h"
#include "core/ProgramCore.h"
#include "platform/Autostart.h"
#include "platform/Clock.h"
#include "platform/ControlSocket.h"
#include "platform/LazyVoiceOutput.h"
#include "platform/Paths.h"
#include "platform/ProgramLayout.h"
#include "platform/QtUserPrompt.h"
#include "platform/SingleInstance.h"
#include "platform/VoiceLog.h"
#include "ui/Skin.h"

namespace {

// Whether Qt has a display to open: a window system named in the environment, or a platform
// given to Qt itself (QT_QPA_PLATFORM, -platform). Without one Qt would abort at its start.
bool DisplayNamed(int argc, char** argv) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return true;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "-platform" || argument == "--platform" ||
        argument.rfind("-platform=", 0) == 0 || argument.rfind("--platform=", 0) == 0) {
      return true;
    }
  }
  return false;
}

// What the autostart entry starts: the Vellumor launcher beside this program where there is one
// (it runs this program in turn), else this program.
std::string LauncherPath() {
  std::string self = QCoreApplication::applicationFilePath().toStdString();
#ifdef VELLUMOR_LAUNCHER_NAME
  const size_t slash = self.rfind('/');
  if (slash != std::string::npos) {
    std::string launcher = self.substr(0, slash + 1) + VELLUMOR_LAUNCHER_NAME;
    if (::access(launcher.c_str(), X_OK) == 0) return launcher;
  }
#endif
  return self;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vellumor;

  // --help, --version and --headless are decided before anything of a window system starts.
  const CommandLine commandLine = ParseCommandLine(argc, argv, false);
  if (commandLine.action == CommandLine::Action::Help) {
    std::fputs(CommandLineHelp("Vellumor", false).c_str(), stdout);
    return 0;
  }
  if (commandLine.action == CommandLine::Action::Version) {
    std::fputs(VersionText().c_str(), stdout);
    return 0;
  }
  if (commandLine.headless) return RunHeadless(argc, argv, false);
  if (!DisplayNamed(argc, argv)) {
    std::fputs(
        "Vellumor: there is no display to show the window on (neither DISPLAY nor "
        "WAYLAND_DISPLAY is set). Run `Vellumor --headless` to play the messages without "
        "a window.\n",
        stderr);
    return 1;
  }

  // Services the global objects use; they exist before and after every one of them.
  std::string layoutError;
  const ProgramLayout layout = PrepareProgramLayout(&layoutError);
  if (!layoutError.empty()) std::fprintf(stderr, "Vellumor: %s\n", layoutError.c_str());
  const std::string programFolder = layout.programFolder;
  if (!layout.portable) {
    SetSkinProgramFolder(layout.programFolder);
    SetSkinImageFolder(layout.skinBase);
  }
  QtUserPrompt prompt;
  // The sound libraries are loaded at the first cue, not at start-up.
  std::unique_ptr<VoiceOutput> voice =
      WithVoiceLogFromEnvironment(CreateLazyPulseVoiceOutput(ProgramFolder()));
  SteadyClock clock;
  SingleInstance instance;
  std::unique_ptr<Autostart> autostart = CreateAutostart();

  // The global objects.
  ProgramCore core(layout, ReportTo(&prompt), *voice, clock);
  for (const std::string& error : core.BoardsErrors())
    std::fprintf(stderr, "Vellumor: %s\n", error.c_str());
  MessageStore& store = core.Store();

  QApplication::setApplicationName(QStringLiteral("Vellumor"));
  QGuiApplication::setDesktopFileName(QStringLiteral("vellumor"));
  QApplication app(argc, argv);
  // Qt has taken its own options out of argv; whatever option is left is no one's.
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') {
      std::fprintf(stderr, "Vellumor: unknown option '%s' (`Vellumor --help` lists them).\n",
                   argv[i]);
      return 2;
    }
  }
  // The window hides into the tray and dialogs close while it is hidden: only Exit ends the loop.
  QApplication::setQuitOnLastWindowClosed(false);

  MainWindow* mainWindow = nullptr;
  prompt.Start([&mainWindow]() -> QWidget* { return mainWindow; });

  // The copy that runs shows its window; this one still says it is running, and ends.
  const auto showRunningCopy = [] {
    std::string reply;
    ControlRequest(ControlSocketPath(), R"({"command":"show"})", reply, 2000);
  };
  if (!CheckStartup(
          instance, layout, &prompt, [&store] { store.RecoverStaging(); }, showRunningCopy)) {
    prompt.WaitForOpenBoxes();  // the user reads why before the program ends
    prompt.Shutdown();
    return 1;
  }
  // Qt has taken its own options out of argv by now.
  const bool showOnStart = !IsMinimizeCommandLine(argc, argv);

  int exitCode = 0;
  {
    ShellContext context{programFolder,
                         LauncherPath(),
                         core.Device(),
                         core.Preview(),
                         core.GetPlayer(),
                         store,
                         core.Worker(),
                         *voice,
                         *autostart,
                         &prompt,
                         true,
                         ConnectionMonitor::kProbeWait,
                         &core};
    MainWindow window(std::move(context));
    mainWindow = &window;
    window.SetControlsAfterFirstPaint(true);  // the first paint does not wait for the fonts
    if (!window.Create(showOnStart)) {
      prompt.Shutdown();
      return 0;
    }
    exitCode = QApplication::exec();
    window.Destroy();
    mainWindow = nullptr;
  }
  prompt.Shutdown();
  return exitCode;
}
