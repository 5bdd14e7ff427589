// ProgramCore: the program's object graph, built in one place for both programs (the window and
// the headless one), and the ways in that take orders from outside.
//
// It builds, in this order, the notification queue, the board link (the simulated board when
// VELLUMOR_HID_SOCKETS is set), the preview model, the player, the message store (which reads
// LED.ini as it is built) and the apply worker, and takes them down in the reverse order (the
// worker first, which waits for a save still going). None of them holds a Qt object, so the core
// is built before Qt starts and taken down after it has ended.
//
// The shells decide only how a result reaches a person (a box, a log line, a reply) and how work
// reaches their main thread. A shell hands the core its ControlShell (AttachControl): the core
// builds the control service, the target of every control request, and attaches the two ways in
// it serves, the control socket and MQTT (when vellumor.conf names a broker). Another way in
// (an HTTP server, say) is attached the same way with Attach, on top of Control()'s port:
//
//     core.Attach({"http", [&](std::string& error) { return http.Start(error); },
//                  [&] { http.Stop(); }});
//
// StartWaysIn starts them in the order attached (the headless shell the background ones, MQTT and
// HTTP, only after READY=1), StopWaysIn stops them in the reverse order, and
// ReleaseControl takes them and the control service down (the shell's callbacks must not be
// called once the shell is gone). The connection monitor's ticks reach the control service
// through BoardState and WantsTick.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ApplyWorker.h"
#include "core/ControlService.h"
#include "device/BoardSet.h"
#include "device/HidDevice.h"
#include "net/BoardsConfig.h"
#include "platform/Problem.h"
#include "platform/ProgramLayout.h"
#include "playback/Notification.h"
#include "playback/Player.h"
#include "preview/PreviewPanel.h"
#include "store/MessageStore.h"

namespace vellumor {

class Clock;
class LazyMqttService;
class VoiceOutput;

// One way in beside the editor: started once the program runs, stopped at its end.
struct WayIn {
  std::string name;                               // in the messages about it ("control socket")
  std::function<bool(std::string& error)> start;  // false: it did not start, `error` says why
  std::function<void()> stop;
  // It gets going on a thread of its own (waits for a broker, loads a module): nothing is
  // promised once `start` returns, so a shell may start it after saying it is ready.
  bool background = false;
};

class ProgramCore {
 public:
  // Every reference outlives the core. `report` hears the problems of the player's compilations
  // and of the store's saves, for the shell to tell a person (may be empty: nothing is told).
  ProgramCore(const ProgramLayout& layout, const ProblemReport& report, VoiceOutput& voice,
              Clock& clock);
  ~ProgramCore();  // ReleaseControl; then the parts, in the reverse order of construction
  ProgramCore(const ProgramCore&) = delete;
  ProgramCore& operator=(const ProgramCore&) = delete;

  const ProgramLayout& Layout() const { return layout_; }
  NotificationQueue& Notifications() { return notifications_; }
  HidDevice& Device() { return device_; }
  PreviewPanel& Preview() { return preview_; }
  Player& GetPlayer() { return player_; }
  MessageStore& Store() { return store_; }
  ApplyWorker& Worker() { return worker_; }

  // What was wrong with vellumor.conf's [boards] (the shell logs it); single mode then.
  const std::vector<std::string>& BoardsErrors() const { return boardsErrors_; }

  // The LED font and the Unicode font (loaded when a text needs it), from where the layout says.
  void LoadFonts();

  // Builds the control service over the parts with the shell's callbacks, and attaches the
  // control socket and MQTT (whose lines go to `mqttLog`; empty: standard error). Once.
  ControlService& AttachControl(ControlShell shell,
                                std::function<void(const std::string&)> mqttLog);
  ControlService* Control() { return control_.get(); }
  // One more way in; before StartWaysIn.
  void Attach(WayIn way);
  // Starts every way in; one that fails is handed to `failed` with its name and why, and the
  // others start all the same (a board never goes dark for want of a socket).
  // With `foregroundOnly`, only the ways in that are not `background` start now; a later call
  // starts the rest.
  void StartWaysIn(
      const std::function<void(const std::string& name, const std::string& error)>& failed,
      bool foregroundOnly = false);
  void StopWaysIn();
  // StopWaysIn, then the ways in and the control service are gone.
  void ReleaseControl();

  // The connection monitor's ticks (the shell's main thread), and whether the control service
  // needs one although the board's presence did not change (any thread).
  void BoardState(bool present, bool stalled);
  bool WantsTick(bool present) const;

 private:
  ProgramLayout layout_;
  NotificationQueue notifications_;
  HidDevice device_;
  PreviewPanel preview_;
  // Mirror and span only (null in single mode); it outlives the player, which writes to it.
  BoardsSettings boardsSettings_;
  std::vector<std::string> boardsErrors_;
  std::unique_ptr<BoardSet> boards_;
  Player player_;
  MessageStore store_;
  ApplyWorker worker_;

  std::unique_ptr<ControlService> control_;
  std::unique_ptr<LazyMqttService> mqtt_;  // after control_: it uses control_'s port
  std::vector<WayIn> waysIn_;
  std::vector<bool> waysStarted_;  // parallel to waysIn_
};

}  // namespace vellumor
