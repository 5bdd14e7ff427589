// ServiceNotify: telling systemd how the service is doing, and the playback watchdog.
//
// ServiceNotifier speaks the notification protocol by hand: one datagram of "KEY=value" lines to
// the Unix socket named by NOTIFY_SOCKET (a leading "@" names an abstract socket). Without that
// variable it is inactive and every Send is a quiet no-op, so the same program runs under
// systemd, under another supervisor or from a terminal. Send never blocks (the socket is
// non-blocking; a full queue drops the message, which the next status repeats).
//
// PlaybackWatchdog decides, at each of its checks, whether the service may tell systemd it is
// alive (WATCHDOG=1). It follows a counter of frames the player thread has handed on: while
// playback is expected and frames have flowed for this connection, a counter that stands still
// for `stallLimit` withholds the ping, and systemd restarts the stalled service. While no
// playback is expected (no board, stopped, nothing started yet) it always pings. No Qt.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/UniqueFd.h"

namespace vellumor {

// Sends `bytes` as one datagram from the datagram socket `fd` to the Unix socket `address` (its
// sun_path bytes, shorter than sun_path; a leading NUL names an abstract socket). True when the
// whole datagram went.
bool SendUnixDatagram(int fd, const std::string& address, std::string_view bytes);

class ServiceNotifier {
 public:
  ServiceNotifier() = default;  // inactive
  // The notifier for $NOTIFY_SOCKET; inactive when it is unset or not a usable socket path.
  static ServiceNotifier FromEnvironment();
  explicit ServiceNotifier(std::string socketPath);
  ~ServiceNotifier();
  ServiceNotifier(ServiceNotifier&& other) noexcept = default;
  ServiceNotifier& operator=(ServiceNotifier&& other) noexcept = default;
  ServiceNotifier(const ServiceNotifier&) = delete;
  ServiceNotifier& operator=(const ServiceNotifier&) = delete;

  bool Active() const { return fd_.Valid(); }
  // Sends `state` ("READY=1", "STATUS=playing", "WATCHDOG=1", several joined by "\n"). True when
  // the datagram was sent.
  bool Send(std::string_view state);

  // The watchdog interval systemd asks for (WATCHDOG_USEC, when WATCHDOG_PID is unset or names
  // this process); zero when there is no watchdog.
  static std::chrono::microseconds WatchdogInterval();

 private:
  UniqueFd fd_;
  std::string address_;  // sun_path bytes, a leading NUL for an abstract socket
};

class PlaybackWatchdog {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit PlaybackWatchdog(std::chrono::milliseconds stallLimit) : stallLimit_(stallLimit) {}

  // One check: `framesSent` is the player's counter now, `playbackExpected` whether the shell
  // has started playback for a present board. True when the ping may be sent.
  bool Check(uint64_t framesSent, bool playbackExpected, TimePoint now);

  bool Stalled() const { return stalled_; }

 private:
  std::chrono::milliseconds stallLimit_;
  uint64_t lastFrames_ = 0;
  bool seen_ = false;     // lastFrames_ holds a reading
  bool flowing_ = false;  // frames moved since playback was last expected to start
  bool stalled_ = false;
  TimePoint lastProgress_{};
};

}  // namespace vellumor
