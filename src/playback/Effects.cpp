#include "playback/Effects.h"

#include <algorithm>
#include <cstring>

#include "playback/LedFrame.h"

namespace vellumor {

namespace {

constexpr int kDisplayRows = 7;
constexpr int kTextBlankFrom = 21;  // frame columns 21..23 stay dark in vertical and still text
constexpr int kStableSteps = 21;

uint8_t* FrameColumn(CompiledMessage& message, int frameColumn) {
  return message.frame.data() + static_cast<size_t>(frameColumn) * kFrameRows;
}

const uint8_t* MessageColumn(const CompiledMessage& message, int column) {
  return message.columns.data() + static_cast<size_t>(column) * kFrameRows;
}

bool HasColumn(const CompiledMessage& message, int column) {
  return column >= 0 && column < message.columnCount &&
         static_cast<size_t>(column + 1) * kFrameRows <= message.columns.size();
}

// A sign wider than one board is drawn into the message's `sign`, display column 0 first.
bool OnSign(const CompiledMessage& message) { return message.screenColumns != kScreenColumns; }

int Screen(const CompiledMessage& message) { return message.screenColumns; }

uint8_t* DisplayColumn(CompiledMessage& message, int x) {
  if (OnSign(message)) return message.sign.data() + static_cast<size_t>(x) * kFrameRows;
  return FrameColumn(message, kFirstDisplayColumn + x);
}

void ClearScreen(CompiledMessage& message) {
  message.frame.fill(0);
  std::fill(message.sign.begin(), message.sign.end(), 0);
}

void BlankTextTail(CompiledMessage& message) {
  if (OnSign(message)) return;  // a sign has no hidden columns
  std::memset(FrameColumn(message, kTextBlankFrom), 0,
              static_cast<size_t>(kFrameColumns - kTextBlankFrom) * kFrameRows);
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

static void Send(EffectContext& context, CompiledMessage& message) {
  if (OnSign(message)) {
    if (context.boards != nullptr) {
      SendSignFrame(*context.boards, context.preview, message.sign.data(), Screen(message),
                    Brightness(message));
    } else {
      SendFrame(context.device, context.preview, SignSlice(message.sign.data(), Screen(message), 0),
                Brightness(message));
    }
  } else if (context.boards != nullptr) {
    SendFrame(*context.boards, context.preview, message.frame, Brightness(message));
  } else {
    SendFrame(context.device, context.preview, message.frame, Brightness(message));
  }
}

bool PresentStep(EffectContext& context, CompiledMessage& message) {
  Send(context, message);
  if (message.ray == 0) return context.pacer.Wait(message.stepDelay);
  const int32_t half = message.stepDelay / 2;
  if (context.pacer.Wait(half)) return true;
  ClearScreen(message);
  Send(context, message);
  return context.pacer.Wait(half);
}

void FillVertical(CompiledMessage& message, int screen, int offset, int remaining, int32_t type) {
  for (int x = 0; x < Screen(message); ++x) {
    uint8_t* target = DisplayColumn(message, x);
    const int column = Screen(message) * screen + x;
    const bool present = x < remaining && HasColumn(message, column);
    for (int r = 0; r < kDisplayRows; ++r) {
      const int source = r + offset;
      target[r] = present && source >= 0 && source < kDisplayRows
                      ? MessageColumn(message, column)[source]
                      : 0;
    }
  }
  if (type == MessageType::TEXT) BlankTextTail(message);
}

void FillHorizontal(CompiledMessage& message, int start) {
  for (int x = 0; x < Screen(message); ++x) {
    uint8_t* target = DisplayColumn(message, x);
    if (HasColumn(message, start + x)) {
      std::memcpy(target, MessageColumn(message, start + x), kFrameRows);
    } else {
      std::memset(target, 0, kFrameRows);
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
  return ScrollVertical(context, message, record, row, -7, message.rowCount - 1);
}

bool ScrollUp(EffectContext& context, CompiledMessage& message, const MessageRecord& record,
              int row) {
  return ScrollVertical(context, message, record, row, message.rowCount, -7);
}

bool ScrollLeft(EffectContext& context, CompiledMessage& message, const MessageRecord& record,
                int row) {
  int position = 0;
  for (int j = 0; j < message.columnCount; ++j) {
    if (message.type == MessageType::TEXT && j == 0) context.voices.PlayVoice(row, 0);
    if (message.type == MessageType::BITMAP && j % Screen(message) == 0) {
      ForwardPictureSearch(context, record, row, j / Screen(message) + 1, position);
    }
    FillHorizontal(message, j);
    if (PresentStep(context, message)) return true;
  }
  return false;
}

bool ScrollRight(EffectContext& context, CompiledMessage& message, const MessageRecord& record,
                 int row) {
  int position = kMaxPictures - 1;
  for (int j = message.columnCount - 1; j >= 0; --j) {
    if (message.type == MessageType::TEXT && j == message.columnCount - 1)
      context.voices.PlayVoice(row, 0);
    if (message.type == MessageType::BITMAP && (j + 1) % Screen(message) == 0) {
      BackwardPictureSearch(context, record, row, (j + 1) / Screen(message) - 1, position);
    }
    FillHorizontal(message, j);
    if (PresentStep(context, message)) return true;
  }
  return false;
}

bool ShowStable(EffectContext& context, CompiledMessage& message, const MessageRecord& record,
                int row) {
  if (message.type == MessageType::TEXT) context.voices.PlayVoice(row, 0);
  int position = 0;
  for (int screen = 0; screen < ScreenCount(message); ++screen) {
    if (message.type == MessageType::BITMAP)
      ForwardPictureSearch(context, record, row, screen + 1, position);
    const int first = Screen(message) * screen;
    const int shown = std::min(message.columnCount - first, Screen(message));
    for (int step = 0; step < kStableSteps; ++step) {
      ClearScreen(message);
      for (int x = 0; x < shown; ++x) {
        if (!HasColumn(message, first + x)) break;
        std::memcpy(DisplayColumn(message, x), MessageColumn(message, first + x), kFrameRows);
      }
      if (message.type == MessageType::TEXT) BlankTextTail(message);
      if (PresentStep(context, message)) return true;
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
