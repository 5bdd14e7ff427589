#include "device/SimulatedHidBackend.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

#include "platform/HexDigits.h"
#include "platform/UniqueFd.h"

namespace vellumor {

namespace {

constexpr size_t kHelloLength = 19;  // "HID vvvv pppp rrrr\n"
constexpr size_t kFrameHeaderLength = 2;

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;  // SO_NOSIGPIPE is set on the socket instead
#endif

#ifdef POLLRDHUP
constexpr short kHangUpEvents = POLLHUP | POLLERR | POLLNVAL | POLLRDHUP;
constexpr short kPresenceEvents = POLLIN | POLLRDHUP;
#else
constexpr short kHangUpEvents = POLLHUP | POLLERR | POLLNVAL;
constexpr short kPresenceEvents = POLLIN;
#endif

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool ParseHex4(const char* text, uint16_t& value) {
  unsigned result = 0;
  if (!ParseLowerHex(text, 4, result)) return false;
  value = static_cast<uint16_t>(result);
  return true;
}

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for `events` on fd until the deadline; true when one of them (or a hang-up) came.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, MillisecondsLeft(deadline));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool SetBlocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return ::fcntl(fd, F_SETFL, wanted) == 0;
}

UniqueFd NewSocket() {
#ifdef SOCK_CLOEXEC
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
#else
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
  if (fd.Get() >= 0) ::fcntl(fd.Get(), F_SETFD, FD_CLOEXEC);
#endif
  if (fd.Get() < 0) return fd;
#ifdef SO_NOSIGPIPE
  const int on = 1;
  ::setsockopt(fd.Get(), SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
  return fd;
}

// Connects without ever waiting past the deadline (a full backlog would block a plain
// connect).
bool Connect(int fd, const std::string& path, std::chrono::steady_clock::time_point deadline) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (!SetBlocking(fd, false)) return false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    return true;
  }
  if (errno != EINPROGRESS && errno != EINTR) return false;
  if (!WaitFor(fd, POLLOUT, deadline)) return false;
  int error = 0;
  socklen_t size = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// Reads the board's line, never more than its 19 bytes, so nothing after it is consumed.
bool ReadHello(int fd, std::chrono::steady_clock::time_point deadline, std::string& line) {
  char buffer[kHelloLength];
  size_t have = 0;
  while (have < kHelloLength) {
    if (!WaitFor(fd, POLLIN, deadline)) return false;
    const ssize_t got = ::recv(fd, buffer + have, kHelloLength - have, MSG_DONTWAIT);
    if (got == 0) return false;  // the board hung up
    if (got < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return false;
    }
    // Only the last of the 19 bytes may end the line; one ending early is malformed, and we
    // say so at once instead of waiting out the deadline.
    const size_t end = have + static_cast<size_t>(got);
    for (size_t i = have; i < end && i < kHelloLength - 1; ++i) {
      if (buffer[i] == '\n') return false;
    }
    have += static_cast<size_t>(got);
  }
  line.assign(buffer, kHelloLength);
  return true;
}

class SimulatedHandle : public HidHandle {
 public:
  SimulatedHandle(UniqueFd fd, uint16_t vendorId, uint16_t productId, uint16_t version,
                  uint16_t reportLength)
      : fd_(std::move(fd)),
        vendorId_(vendorId),
        productId_(productId),
        version_(version),
        reportLength_(reportLength) {}

  bool GetAttributes(uint16_t& vendorId, uint16_t& productId, uint16_t& version) override {
    vendorId = vendorId_;
    productId = productId_;
    version = version_;
    return true;
  }

  bool GetReportLengths(uint16_t& inputLength, uint16_t& outputLength) override {
    inputLength = reportLength_;
    outputLength = reportLength_;
    return true;
  }

  bool Write(const uint8_t* report, size_t length) override {
    if (!Frame(report, length) || !Flush()) return false;
    return Send(frame_.data(), frame_.size(), 0) == frame_.size();
  }

  Attempt TryWrite(const uint8_t* report, size_t length) override {
    if (!Frame(report, length)) return Attempt::Failed;
    // What an earlier attempt kept goes first; while any of it is left, this report waits too.
    if (!kept_.empty()) {
      const size_t sent = Send(kept_.data(), kept_.size(), MSG_DONTWAIT);
      if (broken_) return Attempt::Failed;
      kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(sent));
      if (!kept_.empty()) {
        kept_.insert(kept_.end(), frame_.begin(), frame_.end());
        return Attempt::Kept;
      }
    }
    const size_t sent = Send(frame_.data(), frame_.size(), MSG_DONTWAIT);
    if (broken_) return Attempt::Failed;
    if (sent == frame_.size()) return Attempt::Sent;
    kept_.assign(frame_.begin() + static_cast<std::ptrdiff_t>(sent), frame_.end());
    return Attempt::Kept;
  }

  bool Flush() override {
    if (broken_) return false;
    if (kept_.empty()) return true;
    if (Send(kept_.data(), kept_.size(), 0) != kept_.size()) return false;
    kept_.clear();
    return true;
  }

  bool IsAlive() override {
    if (broken_) return false;
    pollfd entry{fd_.Get(), kPresenceEvents, 0};
    int ready = 0;
    do {
      ready = ::poll(&entry, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return false;
    if (ready == 0) return true;
    if ((entry.revents & kHangUpEvents) != 0) return false;
    if ((entry.revents & POLLIN) != 0) {
      char byte = 0;
      const ssize_t n = ::recv(fd_.Get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
      if (n == 0) return false;  // orderly close by the board
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    }
    return true;
  }

 private:
  UniqueFd fd_;
  uint16_t vendorId_;
  uint16_t productId_;
  uint16_t version_;
  uint16_t reportLength_;
  // The report with its length in front, in frame_; false for one that cannot be framed.
  bool Frame(const uint8_t* report, size_t length) {
    if (broken_ || length > 0xFFFF || (report == nullptr && length > 0)) return false;
    frame_.resize(kFrameHeaderLength + length);
    frame_[0] = static_cast<uint8_t>(length & 0xFF);
    frame_[1] = static_cast<uint8_t>(length >> 8);
    if (length > 0) std::memcpy(frame_.data() + kFrameHeaderLength, report, length);
    return true;
  }

  // Sends as much of the bytes as goes (with MSG_DONTWAIT in `flags`: without waiting; else
  // until the send timeout). Returns how many went; marks the handle broken when the board is
  // gone or stuck past the timeout.
  size_t Send(const uint8_t* bytes, size_t length, int flags) {
    size_t sent = 0;
    while (sent < length) {
      const ssize_t n = ::send(fd_.Get(), bytes + sent, length - sent, kSendFlags | flags);
      if (n > 0) {
        sent += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (flags & MSG_DONTWAIT) != 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      Break();
      break;
    }
    return sent;
  }

  // Part of a frame may be out, so the stream can no longer be trusted: it ends, and the handle
  // counts as gone.
  void Break() {
    broken_ = true;
    kept_.clear();
    ::shutdown(fd_.Get(), SHUT_RDWR);
  }

  bool broken_ = false;
  std::vector<uint8_t> frame_;
  std::vector<uint8_t> kept_;  // what TryWrite could not send without waiting
};

}  // namespace

SimulatedHidBackend::SimulatedHidBackend(std::string folder, uint16_t reportLength)
    : folder_(std::move(folder)), reportLength_(reportLength) {}

std::vector<std::string> SimulatedHidBackend::Enumerate() {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder_.c_str());
  if (dir == nullptr) return {};
  const int dirFd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!EndsWith(name, ".sock")) continue;
    struct stat info {};
    if (::fstatat(dirFd, entry->d_name, &info, 0) != 0 || !S_ISSOCK(info.st_mode)) continue;
    names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());  // std::string orders by unsigned byte value
  std::vector<std::string> paths;
  paths.reserve(names.size());
  for (const std::string& name : names) paths.push_back(folder_ + "/" + name);
  return paths;
}

std::string SimulatedHidBackend::PortKey(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string SimulatedHidBackend::SerialNumber(const std::string& path) {
  if (!EndsWith(path, ".sock")) return {};
  const std::string file = path.substr(0, path.size() - 5) + ".serial";
  // Never waits on a pipe or follows a link out of the folder; reads a bounded amount.
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  struct stat info {};
  if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  std::string serial(kMaxSerialFileBytes, '\0');
  size_t have = 0;
  while (have < serial.size()) {
    const ssize_t got = ::read(fd.Get(), &serial[have], serial.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += static_cast<size_t>(got);
  }
  serial.resize(have);
  return serial;
}

bool SimulatedHidBackend::LastOpenDenied(uint16_t& vendorId, uint16_t& productId) {
  vendorId = deniedVendor_;
  productId = deniedProduct_;
  return lastDenied_;
}

std::unique_ptr<HidHandle> SimulatedHidBackend::OpenPath(const std::string& path) {
  lastDenied_ = false;
  const auto deadline = std::chrono::steady_clock::now() + kHelloTimeout;
  UniqueFd fd = NewSocket();
  if (fd.Get() < 0) return nullptr;
  if (!Connect(fd.Get(), path, deadline)) return nullptr;
  std::string line;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint16_t version = 0;
  if (!ReadHello(fd.Get(), deadline, line)) return nullptr;
  if (!ParseHello(line, vendorId, productId, version)) {
    lastDenied_ = ParseHello(line, deniedVendor_, deniedProduct_, version, "DNY");
    return nullptr;
  }
  if (!SetBlocking(fd.Get(), true)) return nullptr;
  const auto timeoutUs =
      std::chrono::duration_cast<std::chrono::microseconds>(kWriteTimeout).count();
  timeval timeout{};
  timeout.tv_sec = static_cast<time_t>(timeoutUs / 1000000);
  timeout.tv_usec = static_cast<suseconds_t>(timeoutUs % 1000000);
  if (::setsockopt(fd.Get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0) {
    return nullptr;
  }
  return std::make_unique<SimulatedHandle>(std::move(fd), vendorId, productId, version,
                                           reportLength_);
}

bool SimulatedHidBackend::ParseHello(const std::string& line, uint16_t& vendorId,
                                     uint16_t& productId, uint16_t& version, const char* tag) {
  if (line.size() != kHelloLength || std::strlen(tag) != 3) return false;
  const char* text = line.data();
  if (std::memcmp(text, tag, 3) != 0 || text[3] != ' ' || text[8] != ' ' || text[13] != ' ' ||
      text[18] != '\n') {
    return false;
  }
  uint16_t v = 0;
  uint16_t p = 0;
  uint16_t r = 0;
  if (!ParseHex4(text + 4, v) || !ParseHex4(text + 9, p) || !ParseHex4(text + 14, r)) {
    return false;
  }
  vendorId = v;
  productId = p;
  version = r;
  return true;
}

}  // namespace vellumor
