#include "app/headless/HeadlessShell.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/ConnectionMonitor.h"
#include "app/StartupChecks.h"
#include "app/headless/CommandLine.h"
#include "core/ApplyWorker.h"
#include "core/ControlService.h"
#include "core/ProgramCore.h"
#include "http/LazyHttpService.h"
#include "platform/Clock.h"
#include "platform/IniFile.h"
#include "platform/LazyVoiceOutput.h"
#include "platform/Log.h"
#include "platform/LoggingUserPrompt.h"
#include "platform/Paths.h"
#include "platform/ServiceNotify.h"
#include "platform/SingleInstance.h"
#include "platform/StartTrace.h"
#include "platform/UniqueFd.h"
#include "platform/VoiceLog.h"
#include "playback/Player.h"
#include "store/MessageStore.h"

namespace vellumor {
namespace {

constexpr int kMonitorInterval = 100;  // ms, the connection monitor's tick, as in the window
constexpr std::chrono::milliseconds kMinimumStallLimit{1000};
constexpr int kFirstSaveRetryMs = 2000;
constexpr int kLongestSaveRetryMs = 60000;
// A settings file still being written is read once it has not changed for this long.
constexpr std::chrono::milliseconds kSettledFor{500};
constexpr std::chrono::seconds kLongestSettle{10};

int64_t SteadyMs(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// Whether a file is there under `path` (through a link) and, if so, whether it changed within
// the last kSettledFor.
bool FileThere(const std::string& path, bool& recent) {
  struct stat st {};
  recent = false;
  if (stat(path.c_str(), &st) != 0) return false;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t changedMs =
      static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  const int64_t nowMs = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  recent = nowMs - changedMs < kSettledFor.count();
  return true;
}

void Log(LogSink& log, LogLevel level, std::string text) {
  LogEntry entry;
  entry.level = level;
  entry.text = std::move(text);
  log.Write(entry);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

struct HeadlessShell::Loop {
  QObject monitorContext;  // the monitor's posted ticks are delivered to it
  QTimer watchdogTimer;
  QTimer reloadTimer;
  QTimer retryTimer;
  std::unique_ptr<PlaybackWatchdog> watchdog;
};

HeadlessShell::HeadlessShell(HeadlessContext context)
    : context_(std::move(context)), loop_(std::make_unique<Loop>()) {
  context_.player.RefreshHeldOnTicks(true);
  if (const char* stall = std::getenv("VELLUMOR_TEST_STALL_FILE"); stall != nullptr)
    stallFile_ = stall;
  context_.preview.SetFrameSentHook([this] { FrameSent(); });
  QObject::connect(&loop_->reloadTimer, &QTimer::timeout, [this] { ReloadCheck(); });
  loop_->retryTimer.setSingleShot(true);
  QObject::connect(&loop_->retryTimer, &QTimer::timeout, [this] {
    if (shutDown_) return;
    retryDueMs_ = -1;
    Log(context_.log, LogLevel::Info, "trying again to save the messages");
    context_.worker.Apply();
  });
  // The outcome comes on the run's thread; the shell takes it on its own.
  saveListener_ = context_.worker.AddSaveListener([this](const SaveOutcome& outcome) {
    QMetaObject::invokeMethod(
        &loop_->retryTimer, [this, outcome] { SaveFinished(outcome); }, Qt::QueuedConnection);
  });
}

HeadlessShell::~HeadlessShell() {
  context_.worker.RemoveSaveListener(saveListener_);
  // No frame may reach this shell once it is gone.
  context_.preview.SetFrameSentHook({});
}

int HeadlessShell::SecondsToSaveRetry() const {
  const int64_t due = retryDueMs_.load();
  if (due < 0) return -1;
  const int64_t left = due - SteadyMs(std::chrono::steady_clock::now());
  return static_cast<int>(std::max<int64_t>(0, (left + 999) / 1000));
}

void HeadlessShell::SaveFinished(const SaveOutcome& outcome) {
  if (shutDown_ || outcome.result == SaveOutcome::Result::Skipped) return;
  if (outcome.result == SaveOutcome::Result::Saved) {
    if (retryDelayMs_ != 0) Log(context_.log, LogLevel::Notice, "the messages are saved again");
    retryDelayMs_ = 0;
    retryDueMs_ = -1;
    loop_->retryTimer.stop();
    PublishStatus();
    return;
  }
  retryDelayMs_ =
      retryDelayMs_ == 0 ? kFirstSaveRetryMs : std::min(retryDelayMs_ * 2, kLongestSaveRetryMs);
  const bool refused = outcome.result == SaveOutcome::Result::Refused;
  LogEntry entry{LogLevel::Warning,
                 "the messages could not be saved (" + outcome.file + ": " + outcome.reason +
                     "); " +
                     (refused ? "if nothing was playing, the text messages play"
                              : "if nothing was playing, what LED.ini holds plays") +
                     "; trying again in " + std::to_string(retryDelayMs_ / 1000) + " s",
                 0, outcome.file};
  context_.log.Write(entry);
  retryDueMs_ = SteadyMs(std::chrono::steady_clock::now()) + retryDelayMs_;
  loop_->retryTimer.start(retryDelayMs_);
  PublishStatus();
}

void HeadlessShell::Attach(ShellAttachment attachment) {
  attachments_.push_back(std::move(attachment));
}

const ConnectionMonitor& HeadlessShell::Monitor() const { return *monitor_; }

void HeadlessShell::FrameSent() {
  frames_.fetch_add(1, std::memory_order_relaxed);
  // The stall on purpose holds the player thread itself, as a wedged write would; it lets go at
  // shutdown so the player can still be joined.
  while (!stallFile_.empty() && !stopping_.load() && FileExists(stallFile_)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool HeadlessShell::Start() {
  // Before the ways in: a notification is compiled on the control socket's own thread.
  context_.player.Font().Load(context_.layout.fontFile);
  context_.player.Font().LoadUnicodeWhenNeeded(context_.layout.unicodeFontFile);
  StartTrace("font");

  for (auto& attachment : attachments_) {
    std::string error;
    if (attachment.start && !attachment.start(error)) {
      Log(context_.log, LogLevel::Error, "cannot start: " + error);
      return false;
    }
  }
  StartTrace("ways in");

  const auto interval = ServiceNotifier::WatchdogInterval();
  if (interval.count() > 0) {
    const auto limit = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(interval / 2),
                                kMinimumStallLimit);
    loop_->watchdog = std::make_unique<PlaybackWatchdog>(limit);
    QObject::connect(&loop_->watchdogTimer, &QTimer::timeout, [this] { WatchdogCheck(); });
    loop_->watchdogTimer.start(static_cast<int>(std::max<int64_t>(
        50, std::chrono::duration_cast<std::chrono::milliseconds>(interval / 4).count())));
  }
  // Ready once the control socket accepts: a request that comes now is answered (`status` says
  // the board is not known yet) or, when it needs the main thread (Send, stop), waits in the
  // event loop for the rest of this start, which follows at once. The board's first look, the
  // report on LED.ini and the ways in that get going on threads of their own (MQTT, HTTP) need
  // not hold the service manager.
  statusSent_.clear();
  const std::string status = Status();
  context_.notifier.Send("READY=1\nSTATUS=" + status);
  statusSent_ = status;
  StartTrace("ready");

  monitor_ = std::make_unique<ConnectionMonitor>(
      context_.device,
      ConnectionMonitor::Actions{[this](bool present) { ShowState(present); },
                                 [this] { ApplyMessages(); }, [this] { StopPlayback(); },
                                 [this](bool denied) { ShowAccessDenied(denied); },
                                 [this](bool present) { return WantsTick(present); },
                                 [this] { context_.player.RefreshHeld(); }});
  const bool opened = monitor_->Open();
  Log(context_.log, LogLevel::Info,
      std::string("program folder ") + context_.layout.programFolder +
          (context_.layout.portable ? " (portable)" : "") + "; skin and font from " +
          context_.layout.skinBase);
  ReportSettingsProblems();
  ShowState(opened);

  // The monitor's worker keeps the tick's time and wakes this thread only for a tick it has
  // work in.
  monitor_->StartTicking(std::chrono::milliseconds(kMonitorInterval),
                         [this](std::function<void()> tick) {
                           QMetaObject::invokeMethod(
                               &loop_->monitorContext,
                               [this, tick = std::move(tick)] {
                                 if (shutDown_) return;
                                 tick();
                                 ReportStall();
                                 PublishStatus();
                               },
                               Qt::QueuedConnection);
                         });
  for (auto& attachment : attachments_) {
    if (attachment.afterReady) attachment.afterReady();
  }
  PublishStatus();
  StartTrace("started");
  return true;
}

void HeadlessShell::ReportStall() {
  const bool stalled = monitor_ && monitor_->BoardStalled();
  for (auto& attachment : attachments_) {
    if (attachment.boardStalled) attachment.boardStalled(stalled);
  }
  if (stalled != stalledShown_) {
    stalledShown_ = stalled;
    if (stalled) {
      Log(context_.log, LogLevel::Warning,
          "the board is connected but has taken no report for 5 seconds; unplug it and plug it "
          "in again");
    } else {
      Log(context_.log, LogLevel::Notice, "the board takes reports again");
    }
  }
}

bool HeadlessShell::WantsTick(bool present) const {
  if ((context_.player.Playing() ? 1 : 0) != playingSent_.load()) return true;
  for (const auto& attachment : attachments_) {
    if (attachment.wantsTick && attachment.wantsTick(present)) return true;
  }
  return false;
}

void HeadlessShell::WatchdogCheck() {
  if (shutDown_ || !loop_->watchdog || !monitor_) return;
  const bool expected = monitor_->PlaybackStarted() == 1 && !context_.worker.IsApplying();
  const bool wasStalled = loop_->watchdog->Stalled();
  const bool ping =
      loop_->watchdog->Check(FramesSent(), expected, std::chrono::steady_clock::now());
  if (loop_->watchdog->Stalled() && !wasStalled) {
    Log(context_.log, LogLevel::Error,
        "playback has stalled: no frame reached the board for a while");
  }
  if (ping) context_.notifier.Send("WATCHDOG=1");
}

std::string HeadlessShell::Status() const {
  if (shutDown_) return "stopped";
  std::string status;
  if (present_ != 1) {
    status = "waiting for the board";
  } else if (stalledShown_) {
    status = "the board takes no reports";
  } else if (context_.player.Playing()) {
    status = "playing";
  } else {
    // Before the countdown has ended the board is still awaited; after it, playback was stopped.
    status = monitor_ && (monitor_->PlaybackStarted() == 1 || monitor_->StartDelay() < 0)
                 ? "stopped"
                 : "waiting for the board";
  }
  if (retryDelayMs_ != 0) status += "; the messages could not be saved, trying again";
  return status;
}

void HeadlessShell::PublishStatus() {
  playingSent_ = context_.player.Playing() ? 1 : 0;
  const std::string status = Status();
  if (status == statusSent_) return;
  statusSent_ = status;
  context_.notifier.Send("STATUS=" + status);
}

void HeadlessShell::ShowState(bool present) {
  for (auto& attachment : attachments_) {
    if (attachment.boardState) attachment.boardState(present);
  }
  const int state = present ? 1 : 0;
  if (state == present_) return;
  const bool first = present_ < 0;
  present_ = state;
  if (present) {
    Log(context_.log, LogLevel::Info, "board connected");
  } else {
    Log(context_.log, first ? LogLevel::Notice : LogLevel::Warning,
        first ? "no board found; waiting for the board"
              : "board disconnected; waiting for the board");
  }
}

void HeadlessShell::ShowAccessDenied(bool denied) {
  // Said once while it lasts; said again only after it was over.
  if (denied == accessDenied_) return;
  accessDenied_ = denied;
  if (denied) {
    Log(context_.log, LogLevel::Warning,
        "a LED Message Board is present but may not be opened: install the udev rule "
        "70-vellumor.rules and add this user to the group vellumor (or log in at the seat), then "
        "plug the board in again");
  }
}

void HeadlessShell::StopPlayback() {
  // Nothing waits on this thread but the monitor: the stop may join the player here.
  context_.player.Stop();
  Log(context_.log, LogLevel::Info, "playback stopped");
}

void HeadlessShell::ApplyMessages() {
  // This Send saves anew; a retry still due would only repeat it.
  loop_->retryTimer.stop();
  retryDueMs_ = -1;
  Log(context_.log, LogLevel::Info,
      "applying " + std::to_string(context_.store.Count()) + " messages");
  context_.worker.Apply();
}

void HeadlessShell::ReportSettingsProblems() {
  // The store takes what it can from LED.ini and stops at the first row it cannot read; a sign
  // that shows fewer messages than its file holds must say why, or nobody will ever know.
  const std::string path = JoinPath(context_.layout.programFolder, "LED.ini");
  IniFile ini;
  if (!ini.Load(path)) {
    LogEntry entry{LogLevel::Warning, "LED.ini cannot be read; no messages to show", 0, path};
    context_.log.Write(entry);
    return;
  }
  const std::string total = ini.Get("MessageInformation", "MessageTotalNumber");
  char* end = nullptr;
  const long named = std::strtol(total.c_str(), &end, 10);
  if (total.empty() || end == total.c_str()) {
    LogEntry entry{LogLevel::Warning,
                   "LED.ini names no message count (MessageTotalNumber); no messages to show", 0,
                   path};
    context_.log.Write(entry);
    return;
  }
  if (named < 0 || named > kMaxMessages) {
    LogEntry entry{LogLevel::Warning,
                   "LED.ini's MessageTotalNumber " + total + " is not 0 to 8; no messages to show",
                   0, path};
    context_.log.Write(entry);
    return;
  }
  const int shown = context_.store.Count();
  if (shown < named) {
    const int row = shown + 1;
    const std::string type = ini.Get("MessageInformation", "MessageType" + std::to_string(row));
    LogEntry entry{LogLevel::Warning,
                   "LED.ini names " + std::to_string(named) + " messages but row " +
                       std::to_string(row) + " has the message type \"" + type +
                       "\" (TEXT or BITMAP expected); showing rows 1 to " + std::to_string(shown),
                   row, path};
    context_.log.Write(entry);
  }
}

void HeadlessShell::Reload() {
  if (shutDown_) return;
  // A reload asked for while one waits is the same reload.
  if (!reloadPending_) {
    reloadPending_ = true;
    reloadAsked_ = std::chrono::steady_clock::now();
  }
  ReloadCheck();
  if (reloadPending_ && !loop_->reloadTimer.isActive()) loop_->reloadTimer.start(kMonitorInterval);
}

void HeadlessShell::ReloadCheck() {
  if (shutDown_ || !reloadPending_) {
    loop_->reloadTimer.stop();
    return;
  }
  // The run is saving what it read before; the file is read again once it has written it.
  if (context_.worker.IsApplying()) return;
  // A file that has just changed may still be being written: it is read once it has stood
  // still (an editor that renames its new file over it gives a whole file at once). A name
  // with nothing behind it may be an editor's rename under way.
  bool recent = false;
  const bool there = FileThere(JoinPath(context_.layout.programFolder, "LED.ini"), recent);
  const bool tooLong = std::chrono::steady_clock::now() - reloadAsked_ >= kLongestSettle;
  if (!tooLong && (!there || recent)) return;
  loop_->reloadTimer.stop();
  reloadPending_ = false;
  ReadSettingsAgain();
}

void HeadlessShell::ReadSettingsAgain() {
  const bool wasPlaying = monitor_ && monitor_->PlaybackStarted() == 1;
  std::string why;
  if (!context_.store.Reload(why)) {
    LogEntry entry{LogLevel::Warning,
                   "LED.ini was not read again (" + why + "); the " +
                       std::to_string(context_.store.Count()) + " messages stay as they were",
                   0, JoinPath(context_.layout.programFolder, "LED.ini")};
    context_.log.Write(entry);
    return;
  }
  Log(context_.log, LogLevel::Info,
      "reloaded LED.ini: " + std::to_string(context_.store.Count()) + " messages");
  ReportSettingsProblems();
  // Played as the file has them, without saving: the file is the user's, and stays as it is.
  if (wasPlaying) context_.worker.PlaySaved();
}

void HeadlessShell::Shutdown(int exitCode) {
  if (shutDown_) return;
  shutDown_ = true;
  stopping_ = true;
  Log(context_.log, LogLevel::Info, "stopping");
  context_.notifier.Send("STOPPING=1\nSTATUS=stopped");
  if (monitor_) monitor_->StopTicking();
  loop_->watchdogTimer.stop();
  loop_->reloadTimer.stop();
  loop_->retryTimer.stop();
  for (auto it = attachments_.rbegin(); it != attachments_.rend(); ++it) {
    if (it->stop) it->stop();
  }
  // A stopped apply run still finishes its save; the worker waits for it when it is destroyed.
  context_.worker.StopApply();
  context_.player.Stop();
  QCoreApplication::exit(exitCode);
}

int RunHeadless(int argc, char** argv, bool headlessProgram,
                const std::function<void(HeadlessShell&, HeadlessContext&)>& attach) {
  // Before any thread exists, so that every thread inherits the mask and only the signalfd
  // below ever takes these handledSignals.
  sigset_t handledSignals;
  sigemptyset(&handledSignals);
  sigaddset(&handledSignals, SIGTERM);
  sigaddset(&handledSignals, SIGINT);
  sigaddset(&handledSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &handledSignals, nullptr);
  // A board that vanished mid-write must not end the program.
  signal(SIGPIPE, SIG_IGN);
  StartTrace("run");

  std::unique_ptr<LogSink> log = CreateLogSink();
  LoggingUserPrompt prompt(*log);

  const CommandLine commandLine = ParseCommandLine(argc, argv, headlessProgram);
  if (commandLine.action == CommandLine::Action::Refuse) {
    Log(*log, LogLevel::Error, commandLine.error + " Try --help.");
    return 2;
  }

  std::string layoutError;
  const ProgramLayout layout = PrepareProgramLayout(&layoutError);
  if (!layoutError.empty()) Log(*log, LogLevel::Error, layoutError);

  ServiceNotifier notifier = ServiceNotifier::FromEnvironment();
  std::unique_ptr<VoiceOutput> voice =
      WithVoiceLogFromEnvironment(CreateLazyPulseVoiceOutput(ProgramFolder()));
  SteadyClock clock;
  SingleInstance instance;

  // Declared before the core, whose end stops every way in still running.
  std::unique_ptr<LazyHttpService> http;
  ProgramCore core(layout, ReportTo(&prompt), *voice, clock);
  StartTrace("core");
  for (const std::string& error : core.BoardsErrors()) Log(*log, LogLevel::Error, error);
  MessageStore& store = core.Store();

  QCoreApplication::setApplicationName(QStringLiteral("Vellumor"));
  QCoreApplication app(argc, argv);
  StartTrace("application");

  if (!CheckStartup(instance, layout, &prompt, [&store] { store.RecoverStaging(); })) {
    notifier.Send("STATUS=stopped");
    return 1;
  }

  StartTrace("checks");
  const UniqueFd signalDescriptor(signalfd(-1, &handledSignals, SFD_CLOEXEC | SFD_NONBLOCK));
  const int signalFd = signalDescriptor.Get();
  if (signalFd < 0) {
    Log(*log, LogLevel::Error, "cannot watch for handledSignals");
    return 1;
  }

  int exitCode = 0;
  {
    HeadlessContext context{layout,        core.Device(), core.Preview(), core.GetPlayer(), store,
                            core.Worker(), *log,          prompt,         notifier};
    HeadlessShell shell(context);

    // The control socket and MQTT: the same command layer the window serves, over the same
    // objects, with this shell's order of Send and stop. Their lines go to the log.
    ControlShell controlShell;
    controlShell.post = [](std::function<void()> work) {
      QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work),
                                Qt::QueuedConnection);
    };
    controlShell.apply = [&shell] { shell.ApplyMessages(); };
    controlShell.stop = [&shell] { shell.StopPlayback(); };
    controlShell.saveRetry = [&shell] { return shell.SecondsToSaveRetry(); };
    ControlService& control =
        core.AttachControl(std::move(controlShell),
                           [&log](const std::string& line) { Log(*log, LogLevel::Notice, line); });
    // HTTP, on by default here: the page and the API over the same commands.
    HttpModuleOptions httpOptions;
    httpOptions.port = &control.Port();
    httpOptions.webFolder = HttpWebFolder(ProgramFolder());
    httpOptions.programFolder = layout.programFolder;
    httpOptions.enabledByDefault = true;
    http = std::make_unique<LazyHttpService>(
        httpOptions, [&log](const std::string& line) { Log(*log, LogLevel::Notice, line); },
        HttpModuleCandidates(ProgramFolder()));
    LazyHttpService& httpService = *http;
    core.Attach({"HTTP server",
                 [&httpService](std::string&) {
                   httpService.Start();
                   return true;
                 },
                 [&httpService] { httpService.Stop(); }, true});
    // A way in that does not start is logged; the program still plays: a board never goes dark
    // for want of one.
    const auto wayInFailed = [&log](const std::string& name, const std::string& error) {
      Log(*log, LogLevel::Error, "no " + name + ": " + error);
    };
    shell.Attach(ShellAttachment{[&core, wayInFailed](std::string&) {
                                   core.StartWaysIn(wayInFailed, true);
                                   return true;
                                 },
                                 [&core] { core.StopWaysIn(); },
                                 [&control](bool present) { control.BoardState(present); },
                                 [&control](bool stalled) { control.BoardStalled(stalled); },
                                 [&core](bool present) { return core.WantsTick(present); },
                                 [&core, wayInFailed] { core.StartWaysIn(wayInFailed); }});
    if (attach) attach(shell, context);

    QSocketNotifier signalNotifier(signalFd, QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&shell, signalFd] {
      signalfd_siginfo info{};
      while (read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo == SIGHUP) {
          shell.Reload();
        } else {
          shell.Shutdown(0);
        }
      }
    });

    StartTrace("attached");
    if (!shell.Start()) {
      shell.Shutdown(1);
      exitCode = 1;
    } else {
      exitCode = QCoreApplication::exec();
    }
    signalNotifier.setEnabled(false);
    // The ways in call back into this shell: they go with it.
    core.ReleaseControl();
  }
  // The core takes its parts down, the worker first, which waits for an apply run still saving.
  return exitCode;
}

}  // namespace vellumor
