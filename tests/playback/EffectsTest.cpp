#include <gtest/gtest.h>

#include <cstdlib>

#include "playback/EffectTestSupport.h"
#include "playback/Effects.h"

namespace vellumor {
namespace {

using testing::BitmapRecord;
using testing::DisplayImage;
using testing::EffectRig;
using testing::MakeBitmap;
using testing::MakeText;

constexpr int kOutOfRangeDirection = 7;

TEST(Effects, StepCountsAndDurationsOfEveryDirection) {
  struct Case {
    const char* name;
    bool bitmap;
    int direction;
    size_t steps;
  } cases[] = {
      {"TEXT UP", false, RollDirection::UP, 16},
      {"TEXT DOWN", false, RollDirection::DOWN, 15},
      {"TEXT LEFT", false, RollDirection::LEFT, 33},
      {"TEXT RIGHT", false, RollDirection::RIGHT, 33},
      {"TEXT STABLE", false, RollDirection::STABLE, 21},
      {"TEXT code 7", false, kOutOfRangeDirection, 21},
      {"BITMAP UP", true, RollDirection::UP, 48},
      {"BITMAP DOWN", true, RollDirection::DOWN, 45},
      {"BITMAP LEFT", true, RollDirection::LEFT, 84},
      {"BITMAP RIGHT", true, RollDirection::RIGHT, 84},
      {"BITMAP STABLE", true, RollDirection::STABLE, 63},
      {"BITMAP code 7", true, kOutOfRangeDirection, 84},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EffectRig rig;
    // Two characters, or three pictures.
    CompiledMessage message =
        c.bitmap ? MakeBitmap(3, c.direction, 100) : MakeText(2, c.direction, 100);
    EXPECT_FALSE(rig.Play(message, c.bitmap ? BitmapRecord({0, 1, 2}) : MessageRecord{}));
    EXPECT_EQ(rig.log.Count(), 4 * c.steps);
    EXPECT_EQ(rig.NowMs(), static_cast<long long>(100 * c.steps));
    for (const auto& report : rig.log.Reports()) EXPECT_EQ(report.bytes[1], c.bitmap ? 2 : 1);
  }
}

TEST(Effects, StableTextOfTenCharactersShowsItsFirstThree) {
  EffectRig rig;
  CompiledMessage message = MakeText(10, RollDirection::STABLE, 47);
  rig.Play(message);
  const auto frames = rig.Frames();
  ASSERT_EQ(frames.size(), 21u);
  for (const DisplayImage& frame : frames) {
    for (int x = 0; x < 21; ++x) {
      // Characters at display columns 0..4, 6..10, 12..16; the fourth one's start is blanked.
      const bool lit = x < 18 && x % 6 != 5;
      for (int r = 0; r < 7; ++r) ASSERT_EQ(frame.lit[x][r], lit ? 1 : 0) << x << "," << r;
    }
  }
  EXPECT_EQ(rig.NowMs(), 21 * 47);
}

TEST(Effects, DownTextOfOneCharacterComesInAtTheTopAndLeavesAtTheBottom) {
  EffectRig rig;
  CompiledMessage message = MakeText(1, RollDirection::DOWN, 100);
  rig.Play(message);
  const auto frames = rig.Frames();
  ASSERT_EQ(frames.size(), 15u);
  for (int step = 0; step < 15; ++step) {
    const int k = step - 7;  // message row r + k is drawn on display row r
    for (int x = 0; x < 21; ++x) {
      for (int r = 0; r < 7; ++r) {
        const bool lit = x < 5 && r + k >= 0 && r + k <= 6;
        ASSERT_EQ(frames[step].lit[x][r], lit ? 1 : 0)
            << "step " << step << " x " << x << " r " << r;
      }
    }
  }
  EXPECT_TRUE(frames.front().Dark());
  EXPECT_TRUE(frames.back().Dark());
  EXPECT_EQ(frames[7].LitCount(), 35);
}

TEST(Effects, UpTextComesInAtTheBottomTopRowFirst) {
  EffectRig rig;
  CompiledMessage message = MakeText(1, RollDirection::UP, 100);
  rig.Play(message);
  const auto frames = rig.Frames();
  ASSERT_EQ(frames.size(), 16u);
  EXPECT_TRUE(frames[0].Dark());
  EXPECT_TRUE(frames[1].Dark());
  EXPECT_TRUE(frames[15].Dark());
  // k = 6: only the message's top row, on the bottom display row.
  EXPECT_EQ(frames[2].LitCount(), 5);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(frames[2].lit[x][0], 1);
  EXPECT_EQ(frames[8].LitCount(), 35);
}

TEST(Effects, LeftTextOfTwoCharactersTakes33StepsAndFlashesIn66Frames) {
  for (int ray : {0, 1}) {
    SCOPED_TRACE(ray);
    EffectRig rig;
    CompiledMessage message = MakeText(2, RollDirection::LEFT, 100, ray);
    rig.Play(message);
    const auto frames = rig.Frames();
    const auto times = rig.FrameTimes();
    ASSERT_EQ(frames.size(), ray ? 66u : 33u);
    EXPECT_EQ(rig.NowMs(), 3300);
    const int perStep = ray ? 2 : 1;
    for (int j = 0; j < 33; ++j) {
      const DisplayImage& frame = frames[static_cast<size_t>(j * perStep)];
      EXPECT_EQ(times[static_cast<size_t>(j * perStep)], 100 * j);
      // Message column j + x is on display column x; the text starts at message column 21.
      for (int x = 0; x < 21; ++x) {
        const int column = j + x - 21;
        const bool lit = column >= 0 && column < 12 && column % 6 != 5;
        ASSERT_EQ(frame.lit[x][3], lit ? 1 : 0) << "j " << j << " x " << x;
      }
      if (ray) {
        EXPECT_TRUE(frames[static_cast<size_t>(j * 2 + 1)].Dark());
        EXPECT_EQ(times[static_cast<size_t>(j * 2 + 1)], 100 * j + 50);
      }
    }
    EXPECT_TRUE(frames[0].Dark());
    // The last step shows only the message's last column (dark) at the left edge.
    EXPECT_TRUE(frames[frames.size() - perStep].Dark());
    EXPECT_EQ(frames[static_cast<size_t>(31 * perStep)].LitCount(), 7);
  }
}

TEST(Effects, RightTextEntersAtTheLeftWithItsLastColumn) {
  EffectRig rig;
  CompiledMessage message = MakeText(2, RollDirection::RIGHT, 100);
  rig.Play(message);
  const auto frames = rig.Frames();
  ASSERT_EQ(frames.size(), 33u);
  EXPECT_TRUE(frames[0].Dark());       // column 32, the last (dark) gap
  EXPECT_EQ(frames[1].LitCount(), 7);  // column 31 at the left edge
  EXPECT_EQ(frames[1].lit[0][0], 1);
  EXPECT_TRUE(frames.back().Dark());  // the lead-in
}

TEST(Effects, TextVoiceStartsBeforeTheFirstStepInEveryDirection) {
  for (int direction : {0, 1, 2, 3, 4, kOutOfRangeDirection}) {
    SCOPED_TRACE(direction);
    EffectRig rig;
    CompiledMessage message = MakeText(2, direction, 100);
    rig.Play(message);
    const auto cues = rig.cues.Cues();
    ASSERT_EQ(cues.size(), 1u);
    EXPECT_EQ(cues[0].voice, 0);
    EXPECT_EQ(cues[0].row, 0);
    EXPECT_EQ(cues[0].framesBefore, 0u);
  }
}

TEST(Effects, PictureVoicesStartWhenTheirScreensComeUp) {
  struct Cue {
    int voice;
    size_t framesBefore;
  };
  struct Case {
    const char* name;
    int direction;
    MessageRecord record;
    std::vector<Cue> cues;
  } cases[] = {
      {"RIGHT 1,2,3", RollDirection::RIGHT, BitmapRecord({0, 1, 2}), {{3, 0}, {2, 21}, {1, 42}}},
      // Pictures in entries 2, 5 and 9 only: the search for index 0 at the lead-in's last column
      // must not take entry 1, which has no usable picture.
      {"RIGHT in 3,6,10",
       RollDirection::RIGHT,
       BitmapRecord({2, 5, 9}),
       {{10, 0}, {6, 21}, {3, 42}}},
      {"LEFT 1,2,3", RollDirection::LEFT, BitmapRecord({0, 1, 2}), {{1, 0}, {2, 21}, {3, 42}}},
      {"LEFT in 3,6,10", RollDirection::LEFT, BitmapRecord({2, 5, 9}), {{3, 0}, {6, 21}, {10, 42}}},
      {"UP", RollDirection::UP, BitmapRecord({0, 1, 2}), {{1, 0}, {2, 16}, {3, 32}}},
      {"DOWN", RollDirection::DOWN, BitmapRecord({4, 7, 11}), {{5, 0}, {8, 15}, {12, 30}}},
      {"STABLE", RollDirection::STABLE, BitmapRecord({0, 1, 2}), {{1, 0}, {2, 21}, {3, 42}}},
      // The out-of-range code plays STABLE over the lead-in screen too: picture 1 with screen 0.
      {"code 7", kOutOfRangeDirection, BitmapRecord({0, 1, 2}), {{1, 0}, {2, 21}, {3, 42}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EffectRig rig;
    CompiledMessage message = MakeBitmap(3, c.direction, 10);
    rig.Play(message, c.record);
    const auto cues = rig.cues.Cues();
    ASSERT_EQ(cues.size(), c.cues.size());
    for (size_t i = 0; i < cues.size(); ++i) {
      EXPECT_EQ(cues[i].voice, c.cues[i].voice) << i;
      EXPECT_EQ(cues[i].framesBefore, c.cues[i].framesBefore) << i;
    }
  }
}

TEST(Effects, PictureSearchesKeepTheirPosition) {
  EffectRig rig;
  MessageRecord record = BitmapRecord({3, 7});
  int position = 0;
  ForwardPictureSearch(rig.context, record, 0, 2, position);
  EXPECT_EQ(position, 7);
  ForwardPictureSearch(rig.context, record, 0, 1, position);  // already passed: not found
  EXPECT_EQ(position, 12);
  ForwardPictureSearch(rig.context, record, 0, 2, position);  // no later search looks again
  EXPECT_EQ(position, 12);
  ASSERT_EQ(rig.cues.Cues().size(), 1u);
  EXPECT_EQ(rig.cues.Cues()[0].voice, 8);

  position = 11;
  BackwardPictureSearch(rig.context, record, 0, 1, position);
  EXPECT_EQ(position, 3);
  BackwardPictureSearch(rig.context, record, 0, 2, position);
  EXPECT_EQ(position, -1);
  EXPECT_EQ(rig.cues.Cues().size(), 2u);
}

TEST(Effects, StepDelayZeroFollowsWithoutWaiting) {
  EffectRig rig;
  CompiledMessage message = MakeText(3, RollDirection::STABLE, 0);
  rig.Play(message);
  EXPECT_EQ(rig.log.Count(), 4u * 21);
  EXPECT_EQ(rig.NowMs(), 0);
}

TEST(Effects, StepDelayOneWithFlashWaitsNothing) {
  EffectRig rig;
  CompiledMessage message = MakeText(1, RollDirection::STABLE, 1, 1);
  rig.Play(message);
  const auto frames = rig.Frames();
  ASSERT_EQ(frames.size(), 42u);
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].Dark(), i % 2 == 1) << i;
  EXPECT_EQ(rig.NowMs(), 0);
}

TEST(Effects, OddStepDelayWithFlashWaitsTwoHalves) {
  EffectRig rig;
  CompiledMessage message = MakeText(1, RollDirection::STABLE, 47, 1);
  rig.Play(message);
  const auto times = rig.FrameTimes();
  ASSERT_EQ(times.size(), 42u);
  EXPECT_EQ(times[1], 23);
  EXPECT_EQ(times[2], 46);
  EXPECT_EQ(rig.NowMs(), 21 * 46);
}

TEST(Effects, SlowWritesDoNotStretchTheMessage) {
  for (int ray : {0, 1}) {
    SCOPED_TRACE(ray);
    EffectRig rig;
    rig.log.writeCost = [](size_t) { return std::chrono::milliseconds(3); };  // 12 ms a frame
    CompiledMessage message = MakeText(2, RollDirection::LEFT, 100, ray);
    rig.Play(message);
    const auto times = rig.FrameTimes();
    ASSERT_EQ(times.size(), ray ? 66u : 33u);
    const long long period = ray ? 50 : 100;
    for (size_t k = 0; k < times.size(); ++k)
      EXPECT_EQ(times[k], period * static_cast<long long>(k));
    EXPECT_EQ(rig.NowMs(), 33 * 100);
  }
}

TEST(Effects, AnOverrunIsWonBackByTheStepsItHeldUp) {
  EffectRig rig;
  // The writes of frame 2 take 250 ms in all; every other frame is quick.
  rig.log.writeCost = [](size_t report) {
    return std::chrono::microseconds(report / 4 == 2 ? 62500 : 1000);
  };
  CompiledMessage message = MakeText(1, RollDirection::STABLE, 100);
  rig.Play(message);
  const auto times = rig.FrameTimes();
  ASSERT_EQ(times.size(), 21u);
  EXPECT_EQ(times[1], 100);
  EXPECT_EQ(times[2], 200);
  EXPECT_EQ(times[3], 450);  // at once after frame 2's writes, not at its deadline 300
  EXPECT_EQ(times[4], 454);  // also held up (due at 400): at once after frame 3's writes
  for (size_t k = 5; k < times.size(); ++k) {
    // Back on the first grid: the hold-up cost the steps in it, not every step after it.
    EXPECT_EQ(times[k], 100 * static_cast<long long>(k)) << k;
  }
}

// One slow frame (its four writes together take `slowFrameMs`) among quick ones, 100 ms steps:
// the steps it held up go at once and the grid holds; a hold-up beyond the catch-up limit
// starts one new grid from the moment the late step goes out.
TEST(Effects, LateStepsAreWonBackOnTheGridUnlessTheStallWasLong) {
  struct Case {
    const char* name;
    int slowFrameMs;
    std::vector<long long> expectedFrom2;  // frames 2.. 6
    int newGrids;
  };
  const std::vector<Case> cases = {
      {"quick writes stay on the grid", 4, {200, 300, 400, 500, 600}, 0},
      {"late by half a step: sent at once, the next on the grid",
       150,
       {200, 350, 400, 500, 600},
       0},
      {"late by almost a step: still the same grid", 196, {200, 396, 400, 500, 600}, 0},
      {"late by a step: the late one goes at once, the grid is kept",
       220,
       {200, 420, 420, 500, 600},
       0},
      {"slow by two and a half steps: the steps held up go at once, then the grid",
       250,
       {200, 450, 450, 500, 600},
       0},
      {"held up beyond the catch-up limit: a new grid from then",
       650,
       {200, 850, 950, 1050, 1150},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EffectRig rig;
    const int slow = c.slowFrameMs;
    rig.log.writeCost = [slow](size_t report) {
      return std::chrono::microseconds(report / 4 == 2 ? slow * 250 : 0);
    };
    CompiledMessage message = MakeText(1, RollDirection::STABLE, 100);
    rig.Play(message);
    const auto times = rig.FrameTimes();
    ASSERT_EQ(times.size(), 21u);  // nothing skipped
    for (size_t k = 0; k < c.expectedFrom2.size(); ++k)
      EXPECT_EQ(times[k + 2], c.expectedFrom2[k]) << k + 2;
    const long long shift = c.expectedFrom2.back() - 600;
    for (size_t k = 7; k < times.size(); ++k)
      EXPECT_EQ(times[k], 100 * static_cast<long long>(k) + shift) << k;
    EXPECT_EQ(rig.pacer.NewGrids(), c.newGrids);
  }
}

// Every other frame's writes take 6 ms of a 4 ms step, so every other step is 2 ms late: the
// late ones go at once and the rest stay on the first grid, with no drift over the message.
TEST(Effects, RepeatedSmallLatenessNeverMovesTheGrid) {
  EffectRig rig;
  rig.log.writeCost = [](size_t report) {
    return std::chrono::microseconds((report / 4) % 2 == 1 ? 1500 : 0);
  };
  CompiledMessage message = MakeText(2, RollDirection::LEFT, 4);
  rig.Play(message);
  const auto times = rig.FrameTimes();
  ASSERT_EQ(times.size(), 33u);
  for (size_t k = 1; k < times.size(); ++k) {
    EXPECT_EQ(times[k], 4 * static_cast<long long>(k) + (k % 2 == 0 ? 2 : 0)) << k;
  }
  EXPECT_EQ(rig.pacer.NewGrids(), 0);
}

TEST(Effects, AStopEndsTheEffectAtItsNextWait) {
  EffectRig rig;
  rig.stop.Request();
  CompiledMessage message = MakeText(2, RollDirection::LEFT, 100, 1);
  EXPECT_TRUE(rig.Play(message));
  EXPECT_EQ(rig.log.Count(), 4u);  // the first frame only, not even its dark half
  EXPECT_EQ(rig.NowMs(), 0);

  // A stop with stepDelay 0 too, where no wait happens.
  EffectRig fast;
  fast.cues.onCue = [&] { fast.stop.Request(); };
  CompiledMessage still = MakeText(1, RollDirection::STABLE, 0);
  EXPECT_TRUE(fast.Play(still));
  EXPECT_EQ(fast.log.Count(), 4u);
}

TEST(Effects, FillingNeverLightsTheHiddenColumns) {
  CompiledMessage message = MakeText(2, RollDirection::LEFT, 0);
  for (auto& b : message.columns) b = 1;  // every LED of the strip lit, row 7 included
  message.frame.fill(0);
  FillHorizontal(message, 0);
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 8; ++r) EXPECT_EQ(message.frame[static_cast<size_t>(c * 8 + r)], 0);
  }
  FillVertical(message, 0, 0, message.columnCount, MessageType::TEXT);
  for (int r = 0; r < 8; ++r) {
    EXPECT_EQ(message.frame[static_cast<size_t>(3 * 8 + r)], 1);   // row 7 kept from before
    EXPECT_EQ(message.frame[static_cast<size_t>(21 * 8 + r)], 0);  // TEXT: columns 21..23 dark
  }
  // Columns beyond the strip read as dark, whatever the start.
  FillHorizontal(message, message.columnCount - 1);
  for (int x = 1; x < 21; ++x) EXPECT_EQ(message.frame[static_cast<size_t>((3 + x) * 8)], 0);
  FillHorizontal(message, -40);
  for (int x = 0; x < 21; ++x) EXPECT_EQ(message.frame[static_cast<size_t>((3 + x) * 8)], 0);
}

}  // namespace
}  // namespace vellumor
