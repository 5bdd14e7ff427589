// HeadlessShell: the program without a window, for a sign that nobody sits in front of.
//
// It runs the window program's parts unchanged (the message store reading LED.ini, the apply
// run, the player and the connection monitor's 100 ms tick) in a QCoreApplication: no platform
// plugin, no display, no tray. What the window would show in a box goes to the log and every
// question takes its default answer at once (LoggingUserPrompt), so nothing waits for a person.
//
// Signals arrive through a signalfd watched by the event loop (they are blocked in every thread
// before any thread starts): SIGTERM and SIGINT stop the monitor, the player and any apply run,
// whose save is allowed to finish (the store's destructor waits for it), and end the program
// with 0; SIGHUP reads LED.ini again and, when the board was playing, plays the new messages. A
// reload only reads: it never saves, so it never replaces the file nor what it points to; it
// waits for an apply run that is saving and for a file that is still being written (until it
// has not changed for half a second, or ten seconds have passed; a missing file is waited for
// as long, as an editor's rename may be under way), and keeps the messages it has
// when the file is empty, unreadable or not a regular file, and says so.
//
// A save that fails is tried again, after 2 s, then twice as long each time up to a minute,
// until one succeeds or a Send comes; the log says so, as STATUS= and `status` do. A board
// that is connected but has taken no report for five seconds is logged once while it lasts.
//
// Under systemd (NOTIFY_SOCKET): READY=1 once the font is loaded and every attached way in (the
// control socket) accepts; the board's first look, the monitor's start, the report on LED.ini
// and the ways in that get going on threads of their own (MQTT, HTTP) follow at once, before
// the event loop takes any request that needs the main thread (`status` meanwhile answers that
// the board is not known yet); STATUS= "playing", "waiting for the board" or "stopped" as they
// change; STOPPING=1 at shutdown; and, when the unit has WatchdogSec=, WATCHDOG=1 from a timer
// that asks the PlaybackWatchdog, which follows the frames the player thread hands on, so a
// stalled stream stops the pings and gets the service restarted.
//
// Test hooks (environment): VELLUMOR_TEST_STALL_FILE=PATH holds the player thread after each
// frame while PATH exists, a stalled stream on purpose. VELLUMOR_START_TRACE=1 writes the time of
// each stage of the start to standard error (platform/StartTrace.h, bench/app/README.md).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ProgramLayout.h"

namespace vellumor {

class ApplyWorker;
class ConnectionMonitor;
class HidDevice;
class LogSink;
class MessageStore;
class Player;
class PreviewPanel;
struct SaveOutcome;
class ServiceNotifier;
class UserPrompt;

// Everything the shell runs, built by RunHeadless; every reference outlives the shell. A way in
// that takes orders from outside (the control socket's command layer) is given this too.
struct HeadlessContext {
  ProgramLayout layout;
  HidDevice& device;
  PreviewPanel& preview;
  Player& player;
  MessageStore& store;
  ApplyWorker& worker;
  LogSink& log;
  UserPrompt& prompt;
  ServiceNotifier& notifier;
};

// A way in attached to the shell (the control socket). `start` runs on the event loop's thread
// before READY=1 and before the monitor has started; it returns true once it accepts
// connections, or false with `error` set, which ends the program with an error before READY=1.
// `afterReady` runs once READY=1 is said and the monitor ticks, for what need not hold the
// service manager. `stop` runs first at shutdown. `boardState` hears the board's presence on the
// monitor's ticks: when it changed, and whenever `wantsTick` (asked on the monitor's worker, so
// thread-safe) says it has work for one. Any may be empty.
struct ShellAttachment {
  std::function<bool(std::string& error)> start;
  std::function<void()> stop;
  std::function<void(bool present)> boardState;
  std::function<void(bool stalled)> boardStalled = {};
  std::function<bool(bool present)> wantsTick = {};
  std::function<void()> afterReady = {};
};

class HeadlessShell {
 public:
  explicit HeadlessShell(HeadlessContext context);
  ~HeadlessShell();
  HeadlessShell(const HeadlessShell&) = delete;
  HeadlessShell& operator=(const HeadlessShell&) = delete;

  void Attach(ShellAttachment attachment);

  // Loads the font, starts the attached ways in and tells systemd it is ready; then opens the
  // board and starts the monitor. False (logged) when an attachment failed to start.
  bool Start();
  // SIGHUP: LED.ini read again (see the header comment).
  void Reload();
  // SIGTERM, SIGINT: everything stopped; the event loop is asked to end with `exitCode`.
  void Shutdown(int exitCode);

  // Send and stop in the monitor's order, for a way in that asks for them (event loop thread).
  void ApplyMessages();
  void StopPlayback();

  // What STATUS= says now.
  std::string Status() const;
  // Seconds until a failed save is tried again, or -1 when none is due. Any thread.
  int SecondsToSaveRetry() const;
  uint64_t FramesSent() const { return frames_.load(std::memory_order_relaxed); }
  const ConnectionMonitor& Monitor() const;  // once Start has returned true

 private:
  struct Loop;
  void WatchdogCheck();
  void ShowState(bool present);
  void ShowAccessDenied(bool denied);
  void ReportSettingsProblems();
  void PublishStatus();
  bool WantsTick(bool present) const;
  void ReportStall();  // logs a board that stopped or resumed taking reports, once each
  void FrameSent();
  void SaveFinished(const SaveOutcome& outcome);
  void ReloadCheck();
  void ReadSettingsAgain();

  HeadlessContext context_;
  std::unique_ptr<ConnectionMonitor> monitor_;
  std::unique_ptr<Loop> loop_;
  std::vector<ShellAttachment> attachments_;
  std::atomic<uint64_t> frames_{0};    // frames the player thread has handed on
  std::atomic<bool> stopping_{false};  // set at shutdown; ends a stall on purpose
  std::string stallFile_;
  int present_ = -1;  // the board's state last logged: 1, 0, or -1 before the first tick
  bool accessDenied_ = false;
  bool reloadPending_ = false;
  bool shutDown_ = false;
  bool stalledShown_ = false;
  std::string statusSent_;
  int saveListener_ = 0;
  int retryDelayMs_ = 0;  // the wait before the next retry; 0: the last save was fine
  std::atomic<int64_t> retryDueMs_{-1};  // steady-clock ms of the retry due, -1 none
  // When the reload waiting for LED.ini to settle was asked for.
  std::chrono::steady_clock::time_point reloadAsked_{};
  // Whether the status last sent said the player plays (the monitor's worker reads it to know
  // when the status needs a tick).
  std::atomic<int> playingSent_{-1};
};

// The whole headless program: parses the command line, decides the program folder, builds the
// parts, runs the start-up checks (a refusal is logged and ends it with 1), attaches the control
// socket (the ControlService the window uses too; "show" is refused, there being no window) and
// the MQTT bridge when vellumor.conf names a broker,
// runs the shell until a signal ends it, and takes everything down. `headlessProgram` is true
// for vellumord, which has no window at all. `attach` may attach further ways in before the
// shell starts.
int RunHeadless(int argc, char** argv, bool headlessProgram,
                const std::function<void(HeadlessShell&, HeadlessContext&)>& attach = {});

}  // namespace vellumor
