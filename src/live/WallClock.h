// WallClock: the time of day and the calendar, for what the board shows of them.
//
// The player paces its steps on the monotonic Clock (platform/Clock.h); what a clock, a date or a
// countdown shows, and when an app expires, comes from a WallClock instead, so tests fix it.
#pragma once

#include <cstdint>

#include "platform/Mutex.h"

namespace vellumor::live {

// A local civil time, broken down. weekday 0 = Sunday; yearDay 0 = 1 January.
struct CivilTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int weekday = 4, yearDay = 0;
};

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int year, int month, int day);
// A civil time with its weekday and day of the year filled in (the fields as given, not
// normalised: the caller gives a valid date).
CivilTime MakeCivil(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// The civil time as seconds since 1970-01-01 00:00 of the same calendar, and back.
int64_t CivilSeconds(const CivilTime& t);
CivilTime CivilFromSeconds(int64_t seconds);

class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual CivilTime LocalNow() = 0;
  // Seconds since the Unix epoch: what expiry times are kept in, across restarts.
  virtual int64_t EpochSeconds() = 0;
  // Seconds since the program started.
  virtual int64_t UptimeSeconds() = 0;
};

// The system's clock and time zone.
class SystemWallClock final : public WallClock {
 public:
  SystemWallClock();
  CivilTime LocalNow() override;
  int64_t EpochSeconds() override;
  int64_t UptimeSeconds() override;

 private:
  int64_t started_;  // monotonic seconds at construction
};

// A clock that shows what the test sets: local time is the epoch time read as UTC.
class FixedWallClock final : public WallClock {
 public:
  explicit FixedWallClock(int64_t epochSeconds = 0, int64_t uptime = 0)
      : epoch_(epochSeconds), uptime_(uptime) {}
  void Set(const CivilTime& t) EXCLUDES(lock_) {
    MutexLock lock(lock_);
    epoch_ = CivilSeconds(t);
  }
  void Advance(int64_t seconds) EXCLUDES(lock_) {
    MutexLock lock(lock_);
    epoch_ += seconds;
    uptime_ += seconds;
  }
  CivilTime LocalNow() override EXCLUDES(lock_) {
    MutexLock lock(lock_);
    return CivilFromSeconds(epoch_);
  }
  int64_t EpochSeconds() override EXCLUDES(lock_) {
    MutexLock lock(lock_);
    return epoch_;
  }
  int64_t UptimeSeconds() override EXCLUDES(lock_) {
    MutexLock lock(lock_);
    return uptime_;
  }

 private:
  Mutex lock_;
  int64_t epoch_ GUARDED_BY(lock_);
  int64_t uptime_ GUARDED_BY(lock_);
};

}  // namespace vellumor::live
