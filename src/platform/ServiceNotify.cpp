#include "platform/ServiceNotify.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace vellumor {

ServiceNotifier ServiceNotifier::FromEnvironment() {
  const char* path = std::getenv("NOTIFY_SOCKET");
  if (path == nullptr || path[0] == '\0') return ServiceNotifier();
  return ServiceNotifier(path);
}

ServiceNotifier::ServiceNotifier(std::string socketPath) {
  if (socketPath.empty() || (socketPath[0] != '/' && socketPath[0] != '@')) return;
  if (socketPath.size() >= sizeof(sockaddr_un::sun_path)) return;
  if (socketPath[0] == '@') socketPath[0] = '\0';
  address_ = std::move(socketPath);
  fd_.Reset(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
}

ServiceNotifier::~ServiceNotifier() = default;

bool SendUnixDatagram(int fd, const std::string& address, std::string_view bytes) {
  if (fd < 0 || address.empty() || address.size() >= sizeof(sockaddr_un::sun_path)) return false;
  sockaddr_un to{};
  to.sun_family = AF_UNIX;
  std::memcpy(to.sun_path, address.data(), address.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size() +
                                             (address[0] == '\0' ? 0 : 1));
  for (;;) {
    const ssize_t n = sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&to), length);
    if (n >= 0) return static_cast<size_t>(n) == bytes.size();
    if (errno != EINTR) return false;
  }
}

bool ServiceNotifier::Send(std::string_view state) {
  return fd_.Valid() && SendUnixDatagram(fd_.Get(), address_, state);
}

std::chrono::microseconds ServiceNotifier::WatchdogInterval() {
  const char* usec = std::getenv("WATCHDOG_USEC");
  if (usec == nullptr) return std::chrono::microseconds(0);
  if (const char* pid = std::getenv("WATCHDOG_PID"); pid != nullptr && pid[0] != '\0') {
    char* end = nullptr;
    const long long value = std::strtoll(pid, &end, 10);
    if (end == pid || *end != '\0' || value != static_cast<long long>(getpid())) {
      return std::chrono::microseconds(0);
    }
  }
  char* end = nullptr;
  const unsigned long long value = std::strtoull(usec, &end, 10);
  if (end == usec || *end != '\0' || value == 0 || value > (1ULL << 40)) {
    return std::chrono::microseconds(0);
  }
  return std::chrono::microseconds(static_cast<int64_t>(value));
}

bool PlaybackWatchdog::Check(uint64_t framesSent, bool playbackExpected, TimePoint now) {
  const bool moved = !seen_ || framesSent != lastFrames_;
  const bool firstReading = !seen_;
  seen_ = true;
  lastFrames_ = framesSent;
  if (!playbackExpected) {
    flowing_ = false;
    stalled_ = false;
    lastProgress_ = now;
    return true;
  }
  if (moved && !firstReading) {
    flowing_ = true;
    stalled_ = false;
    lastProgress_ = now;
    return true;
  }
  if (firstReading) lastProgress_ = now;
  // Until the first frame of this playback there is nothing to judge: the messages may still be
  // compiling, or there may be nothing to show.
  if (!flowing_) return true;
  stalled_ = now - lastProgress_ >= stallLimit_;
  return !stalled_;
}

}  // namespace vellumor
