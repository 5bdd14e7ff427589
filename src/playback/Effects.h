// The scroll effects: how one compiled message is played once on the board.
//
// PlayEffect picks the effect of the message's roll direction (UP, DOWN, LEFT, RIGHT, and
// STABLE for STABLE and any other code) and runs it to its end: each step is drawn into the
// message's own frame (its board's) and presented with PresentStep, which sends it and waits the
// step delay (with flash: half the delay lit, then an all-dark frame for the other half). The
// effects start the voice cues when a text or a picture comes up.
//
// Timing: every wait goes through a StepPacer, which keeps one schedule of deadlines, so the
// time the device writes take does not stretch a message: step k of a message that starts at t
// leaves at t + k x d (its dark frame at t + k x d + d / 2). A step that comes late (a slow
// write, a busy machine) is sent at once and the ones after it keep their deadlines on the same
// grid, so the steps that were held up go without waiting until the message is back on time:
// a busy spell costs the steps in it, not every step after it. Only a stall of
// StepPacer::kCatchUpLimit or more (a suspended machine, a board that stopped reading) starts a
// new grid from that moment instead of sending half a second of steps back to back. Nothing is
// skipped. A stop cuts the current wait short; every effect then returns true at once, and
// sends nothing more.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "model/MessageRecord.h"
#include "platform/Clock.h"
#include "platform/Mutex.h"
#include "render/CompiledMessage.h"

namespace vellumor {

class BoardSet;
class HidDevice;
class PreviewPanel;

// Where the effects start the voice cues: voice 0 is the message's own voice, voice n (1..12)
// that of picture entry n - 1 of row `row` (0-based, the compiled message's index).
class VoiceCues {
 public:
  virtual ~VoiceCues() = default;
  virtual void PlayVoice(int row, int voiceNumber) = 0;
};

// The frame a held notification shows, for a thread that wakes anyway (the connection monitor's
// tick) to send again while the player sleeps until the picture changes or the notification
// ends. Set and Clear wait for a re-send in progress: once Clear returns the frame is not sent
// again, and a frame the player sends after its Set is never followed by an older one.
class HeldFrame {
 public:
  // From now on Resend sends `frame` to `boards` (null: to `device`).
  void Set(HidDevice& device, BoardSet* boards, const BoardModel& board, const LedFrame& frame,
           uint8_t brightness) EXCLUDES(lock_);
  void Clear() EXCLUDES(lock_);
  // Writes the held frame's reports to the board (not to the preview, which shows it already);
  // false, sending nothing, when no frame is held. Any thread.
  bool Resend() EXCLUDES(lock_);

 private:
  Mutex lock_;
  bool held_ GUARDED_BY(lock_) = false;
  HidDevice* device_ GUARDED_BY(lock_) = nullptr;
  BoardSet* boards_ GUARDED_BY(lock_) = nullptr;
  const BoardModel* board_ GUARDED_BY(lock_) = nullptr;
  LedFrame frame_ GUARDED_BY(lock_);
  uint8_t brightness_ GUARDED_BY(lock_) = 0;
};

// One schedule of deadlines on a Clock, cut short by a StopSignal.
class StepPacer {
 public:
  StepPacer(Clock& clock, StopSignal& stop);

  // The schedule begins again now (after a notification has interrupted the messages).
  void Restart();

  // How late a step may be and still be won back by the steps after it.
  static constexpr std::chrono::milliseconds kCatchUpLimit{500};

  // Moves the next deadline on by `milliseconds` (one step) and waits until it. A deadline
  // passed by less than kCatchUpLimit does not wait and keeps the grid; one passed by more does
  // not wait either and starts a new grid from now. True when stopped.
  bool Wait(int32_t milliseconds);

  // Grids started by an overrun since this pacer was made (a Restart does not count).
  int NewGrids() const { return newGrids_; }

  // While a notification holds the board, a frame equal to the one last sent goes out again
  // only once kHeldRefresh has passed since, and the waits of the steps in between are taken as
  // one, before the next frame that goes out: the thread wakes once per frame sent, not once
  // per step. With a HeldFrame shared (ShareHeld) the frame is not sent again by the player at
  // all: the frames it sends while holding are handed to the HeldFrame, whose owner sends them
  // again, and the player waits only for the next changed frame or the notification's end (at
  // least every kHeldAhead, so an hour's notification's steps are not all worked out at once).
  // Off again, the schedule continues from now at the latest (what was left out of a
  // cut-short notification is not waited for) and the HeldFrame holds nothing.
  static constexpr std::chrono::milliseconds kHeldRefresh{100};
  static constexpr std::chrono::milliseconds kHeldAhead{10000};
  void ShareHeld(HeldFrame* held) { held_ = held; }
  HeldFrame* SharedHeld() const { return held_; }
  void Hold(bool on);
  bool Holding() const { return holding_; }
  // Whether a held step may leave out `frame`: the same frame and brightness as the last sent,
  // due less than kHeldRefresh after it.
  bool MayLeaveOut(const LedFrame& frame, uint8_t brightness) const;
  void Sent(const LedFrame& frame, uint8_t brightness);
  // A held step: the deadline moves on by `milliseconds` without a wait. True when stopped.
  bool Defer(int32_t milliseconds);
  // Waits for the steps deferred so far (until the current deadline). True when stopped.
  bool Settle();
  // The time the schedule has reached: now, or the deadline of the deferred steps.
  Clock::TimePoint ScheduleNow();

  Clock& clock() { return clock_; }

 private:
  Clock& clock_;
  StopSignal& stop_;
  Clock::TimePoint next_;
  int newGrids_ = 0;
  bool holding_ = false;
  bool sentKnown_ = false;
  LedFrame sentFrame_;
  uint8_t sentBrightness_ = 0;
  Clock::TimePoint sentAt_{};  // the deadline the last held frame went out at
  HeldFrame* held_ = nullptr;
};

struct EffectContext {
  HidDevice& device;
  PreviewPanel& preview;
  StepPacer& pacer;
  VoiceCues& voices;
  // Several boards mirroring the frames: they go to every board of the set instead of `device`.
  BoardSet* boards = nullptr;
};

// Plays compiled message `row` once with the effect of its direction. `records` are the
// message records, read for the picture indexes of the picture searches. True when stopped.
bool PlayEffect(EffectContext& context, CompiledMessage* compiled, const MessageRecord* records,
                int row);

// Sends the message's frame and waits one step; with flash, waits half a step, sends an
// all-dark frame (clearing the message's frame) and waits the other half. True when stopped.
bool PresentStep(EffectContext& context, CompiledMessage& message);

// The shown rows of every display column (the message's board) from screen `screen` moved down
// by `offset` rows (message row r + offset lands on display row r); columns at or beyond
// `remaining` (counted from the screen's first column) are dark. The rows above the shown ones
// stay. A TEXT then has the frame dark from the frame column the board's width names (on the
// standard board 21..23).
void FillVertical(CompiledMessage& message, int screen, int offset, int remaining, int32_t type);

// Every display column (all the frame's rows) from message columns start onwards, one screen;
// columns outside the message are dark.
void FillHorizontal(CompiledMessage& message, int start);

bool ScrollUp(EffectContext& context, CompiledMessage& message, const MessageRecord& record,
              int row);
bool ScrollDown(EffectContext& context, CompiledMessage& message, const MessageRecord& record,
                int row);
bool ScrollLeft(EffectContext& context, CompiledMessage& message, const MessageRecord& record,
                int row);
bool ScrollRight(EffectContext& context, CompiledMessage& message, const MessageRecord& record,
                 int row);
bool ShowStable(EffectContext& context, CompiledMessage& message, const MessageRecord& record,
                int row);

// The picture searches, which start a picture's voice when its screen comes up. `position`
// belongs to one run of an effect and persists between its searches. Forward: from the
// position upwards to entry 11, the first entry whose pictureIndex is `index` has its voice
// started and keeps the position; none found leaves it at 12. Backward: the same downwards to
// entry 0, none found leaves it at -1; a search for index 0 (or below) finds nothing.
void ForwardPictureSearch(EffectContext& context, const MessageRecord& record, int row, int index,
                          int& position);
void BackwardPictureSearch(EffectContext& context, const MessageRecord& record, int row, int index,
                           int& position);

}  // namespace vellumor
