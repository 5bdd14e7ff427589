#include "playback/Effects.h"

#include <algorithm>
#include <cstring>

#include "playback/LedFrame.h"

namespace vellumor {

namespace {

uint8_t* FrameColumn(CompiledMessage& message, int frameColumn) {
  return message.frame.Column(frameColumn);
}

const uint8_t* MessageColumn(const CompiledMessage& message, int column) {
  return message.columns.data() + static_cast<size_t>(column) * kColumnBytes;
}

bool HasColumn(const CompiledMessage& message, int column) {
  return column >= 0 && column < message.columnCount &&
         static_cast<size_t>(column + 1) * kColumnBytes <= message.columns.size();
}

// A sign wider than one board is drawn into the message's `sign`, display column 0 first.
bool OnSign(const CompiledMessage& message) {
  return message.screenColumns != message.board->columns;
}

int Screen(const CompiledMessage& message) { return message.screenColumns; }

uint8_t* DisplayColumn(CompiledMessage& message, int x) {
  if (OnSign(message)) return message.sign.data() + static_cast<size_t>(x) * kColumnBytes;
  return FrameColumn(message, message.board->firstColumn + x);
}

// The bytes of one display column where the message is drawn.
size_t DisplayColumnBytes(const CompiledMessage& message) {
  return OnSign(message) ? static_cast<size_t>(kColumnBytes)
                         : static_cast<size_t>(message.frame.Rows());
}

void ClearScreen(CompiledMessage& message) {
  message.frame.fill(0);
  std::fill(message.sign.begin(), message.sign.end(), 0);
}

// Vertical and still text leaves the frame dark from the column that the board's width names
// to the frame's end (on the standard board: frame columns 21..23, the shown area's last three).
void BlankTextTail(CompiledMessage& message) {
  if (OnSign(message)) return;  // a sign has no hidden columns
  const int from = std::min(message.board->columns, message.frame.Columns());
  std::memset(FrameColumn(message, from), 0,
              static_cast<size_t>(message.frame.Columns() - from) * message.frame.Rows());
}

// UP, DOWN and STABLE show one screen of a text, whatever its length.
int ScreenCount(const CompiledMessage& message) {
  if (message.type == MessageType::TEXT) return 1;
  return message.columnCount / Screen(message);
}

uint8_t Brightness(const CompiledMessage& message) {
  return static_cast<uint8_t>(message.brightnessCode & 0xFF);
}

bool ScrollVertical(EffectContext& context, CompiledMessage& message, const MessageRecord& record,
                    int row, int firstOffset, int lastOffset) {
  if (message.type == MessageType::TEXT) context.voices.PlayVoice(row, 0);
  int position = 0;
  const int step = firstOffset <= lastOffset ? 1 : -1;
  for (int screen = 0; screen < ScreenCount(message); ++screen) {
    if (message.type == MessageType::BITMAP)
      ForwardPictureSearch(context, record, row, screen + 1, position);
    for (int k = firstOffset;; k += step) {
      FillVertical(message, screen, k, message.columnCount - Screen(message) * screen,
                   message.type);
      if (PresentStep(context, message)) return true;
      if (k == lastOffset) break;
    }
  }
  return false;
}

}  // namespace

// The schedule begins when the pacer is made.
StepPacer::StepPacer(Clock& clock, StopSignal& stop)
    : clock_(clock), stop_(stop), next_(clock.Now()) {}

void StepPacer::Restart() { next_ = clock_.Now(); }

bool StepPacer::Wait(int32_t milliseconds) {
  next_ += std::chrono::milliseconds(milliseconds);
  const Clock::TimePoint now = clock_.Now();
  if (now < next_) return clock_.WaitUntil(next_, stop_);
  if (now - next_ >= kCatchUpLimit) {
    next_ = now;
    ++newGrids_;
  }
  return stop_.Requested();
}

void HeldFrame::Set(HidDevice& device, BoardSet* boards, const BoardModel& board,
                    const LedFrame& frame, uint8_t brightness) {
  MutexLock lock(lock_);
  held_ = true;
  device_ = &device;
  boards_ = boards;
  board_ = &board;
  frame_ = frame;
  brightness_ = brightness;
}

void HeldFrame::Clear() {
  MutexLock lock(lock_);
  held_ = false;
}

bool HeldFrame::Resend() {
  MutexLock lock(lock_);
  if (!held_) return false;
  if (boards_ != nullptr) {
    WriteFrame(*boards_, *board_, frame_, brightness_);
  } else {
    WriteFrame(*device_, *board_, frame_, brightness_);
  }
  return true;
}

void StepPacer::Hold(bool on) {
  holding_ = on;
  sentKnown_ = false;
  if (!on) {
    next_ = std::min(next_, clock_.Now());
    if (held_ != nullptr) held_->Clear();
  }
}

bool StepPacer::MayLeaveOut(const LedFrame& frame, uint8_t brightness) const {
  return holding_ && sentKnown_ && brightness == sentBrightness_ && frame == sentFrame_ &&
         (held_ != nullptr || next_ - sentAt_ < kHeldRefresh);
}

void StepPacer::Sent(const LedFrame& frame, uint8_t brightness) {
  if (!holding_) return;
  sentKnown_ = true;
  sentFrame_ = frame;
  sentBrightness_ = brightness;
  sentAt_ = next_;
}

bool StepPacer::Defer(int32_t milliseconds) {
  next_ += std::chrono::milliseconds(milliseconds);
  if (next_ - clock_.Now() >= kHeldAhead) return Settle();
  return stop_.Requested();
}

bool StepPacer::Settle() {
  const Clock::TimePoint now = clock_.Now();
  if (now < next_) return clock_.WaitUntil(next_, stop_);
  if (now - next_ >= kCatchUpLimit) {
    next_ = now;
    ++newGrids_;
  }
  return stop_.Requested();
}

Clock::TimePoint StepPacer::ScheduleNow() { return std::max(clock_.Now(), next_); }

// Sends the message's screen: one board's frame to the device or to every board of a set, or
// a sign's columns sliced into each place's frame.
static void Send(EffectContext& context, CompiledMessage& message, uint8_t brightness) {
  const BoardModel& board = *message.board;
  if (OnSign(message)) {
    if (context.boards != nullptr) {
      SendSignFrame(*context.boards, context.preview, board, message.sign.data(), Screen(message),
                    brightness);
    } else {
      SendFrame(context.device, context.preview, board,
                SignSlice(board, message.sign.data(), Screen(message), 0), brightness);
    }
  } else if (context.boards != nullptr) {
    SendFrame(*context.boards, context.preview, board, message.frame, brightness);
  } else {
    SendFrame(context.device, context.preview, board, message.frame, brightness);
  }
}

bool PresentStep(EffectContext& context, CompiledMessage& message) {
  StepPacer& pacer = context.pacer;
  const uint8_t brightness = Brightness(message);
  // A sign's columns are not in the frame the pacer compares, so every held step of it is sent.
  if (message.ray == 0 && pacer.Holding()) {
    if (OnSign(message) || !pacer.MayLeaveOut(message.frame, brightness)) {
      if (pacer.Settle()) return true;
      // Handed over before it is sent, so what is sent again is never older than the board's.
      if (HeldFrame* held = pacer.SharedHeld(); held != nullptr) {
        if (OnSign(message)) {
          held->Clear();
        } else {
          held->Set(context.device, context.boards, *message.board, message.frame, brightness);
        }
      }
      Send(context, message, brightness);
      pacer.Sent(message.frame, brightness);
    }
    return pacer.Defer(message.stepDelay);
  }
  if (pacer.Holding() && pacer.Settle()) return true;
  Send(context, message, brightness);
  pacer.Sent(message.frame, brightness);
  if (message.ray == 0) return pacer.Wait(message.stepDelay);
  const int32_t half = message.stepDelay / 2;
  if (pacer.Wait(half)) return true;
  ClearScreen(message);
  Send(context, message, brightness);
  pacer.Sent(message.frame, brightness);
  return pacer.Wait(half);
}

void FillVertical(CompiledMessage& message, int screen, int offset, int remaining, int32_t type) {
  const BoardModel& board = *message.board;
  for (int x = 0; x < Screen(message); ++x) {
    uint8_t* target = DisplayColumn(message, x);
    const int column = Screen(message) * screen + x;
    const bool present = x < remaining && HasColumn(message, column);
    for (int r = 0; r < board.rows; ++r) {
      const int source = r + offset;
      target[r] = present && source >= 0 && source < board.rows
                      ? MessageColumn(message, column)[source]
                      : 0;
    }
  }
  if (type == MessageType::TEXT) BlankTextTail(message);
}

void FillHorizontal(CompiledMessage& message, int start) {
  const size_t rows = DisplayColumnBytes(message);
  for (int x = 0; x < Screen(message); ++x) {
    uint8_t* target = DisplayColumn(message, x);
    if (HasColumn(message, start + x)) {
      std::memcpy(target, MessageColumn(message, start + x), rows);
    } else {
      std::memset(target, 0, rows);
    }
  }
}

void ForwardPictureSearch(EffectContext& context, const MessageRecord& record, int row, int index,
                          int& position) {
  while (position < kMaxPictures) {
    if (position >= 0 && record.pictures[position].pictureIndex == index) {
      context.voices.PlayVoice(row, position + 1);
      return;
    }
    ++position;
  }
}

void BackwardPictureSearch(EffectContext& context, const MessageRecord& record, int row, int index,
                           int& position) {
  // Entries without a usable picture carry index 0, so a search for 0 must not match them.
  if (index < 1) {
    position = -1;
    return;
  }
  while (position >= 0) {
    if (position < kMaxPictures && record.pictures[position].pictureIndex == index) {
      context.voices.PlayVoice(row, position + 1);
      return;
    }
    --position;
  }
}

bool ScrollDown(EffectContext& context, CompiledMessage& message, const MessageRecord& record,
                int row) {
  return ScrollVertical(context, message, record, row, -message.board->rows, message.rowCount - 1);
}

bool ScrollUp(EffectContext& context, CompiledMessage& message, const MessageRecord& record,
              int row) {
  return ScrollVertical(context, message, record, row, message.rowCount, -message.board->rows);
}

bool ScrollLeft(EffectContext& context, CompiledMessage& message, const MessageRecord& record,
                int row) {
  const int screen = Screen(message);
  int position = 0;
  for (int j = 0; j < message.columnCount; ++j) {
    if (message.type == MessageType::TEXT && j == 0) context.voices.PlayVoice(row, 0);
    if (message.type == MessageType::BITMAP && j % screen == 0) {
      ForwardPictureSearch(context, record, row, j / screen + 1, position);
    }
    FillHorizontal(message, j);
    if (PresentStep(context, message)) return true;
  }
  return false;
}

bool ScrollRight(EffectContext& context, CompiledMessage& message, const MessageRecord& record,
                 int row) {
  const int screen = Screen(message);
  int position = kMaxPictures - 1;
  for (int j = message.columnCount - 1; j >= 0; --j) {
    if (message.type == MessageType::TEXT && j == message.columnCount - 1)
      context.voices.PlayVoice(row, 0);
    if (message.type == MessageType::BITMAP && (j + 1) % screen == 0) {
      BackwardPictureSearch(context, record, row, (j + 1) / screen - 1, position);
    }
    FillHorizontal(message, j);
    if (PresentStep(context, message)) return true;
  }
  return false;
}

bool ShowStable(EffectContext& context, CompiledMessage& message, const MessageRecord& record,
                int row) {
  if (message.type == MessageType::TEXT) context.voices.PlayVoice(row, 0);
  const BoardModel& board = *message.board;
  const size_t rows = DisplayColumnBytes(message);
  int position = 0;
  for (int screen = 0; screen < ScreenCount(message); ++screen) {
    if (message.type == MessageType::BITMAP)
      ForwardPictureSearch(context, record, row, screen + 1, position);
    const int first = Screen(message) * screen;
    const int shown = std::min(message.columnCount - first, Screen(message));
    for (int step = 0; step < StableSteps(board); ++step) {
      ClearScreen(message);
      for (int x = 0; x < shown; ++x) {
        if (!HasColumn(message, first + x)) break;
        std::memcpy(DisplayColumn(message, x), MessageColumn(message, first + x), rows);
      }
      if (message.type == MessageType::TEXT) BlankTextTail(message);
      if (PresentStep(context, message)) return true;
      // Held, with the frame sent again by the tick, the screen's other steps show this same
      // frame: they are deferred together instead of being drawn and compared one by one.
      StepPacer& pacer = context.pacer;
      if (pacer.SharedHeld() != nullptr && pacer.Holding() && message.ray == 0 &&
          !OnSign(message)) {
        if (pacer.Defer(message.stepDelay * (StableSteps(board) - 1 - step))) return true;
        break;
      }
    }
  }
  return false;
}

bool PlayEffect(EffectContext& context, CompiledMessage* compiled, const MessageRecord* records,
                int row) {
  CompiledMessage& message = compiled[row];
  const MessageRecord& record = records[row];
  switch (message.rollDirection) {
    case RollDirection::UP:
      return ScrollUp(context, message, record, row);
    case RollDirection::DOWN:
      return ScrollDown(context, message, record, row);
    case RollDirection::LEFT:
      return ScrollLeft(context, message, record, row);
    case RollDirection::RIGHT:
      return ScrollRight(context, message, record, row);
    default:
      return ShowStable(context, message, record, row);
  }
}

}  // namespace vellumor
