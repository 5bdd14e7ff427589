#include <gtest/gtest.h>

#include <thread>

#include "platform/Clock.h"

namespace vellumor {
namespace {

using namespace std::chrono_literals;

TEST(Clock, SteadyWaitEndsAtItsDeadlineOrAtOnceOnAStop) {
  SteadyClock clock;
  StopSignal stop;
  const auto start = clock.Now();
  EXPECT_FALSE(clock.WaitUntil(start + 20ms, stop));
  EXPECT_GE(clock.Now() - start, 20ms);
  EXPECT_FALSE(clock.WaitUntil(start - 1s, stop));  // a deadline already past

  std::thread stopper([&] {
    std::this_thread::sleep_for(30ms);
    stop.Request();
  });
  const auto before = clock.Now();
  EXPECT_TRUE(clock.WaitUntil(before + 60s, stop));
  EXPECT_LT(clock.Now() - before, 30s);  // only a hang gets near the minute
  stopper.join();

  // A request that came before the wait ends it too, until the signal is reset.
  EXPECT_TRUE(clock.WaitUntil(clock.Now() + 60s, stop));
  stop.Reset();
  EXPECT_FALSE(stop.Requested());
  EXPECT_FALSE(clock.WaitUntil(clock.Now() + 1ms, stop));
}

TEST(Clock, VirtualTimeMovesToEachDeadlineAndRecordsTheWaits) {
  VirtualClock clock;
  StopSignal stop;
  const Clock::TimePoint zero{};
  EXPECT_FALSE(clock.WaitUntil(zero + 100ms, stop));
  EXPECT_EQ(clock.Now(), zero + 100ms);
  EXPECT_FALSE(clock.WaitUntil(zero + 50ms, stop));  // in the past: time stays
  EXPECT_EQ(clock.Now(), zero + 100ms);
  clock.Advance(5ms);
  clock.Sleep(10ms);
  EXPECT_EQ(clock.Now(), zero + 115ms);
  const auto waits = clock.Waits();
  ASSERT_EQ(waits.size(), 3u);
  EXPECT_EQ(waits[0].deadline, zero + 100ms);
  EXPECT_EQ(waits[1].start, zero + 100ms);
  EXPECT_TRUE(waits[2].sleep);
  stop.Request();
  EXPECT_TRUE(clock.WaitUntil(zero + 1s, stop));
  EXPECT_EQ(clock.Now(), zero + 115ms);  // a stopped wait takes no time
}

TEST(Clock, VirtualWaitBeyondTheHorizonParksUntilStopped) {
  VirtualClock clock;
  StopSignal stop;
  clock.SetHorizon(Clock::TimePoint{} + 200ms);
  bool stopped = false;
  std::thread waiter([&] {
    stopped = !clock.WaitUntil(Clock::TimePoint{} + 100ms, stop) &&
              clock.WaitUntil(Clock::TimePoint{} + 300ms, stop);
  });
  ASSERT_TRUE(clock.WaitUntilParked());
  EXPECT_EQ(clock.Now(), Clock::TimePoint{} + 100ms);
  clock.Sleep(1s);  // a sleep is never parked
  stop.Request();
  waiter.join();
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(clock.WaitUntilParked(10ms));
}

}  // namespace
}  // namespace vellumor
