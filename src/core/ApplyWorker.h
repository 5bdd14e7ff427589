// ApplyWorker: "save, then play", owned by one thread that takes its commands from a queue.
//
// Every way in (the editor's Send, the connection monitor, the control layer, a reload) hands
// its command to the worker and returns at once; the worker carries the commands out one after
// another on its own thread, above the store and the player, so neither of them ever calls the
// other. The commands:
//
//   Apply       a Send: prepares the records on the caller's thread (the brightness code, the
//               picture counts a save numbers afresh), then, on the worker, saves them
//               (MessageStore::Save) and starts the player on what was saved. When the save
//               fails and the player is not playing, it plays what it can rather than leave the
//               board dark: after a refused save (the staging folder in the way) the messages
//               as they are, whose BITMAP messages then have no usable pictures (only the TEXT
//               messages play); after a failed write the last saved state (SavedSnapshot).
//   StopApply   marks the current run stopped and returns after a pause of 100 ms without
//               waiting for it: the run finishes the save it is in and then starts no player; a
//               run still waiting in the queue saves nothing (its outcome says Skipped).
//   Play        starts the player on the messages as they are, without saving.
//   PlaySaved   starts the player on what LED.ini holds (after the file was read again).
//
// Apply ends the run before it (as StopApply does), so of several Sends the newest one's
// playback is the one that stays; a run that had already begun its player start when it was
// ended completes that start, and the next run's start follows it. Since one thread does all of
// it, saves never overlap each other, and player starts follow one another in the order the
// commands came.
//
// The destructor stops the current run, lets the command in progress end (a save still going
// included: it must not be cut off halfway), drops whatever still waits and joins the thread;
// the store and the player must outlive the worker. Nothing a run does waits for the user: what
// went wrong goes to the shell's report, which only hands it on, so this always ends.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "model/PlaybackSnapshot.h"
#include "platform/Mutex.h"
#include "store/MessageStore.h"

namespace vellumor {

class Player;

class ApplyWorker {
 public:
  // What a run calls to start playback, and whether the player plays now (asked when a run's
  // save failed). SetPlayer installs Player::Start and Player::Playing; tests install their own.
  // An empty starter starts nothing; without a probe the player counts as not playing.
  using PlayerStarter =
      std::function<void(const PlaybackSnapshot& snapshot, const VoiceSource& voices)>;
  // Hears the outcome of every run's save (Skipped included), on the worker's thread with no
  // lock of the store held; it must return at once. Removing a listener waits for a call in
  // progress.
  using SaveListener = std::function<void(const SaveOutcome& outcome)>;

  // `player` may be null (nothing is started until SetPlayer or SetPlayerStarter).
  ApplyWorker(MessageStore& store, Player* player);
  ~ApplyWorker();
  ApplyWorker(const ApplyWorker&) = delete;
  ApplyWorker& operator=(const ApplyWorker&) = delete;

  void SetPlayer(Player* player) EXCLUDES(lock_);
  void SetPlayerStarter(PlayerStarter starter) EXCLUDES(lock_);
  void SetPlayingProbe(std::function<bool()> playing) EXCLUDES(lock_);

  int AddSaveListener(SaveListener listener) EXCLUDES(listenersLock_);
  void RemoveSaveListener(int id) EXCLUDES(listenersLock_);

  // The commands (see above). Any thread; Apply's preparation changes the records, so it is
  // called where the editor's changes are made (the GUI thread).
  void Apply() EXCLUDES(lock_);
  void StopApply() EXCLUDES(lock_);
  // False (and nothing queued) while an earlier Play has not started the player yet.
  bool Play() EXCLUDES(lock_);
  void PlaySaved() EXCLUDES(lock_);

  // True while a run is going (queued or under way, and neither finished nor stopped).
  bool IsApplying() const EXCLUDES(lock_);
  // The number of the last run Apply started (1, 2, ...; 0 before the first).
  uint64_t LastRun() const { return runs_.load(); }

 private:
  struct Command {
    enum class Kind { Apply, Play, PlaySaved };
    Kind kind = Kind::Apply;
    uint64_t run = 0;  // Apply: the run's number
  };

  void Run() EXCLUDES(lock_);
  void RunApply(uint64_t run) EXCLUDES(lock_);
  void Start(const PlaybackSnapshot& snapshot) EXCLUDES(lock_);
  bool Stopped(uint64_t run) const EXCLUDES(lock_);
  void Queue(Command command) REQUIRES(lock_);
  void NotifySaved(const SaveOutcome& outcome) EXCLUDES(listenersLock_);

  MessageStore& store_;
  std::atomic<uint64_t> runs_{0};

  // The queue and the state of the runs, and what starts the player. Held only for a moment:
  // never while saving, starting the player or calling a listener.
  mutable Mutex lock_;
  std::condition_variable_any wake_;
  std::deque<Command> queue_ GUARDED_BY(lock_);
  uint64_t current_ GUARDED_BY(lock_) = 0;  // the run going now, 0 when none (or it was stopped)
  bool playPending_ GUARDED_BY(lock_) = false;
  bool ending_ GUARDED_BY(lock_) = false;
  PlayerStarter starter_ GUARDED_BY(lock_);
  std::function<bool()> playing_ GUARDED_BY(lock_);

  Mutex listenersLock_;  // held while a listener runs
  std::vector<std::pair<int, SaveListener>> listeners_ GUARDED_BY(listenersLock_);
  int nextListener_ GUARDED_BY(listenersLock_) = 1;

  std::thread thread_;  // last: it starts once everything above exists
};

}  // namespace vellumor
