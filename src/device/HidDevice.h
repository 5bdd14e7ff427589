// HidDevice: the one open handle to the LED Message Board.
//
// Finds the board among the HID interfaces (enumerating on every open), writes its output
// reports, notices when it has gone, and reopens it after a failed write. Every operation holds
// the device lock for its whole length, reopen and retry included, so the four reports of a
// frame never interleave with a probe. Used by the player thread and the GUI thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "device/HidBackend.h"
#include "platform/Mutex.h"

namespace vellumor {

class HidDevice {
 public:
  explicit HidDevice(std::unique_ptr<HidBackend> backend);
  virtual ~HidDevice();  // Close

  HidDevice(const HidDevice&) = delete;
  HidDevice& operator=(const HidDevice&) = delete;

  // Takes the index-th interface (0 = the first) whose IDs match, or any interface when both
  // IDs are 0. Remembers the identity asked for, found or not. True when a handle is held.
  // Interfaces that cannot be opened do not count; one whose attributes cannot be read matches
  // only the "any" request (version 0). For given IDs, interfaces that the backend lists with
  // other IDs are never opened. A handle still held is closed first. Report lengths
  // are 0 when the interface cannot tell them.
  bool Open(uint16_t vendorId, uint16_t productId, int index) EXCLUDES(lock_);
  void Close() EXCLUDES(lock_);
  bool Reopen() EXCLUDES(lock_);

  // Writes one report. True only when the first attempt succeeded; on failure reopens and
  // writes once more, whatever the outcome, and still returns false. The interface that failed
  // is tried last by that reopen and every later one until another fails, so a board that
  // stops taking reports does not hide a working one beside it.
  bool Write(const uint8_t* report, size_t length) EXCLUDES(lock_);

  static constexpr std::chrono::milliseconds kNoReportSpan{5000};

  // True when the board's writes have kept failing for kNoReportSpan: a write failed that long
  // or longer after the first failure of a series, and the last failure is more recent than
  // that (a series ends once kNoReportSpan passes without a failure). A board that holds its
  // connection but reads nothing fails this way, even though each reopen lets a few reports
  // into a fresh buffer. Never waits for the device lock: any thread may ask while a write is
  // stuck.
  bool TakesNoReports(std::chrono::steady_clock::time_point now) const;

  // True when a handle is held and still reaches its device; a gone device is closed.
  bool IsPresent() EXCLUDES(lock_);

  // True when the last open found no interface it could open but one with the identity asked
  // for that the user may not open (no permission: the udev rule is missing).
  bool AccessDenied() const EXCLUDES(lock_);

  uint16_t VersionNumber() const EXCLUDES(lock_);
  uint16_t InputReportLength() const EXCLUDES(lock_);
  uint16_t OutputReportLength() const EXCLUDES(lock_);

 private:
  // The same operations for a caller that already holds lock_.
  bool OpenLocked() REQUIRES(lock_);  // with the stored identity
  void CloseLocked() REQUIRES(lock_);
  bool ReopenLocked() REQUIRES(lock_);

  mutable Mutex lock_;  // guards every field below and every use of backend_
  const std::unique_ptr<HidBackend> backend_ PT_GUARDED_BY(lock_);
  std::unique_ptr<HidHandle> handle_ GUARDED_BY(lock_);
  int index_ GUARDED_BY(lock_) = 0;
  uint16_t vendorId_ GUARDED_BY(lock_) = 0;
  uint16_t productId_ GUARDED_BY(lock_) = 0;
  uint16_t versionNumber_ GUARDED_BY(lock_) = 0;
  uint16_t inputReportLength_ GUARDED_BY(lock_) = 0;
  uint16_t outputReportLength_ GUARDED_BY(lock_) = 0;
  std::string openPath_ GUARDED_BY(lock_);    // the path of handle_
  std::string failedPath_ GUARDED_BY(lock_);  // the path of the last handle whose write failed
  bool accessDenied_ GUARDED_BY(lock_) = false;
  // Steady-clock nanoseconds of the first failed write of the current series and of the last
  // one (0: none yet).
  std::atomic<int64_t> failuresSince_{0};
  std::atomic<int64_t> lastFailure_{0};
};

}  // namespace vellumor
