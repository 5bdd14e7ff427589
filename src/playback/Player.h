// Player: owns playback, from the compiled messages to the thread that streams them.
//
// Start compiles the first message it is given and starts the player thread, which plays every
// compiled message once with its effect, in row order, waits 100 ms and begins again, until it
// is stopped. The other messages are compiled behind it, one after another in row order, on a
// compiler thread of that playback: the first message plays as soon as it is compiled, and the
// player thread that reaches a message whose compilation is not done waits for it (showing the
// notifications that come meanwhile), never leaving it out or playing another first. One
// picture is decoded at a time. Stop cuts the current wait short, ends the compilation after
// the picture in hand and joins both threads: when it returns, the old thread sends no further
// report, holds no lock and no longer reads the compiled messages. Start and Stop exclude each
// other through the player lock. Start compiles the first message without the lock (a picture
// import may take long), then takes it to stop the old threads, install the new messages and
// start the new threads, so an apply run that calls Start never leaves it half done. A Stop that
// arrives while a Start is compiling wins: that Start installs its messages but starts no
// thread.
//
// Records: Start is given a snapshot of the records and the roll speed table (taken by the store
// under its lock) and compiles from it. The picture searches of the effects read the picture
// indexes from that copy (the save numbers them before the snapshot is taken). Voice paths are
// read through the VoiceSource at each cue, so a voice changed in the editor plays from its next
// cue on.
//
// Nothing is allocated while frames are sent; a voice cue builds its path.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "model/MessageRecord.h"
#include "model/PlaybackSnapshot.h"
#include "platform/Clock.h"
#include "platform/Mutex.h"
#include "platform/Problem.h"
#include "playback/Effects.h"
#include "playback/Interlude.h"
#include "render/CompiledMessage.h"
#include "render/LedFont.h"

namespace vellumor {

class BoardSet;
class HidDevice;
class NotificationQueue;
class PreviewPanel;
class VoiceOutput;

class Player : public VoiceCues {
 public:
  // `programFolder` (native) is where relative media paths start; `report` (may be empty) hears
  // what went wrong while a Start compiled (pictures that can not be read): once every message
  // is compiled, and only what was not handed over before for the same messages (a replug
  // compiles them anew), on the thread that compiled the last of them. The messages are compiled
  // for `board`. Every reference must outlive the player.
  Player(HidDevice& device, PreviewPanel& preview, VoiceOutput& voice, Clock& clock,
         std::string programFolder, ProblemReport report, const BoardModel& board = kStandardBoard);
  ~Player() override;  // Stop

  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Stops the playback in progress, compiles the first of the snapshot's messages that plays
  // (at most 8; an empty TEXT and a BITMAP whose pictureCount is not 1..12 stay empty) with its
  // roll speed table and starts a new player thread from the first, and a compiler thread for
  // the others (see above). `voices` (may be null: no cue plays) must
  // outlive the playback: the cues read their paths from it while it plays. True when the
  // thread was created; with nothing to play (count 0, or no message that compiles) it sleeps
  // until the next Start or Stop ends it, without waking meanwhile. False also when a Stop was
  // called while this Start was compiling.
  bool Start(const PlaybackSnapshot& snapshot, const VoiceSource* voices) EXCLUDES(playerLock_);

  // The boards the frames go to instead of the device (null: the device), for a sign of
  // several boards mirroring one picture. Called before the first Start; `boards` must outlive
  // the player.
  void UseBoards(BoardSet* boards) { boards_ = boards; }

  // The width of the screen messages are compiled for: the board's columns, or, for boards that
  // span one sign, the board's for each of its places (as many as are known at this moment).
  int32_t ScreenColumns() const;

  // Ends the player thread, if any: cuts its wait short and joins it, then silences the voice
  // and pauses 100 ms. Does nothing at all when no thread runs.
  void Stop() EXCLUDES(playerLock_);

  // Starts voice `voiceNumber` of row `row` (0-based): 0 the record's own voiceFile, 1..12 that
  // of picture entry voiceNumber - 1. Plays only paths whose extension is ".wav" (a file name
  // without a dot counts as one), while sound is not muted, the path is not empty and the full path
  // (the media path rule) is at most 259 characters. Called on the player thread.
  void PlayVoice(int row, int voiceNumber) override NO_THREAD_SAFETY_ANALYSIS;  // see Run

  // Mute sound: while it is on no voice cue plays; the effects run unchanged. Turning it on also
  // silences a cue that is playing. Off for every new player, never saved; the Setting dialog
  // sets it. Any thread.
  void SetMuteSound(bool mute);
  bool MuteSound() const { return muteSound_.load() != 0; }

  // The LED font, loaded by the shell before the first Start and not written afterwards.
  LedFont& Font() { return font_; }
  // The board the messages are compiled for; notifications are compiled for it too.
  const BoardModel& Board() const { return board_; }

  // Notifications (see playback/Notification.h): set once, before the first Start, and
  // outliving the player. Every player thread then shows the waiting notifications first, and
  // a notification queued while a message plays interrupts it at its next step; the loop then
  // resumes at the start of the message it left. A stop cuts a notification short and puts it
  // back at the head of the queue.
  void SetNotifications(NotificationQueue* queue);
  // Starts a thread that only shows notifications (no messages) when no thread runs, so a
  // notification shows while playback is stopped. Does nothing when a thread runs, and never
  // waits: while a Start or Stop is under way it does nothing either (call it again later; the
  // control service does so at each connection monitor tick).
  void WakeForNotifications() EXCLUDES(playerLock_);

  // Held notifications: once this is on (before the first Start), the frame of a still
  // notification is sent again not by the player thread every 100 ms but by whoever calls
  // RefreshHeld, the connection monitor's tick, which wakes anyway; the player thread sleeps
  // until the picture changes or the notification ends. Off by default.
  void RefreshHeldOnTicks(bool on) { tickRefresh_ = on; }
  // Writes the held notification's frame to the board again, if one shows; false when none
  // does. Any thread; once Stop has returned it sends nothing of the stopped thread's.
  bool RefreshHeld() { return held_.Resend(); }

  // Interludes (live apps, playback/Interlude.h): set once, before the first Start, and
  // outliving the player. At each message boundary the player plays what the source says is
  // due there; a player with no message to play still asks once a pass while the source has
  // anything. WakeForInterludes tells a player that sleeps for lack of anything to play that the
  // source may have something now (it never interrupts a message). Any thread.
  void SetInterludes(InterludeSource* source) { interludes_ = source; }  // atomic: see above
  void WakeForInterludes();

  // What the board shows now: nothing (no thread, or the pause between passes), a message row
  // (1-based) or a notification.
  struct Showing {
    enum Kind { None, Message, Notification, App } kind = None;
    int row = 0;
    uint64_t id = 0;
    std::string key;
    bool operator==(const Showing& o) const {
      return kind == o.kind && row == o.row && id == o.id && key == o.key;
    }
  };
  Showing NowShowing() const EXCLUDES(showingLock_);
  // True while a thread plays messages (not one that only shows notifications).
  bool Playing() const;
  // Told on the player thread whenever NowShowing changes, and on the thread that starts or
  // stops playback when Playing changes. Must return at once. Setting or clearing one waits for
  // a call in progress, so once cleared it is not called again.
  void SetShowingListener(std::function<void(const Showing&)> listener) EXCLUDES(listenerLock_);
  void SetPlayingListener(std::function<void(bool playing)> listener) EXCLUDES(listenerLock_);

 private:
  bool StopLocked() REQUIRES(playerLock_);  // true when a thread was running
  // The compiler thread: compiles rows `from`..messageCount_ in order, telling the player thread
  // of each, and reports `problems` with its own once all are compiled. Reads the playback
  // fields as Run does (written before it starts, not again before it is joined).
  void CompileRest(int from, int32_t screen, Problems problems) NO_THREAD_SAFETY_ANALYSIS;
  // On the player thread: waits until row `row` (0-based) is compiled. False when stopped.
  bool WaitForCompiled(StepPacer& pacer, int row);
  // The player thread. It reads the playback fields below without the player lock, which the
  // analysis cannot follow: Start writes them before it creates the thread, and nothing writes
  // them again until Stop has joined it.
  void Run() NO_THREAD_SAFETY_ANALYSIS;
  enum class Overlay { None, Played, Stopped };
  Overlay PlayNotifications(StepPacer& pacer);
  void ClearInterruption();
  // Plays what the interlude source has due after `row`; true when the player was stopped. On
  // the player thread, reading the playback fields as Run does.
  bool PlayInterludes(StepPacer& pacer, int row, uint64_t pass) NO_THREAD_SAFETY_ANALYSIS;
  void StartNotificationThreadLocked() REQUIRES(playerLock_);
  void SetShowing(const Showing& showing) EXCLUDES(showingLock_);
  void SetPlaying(bool playing) EXCLUDES(listenerLock_);

  const BoardModel& board_;
  HidDevice& device_;
  PreviewPanel& preview_;
  VoiceOutput& voice_;
  Clock& clock_;
  const std::string programFolder_;
  const ProblemReport report_;
  ShownWarnings shownWarnings_;  // the compilation problems reported, per state of the messages
  LedFont font_;
  std::atomic<int32_t> muteSound_{0};

  // The player lock: guards every field below against Start and Stop running at once. The
  // player thread reads them without it: they are written only while no thread runs.
  std::atomic<uint64_t> stops_{0};  // Stop calls so far, read by Start around its compilation
  mutable Mutex playerLock_;
  std::thread thread_ GUARDED_BY(playerLock_);
  StopSignal stop_;  // requested and reset under the player lock; waited on by the thread
  int32_t messageCount_ GUARDED_BY(playerLock_) = 0;
  const VoiceSource* voices_ GUARDED_BY(playerLock_) = nullptr;  // read at each cue
  std::array<MessageRecord, kMaxMessages> recordCopies_ GUARDED_BY(playerLock_){};  // the snapshot
  std::array<CompiledMessage, kMaxMessages> compiled_ GUARDED_BY(playerLock_);
  std::array<int32_t, kRollSpeedSteps> rollSpeeds_ GUARDED_BY(playerLock_){};  // the snapshot's
  std::thread compiler_ GUARDED_BY(playerLock_);
  // Rows 1..compiledRows_ are compiled (or need no compilation): the compiler thread counts up,
  // the player thread reads it before it plays a row. compiled_[i] is written before the count
  // passes i and not again while the playback lasts.
  std::atomic<int> compiledRows_{0};
  std::atomic<bool> compileCancelled_{false};   // the compiler thread stops after its picture
  std::atomic<bool> waitingForCompile_{false};  // the player thread waits for compiledRows_
  // True while the compiler thread compiles; it hands its problems over afterwards, and a Stop
  // waits for the compilation only, never for that (the report may wait for the user). The
  // thread itself is joined by the next Start or the destructor.
  Mutex compileLock_;
  std::condition_variable_any compileChanged_;
  bool compiling_ GUARDED_BY(compileLock_) = false;
  void WaitForCompilerIdle() EXCLUDES(compileLock_);

  // Set before the first Start, read by the player thread.
  NotificationQueue* notifications_ = nullptr;
  BoardSet* boards_ = nullptr;
  std::atomic<InterludeSource*> interludes_{nullptr};
  std::vector<Interlude> due_;  // the player thread's, reused between boundaries
  std::atomic<bool> tickRefresh_{false};
  HeldFrame held_;                 // the held notification's frame, for RefreshHeld
  std::atomic<bool> idle_{false};  // the thread sleeps for lack of anything to play
  // True from a Stop's request until the next thread starts: a request of stop_ without it is
  // an interruption for a notification, not a stop.
  std::atomic<bool> stopping_{false};
  std::atomic<bool> playing_{false};
  mutable Mutex showingLock_;
  Showing showing_ GUARDED_BY(showingLock_);
  Mutex listenerLock_;  // held while a listener runs, so clearing one waits for a call in progress
  std::function<void(const Showing&)> showingListener_ GUARDED_BY(listenerLock_);
  std::function<void(bool)> playingListener_ GUARDED_BY(listenerLock_);
};

}  // namespace vellumor
