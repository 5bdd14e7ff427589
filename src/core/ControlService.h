// ControlService: the program's side of the command layer, shared by the window and the
// headless shell (no Qt here).
//
// It carries the control requests out over the program's own objects: the message store (with
// its own operations, locks, save and media rules, exactly as the editor uses them), the player,
// the notification queue and the board state the shell's connection monitor reports. It owns the
// command layer and, once StartServer is called, the control socket.
//
// What only a shell can do comes in as callbacks (ControlShell): running work on the main thread
// (store operations are main-thread operations), telling the window that the store changed,
// raising the window, a Send and a stop of playback in the shell's own order. Requests never
// wait for the main thread: they are posted there and answered from there.
//
// A notification's media are checked here as every way in's are; what it shows is built and
// compiled in playback (BuildNotification), on the thread that submits it (the socket's), with
// the LED font and the store's speed table; it never blocks the player.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "control/CommandLayer.h"
#include "control/ControlTarget.h"
#include "device/BoardSet.h"
#include "live/AppRegistry.h"
#include "live/DigitFont.h"
#include "live/LiveRotation.h"
#include "live/WallClock.h"
#include "platform/Mutex.h"

namespace vellumor {

class ApplyWorker;
class ControlServer;
class MessageStore;
class NotificationQueue;
class Player;
class PreviewPanel;

struct ControlShell {
  // Runs the function on the main thread later; never waits. Required.
  std::function<void(std::function<void()>)> post;
  // The window repaints what it shows of the store (may be empty: no window).
  std::function<void()> storeChanged;
  // Raises the window (empty: there is none, and "show" is refused).
  std::function<void()> show;
  // Send (save and play) and stop playback, in the shell's order. Main thread.
  std::function<void()> apply;
  std::function<void()> stop;
  // Seconds until a failed save is tried again, or -1 when none is due (may be empty: the shell
  // does not retry). Any thread.
  std::function<int()> saveRetry;
  // A save is done: `ok` with the `messages` the board now shows, or not with `why` (in the
  // code page) (may be empty). Called on the main thread.
  std::function<void(bool ok, int messages, const std::string& why)> saved;
};

class ControlService final : public control::ControlTarget {
 public:
  // Every reference outlives the service. It installs the player's notification queue and
  // listeners, the preview's frame observer and a listener of the apply worker's saves (which
  // reports "saved" and "save_failed"); construct it before the first Start of the player.
  ControlService(MessageStore& store, ApplyWorker& worker, Player& player, NotificationQueue& queue,
                 PreviewPanel& preview, ControlShell shell);
  ~ControlService() override;  // StopServer; takes its observers back

  // Listens on `socketPath` (ControlSocketPath() when empty). False with `error` set.
  bool StartServer(const std::string& socketPath, std::string& error);
  void StopServer();

  // The port every other way in uses (MQTT, tests).
  CommandPort& Port() { return layer_; }
  control::CommandLayer& Layer() { return layer_; }

  // Called by the shell on the connection monitor's ticks (main thread).
  void BoardState(bool present);
  // True while the connected board has taken no report for a while (the monitor tells).
  void BoardStalled(bool stalled) { stalled_ = stalled; }
  // Whether BoardState has something to do although the board's presence did not change: the
  // brightness changed, or a notification waits for a player thread. Any thread.
  bool WantsTick(bool present) const;

  // ControlTarget
  void Notify(control::NotifyRequest request, control::Done done) override;
  void Dismiss(bool all, std::string key, control::Done done) override;
  void Messages(control::Done done) override;
  void Message(int row, control::Done done) override;
  void SetMessage(int row, control::MessageChanges changes, control::Done done) override;
  void Add(int type, control::MessageChanges changes, control::Done done) override;
  void Remove(int row, control::Done done) override;
  void Swap(int row, int other, control::Done done) override;
  void Brightness(int level, control::Done done) override;
  void Send(control::Done done) override;
  void Stop(control::Done done) override;
  void Play(control::Done done) override;
  void Status(control::Done done) override;
  void Boards(control::Done done) override;
  // What `boards` and `status` list: every board with its key, its place and whether it is
  // connected, and the mode. Set before the server starts.
  void UseBoards(std::function<std::vector<BoardPlace>()> boards, BoardMode mode) {
    boards_ = std::move(boards);
    boardMode_ = mode;
  }
  void Show(control::Done done) override;
  void AppSet(live::App app, control::Done done) override;
  void AppRemove(std::string name, control::Done done) override;
  void Apps(control::Done done) override;

  // Live apps: reads the digit font beside the LED font `fontFile`, the apps from the state folder
  // and the built-ins to turn on from `configFile` ([apps] clock=yes, date=yes), and puts them in
  // the player's rotation. Call it once, before the player's first Start; `log` (may be empty)
  // takes the problems in words.
  void StartApps(const std::string& fontFile, const std::string& configFile,
                 const std::function<void(const std::string&)>& log);

 private:
  void OnMain(std::function<void()> work);
  void StoreChanged();
  nlohmann::json MessageJson(int row) const;                                       // main thread
  control::Outcome ApplyChanges(int row, const control::MessageChanges& changes);  // main thread
  // Turns media bytes into files of the media folder and checks every media path of `changes`
  // for row `row` (main thread); the first refusal, or ok.
  control::Outcome PrepareMedia(int row, control::MessageChanges& changes);

  MessageStore& store_;
  ApplyWorker& worker_;
  Player& player_;
  std::function<std::vector<BoardPlace>()> boards_;
  BoardMode boardMode_ = BoardMode::Single;
  NotificationQueue& queue_;
  PreviewPanel& preview_;
  ControlShell shell_;
  control::CommandLayer layer_;

  void NoteBrightness();  // main thread

  std::atomic<int> connected_{-1};  // -1 before the first tick
  std::atomic<bool> stalled_{false};
  int saveListener_ = 0;
  Mutex saveLock_;
  nlohmann::json lastSave_ GUARDED_BY(saveLock_);  // the last save's outcome, for status
  // The store's brightness as the main thread last saw it, for the threads that may not read
  // the store: its level (status) and code (notifications).
  std::atomic<int> brightnessLevel_{1};
  std::atomic<int> brightnessCode_{1};
  // Live apps (StartApps); null until then.
  std::unique_ptr<live::SystemWallClock> wallClock_;
  std::unique_ptr<live::DigitFont> digits_;
  std::unique_ptr<live::AppRegistry> apps_;
  std::unique_ptr<live::LiveRotation> rotation_;

  std::unique_ptr<ControlServer> server_;
  Mutex sessionsLock_;
  std::map<int, std::shared_ptr<control::CommandLayer::Session>> sessions_
      GUARDED_BY(sessionsLock_);

  std::atomic<uint64_t> notificationPictures_{0};  // names the pictures notifications send as bytes
};

}  // namespace vellumor
