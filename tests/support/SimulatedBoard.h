// SimulatedBoard: the board side of the simulated HID link, for tests.
//
// Listens on a Unix socket "<Folder()>/<name>" the way the simulated-board backend expects
// (VELLUMOR_HID_SOCKETS=Folder()): to every connection it sends its line
// "HID vvvv pppp rrrr\n", then records every framed output report (2-byte little-endian
// length, then the bytes) with the steady-clock time its last byte arrived. Unplug closes
// every connection and the listener, as pulling the cable does; Plug listens again on the same
// path. Both return only when done, so a test sees their effect on its very next step.
//
// Plug, Unplug and SetHello are called from one test thread; the report and connection
// queries may be called from any thread.
//
//   vellumor::testing::SimulatedBoard board;                // plugged in, own temp folder
//   HidDevice device(std::make_unique<SimulatedHidBackend>(board.Folder()));
//   device.Open(kBoardVendorId, kBoardProductId, 0);
//   device.Write(report, 9);
//   board.WaitForReports(1);
//   board.Reports()[0].bytes  // the 9 bytes
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vellumor::testing {

class SimulatedBoard {
 public:
  struct Report {
    std::vector<uint8_t> bytes;                     // as written, report ID first
    std::chrono::steady_clock::time_point arrival;  // when its last byte was read
    int connection = 0;                             // 1 = the first connection accepted, ...
  };

  // A plugged-in board in a fresh temporary folder of its own, removed with the board.
  explicit SimulatedBoard(uint16_t vendorId = 0x1D34, uint16_t productId = 0x0013,
                          uint16_t version = 0x0100)
      : folder_(MakeTempFolder()), ownsFolder_(true), name_("board.sock") {
    SetIdentity(vendorId, productId, version);
    Plug();
  }

  // A plugged-in board named `name` (it should end in ".sock") in an existing folder, e.g.
  // another board's Folder().
  SimulatedBoard(std::string folder, std::string name, uint16_t vendorId = 0x1D34,
                 uint16_t productId = 0x0013, uint16_t version = 0x0100)
      : folder_(std::move(folder)), ownsFolder_(false), name_(std::move(name)) {
    SetIdentity(vendorId, productId, version);
    Plug();
  }

  ~SimulatedBoard() {
    Unplug(true);
    if (ownsFolder_) {
      std::error_code ignored;
      std::filesystem::remove_all(folder_, ignored);
    }
  }

  SimulatedBoard(const SimulatedBoard&) = delete;
  SimulatedBoard& operator=(const SimulatedBoard&) = delete;

  const std::string& Folder() const { return folder_; }
  std::string SocketPath() const { return folder_ + "/" + name_; }

  // The line sent to each new connection, exactly as given: "" sends nothing (the opener
  // times out), anything malformed tests the parser.
  void SetHello(std::string line) {
    std::lock_guard<std::mutex> guard(mutex_);
    hello_ = std::move(line);
  }

  // A board that stops reading (false): reports pile up in the socket until writes block,
  // as a board whose firmware hangs. True reads again.
  void SetReading(bool reading) {
    std::lock_guard<std::mutex> guard(mutex_);
    reading_ = reading;
  }

  // Closes every connection and the listener. With removeSocketFile false the socket file
  // stays, so connecting is refused instead of finding nothing.
  void Unplug(bool removeSocketFile = true) {
    if (thread_.joinable()) {
      const char stop = 'x';
      while (::write(wakeWrite_, &stop, 1) < 0 && errno == EINTR) {
      }
      thread_.join();
      ::close(wakeRead_);
      ::close(wakeWrite_);
      wakeRead_ = wakeWrite_ = -1;
    }
    if (listener_ >= 0) {
      ::close(listener_);
      listener_ = -1;
    }
    if (removeSocketFile) ::unlink(SocketPath().c_str());
    std::lock_guard<std::mutex> guard(mutex_);
    openConnections_ = 0;
  }

  // Listens again on the same path (a file left by Unplug(false) is replaced).
  void Plug() {
    if (thread_.joinable()) return;
    const std::string path = SocketPath();
    ::unlink(path.c_str());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (listener_ < 0 || path.size() >= sizeof address.sun_path) std::abort();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0) {
      std::perror("SimulatedBoard: bind/listen");
      std::abort();
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) std::abort();
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    thread_ = std::thread([this] { Serve(); });
  }

  bool IsPlugged() const { return thread_.joinable(); }

  std::vector<Report> Reports() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return reports_;
  }
  size_t ReportCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return reports_.size();
  }
  void ClearReports() {
    std::lock_guard<std::mutex> guard(mutex_);
    reports_.clear();
  }
  // True once at least `count` reports have arrived; false when the timeout passed first.
  bool WaitForReports(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock<std::mutex> guard(mutex_);
    return changed_.wait_for(guard, timeout, [&] { return reports_.size() >= count; });
  }

  int ConnectionCount() const {  // connections accepted since construction
    std::lock_guard<std::mutex> guard(mutex_);
    return connectionCount_;
  }
  int OpenConnections() const {  // connections currently open
    std::lock_guard<std::mutex> guard(mutex_);
    return openConnections_;
  }
  // True once `count` connections have been accepted since construction.
  bool WaitForConnections(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock<std::mutex> guard(mutex_);
    return changed_.wait_for(guard, timeout, [&] { return connectionCount_ >= count; });
  }

 private:
  struct Connection {
    int fd;
    int number;
    std::vector<uint8_t> pending;
  };

  static std::string MakeTempFolder() {
    std::string base = std::filesystem::temp_directory_path().string();
    if (base.size() > 60) base = "/tmp";  // socket paths are short
    std::string pattern = base + "/vellumor-board-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }

  void SetIdentity(uint16_t vendorId, uint16_t productId, uint16_t version) {
    char line[32];
    std::snprintf(line, sizeof line, "HID %04x %04x %04x\n", vendorId, productId, version);
    hello_ = line;
  }

  void Serve() {
    std::vector<Connection> connections;
    for (;;) {
      std::vector<pollfd> fds;
      fds.push_back({wakeRead_, POLLIN, 0});
      fds.push_back({listener_, POLLIN, 0});
      bool reading = true;
      {
        std::lock_guard<std::mutex> guard(mutex_);
        reading = reading_;
      }
      // A board that does not read still notices a hang-up (it is told to look every 20 ms).
      for (const Connection& c : connections) fds.push_back({c.fd, static_cast<short>(reading ? POLLIN : 0), 0});
      if (::poll(fds.data(), fds.size(), reading ? -1 : 20) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[0].revents != 0) break;
      if ((fds[1].revents & POLLIN) != 0) Accept(connections);
      for (size_t i = 2; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        Connection& c = connections[i - 2];
        if (!Receive(c)) {
          ::close(c.fd);
          c.fd = -1;
        }
      }
      size_t before = connections.size();
      connections.erase(std::remove_if(connections.begin(), connections.end(),
                                       [](const Connection& c) { return c.fd < 0; }),
                        connections.end());
      if (connections.size() != before) {
        std::lock_guard<std::mutex> guard(mutex_);
        openConnections_ = static_cast<int>(connections.size());
      }
    }
    for (const Connection& c : connections) ::close(c.fd);
  }

  void Accept(std::vector<Connection>& connections) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::string hello;
    int number = 0;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      hello = hello_;
      number = ++connectionCount_;
      openConnections_ = static_cast<int>(connections.size()) + 1;
    }
    if (!hello.empty()) ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
    connections.push_back({fd, number, {}});
    changed_.notify_all();
  }

  // False when the peer closed the connection.
  bool Receive(Connection& c) {
    uint8_t buffer[4096];
    const ssize_t got = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got == 0) return false;
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    const auto now = std::chrono::steady_clock::now();
    c.pending.insert(c.pending.end(), buffer, buffer + got);
    size_t at = 0;
    std::vector<Report> complete;
    while (c.pending.size() - at >= 2) {
      const size_t length = c.pending[at] | (static_cast<size_t>(c.pending[at + 1]) << 8);
      if (c.pending.size() - at - 2 < length) break;
      Report report;
      report.bytes.assign(c.pending.begin() + static_cast<std::ptrdiff_t>(at + 2),
                          c.pending.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
      report.arrival = now;
      report.connection = c.number;
      complete.push_back(std::move(report));
      at += 2 + length;
    }
    c.pending.erase(c.pending.begin(), c.pending.begin() + static_cast<std::ptrdiff_t>(at));
    if (!complete.empty()) {
      {
        std::lock_guard<std::mutex> guard(mutex_);
        for (Report& r : complete) reports_.push_back(std::move(r));
      }
      changed_.notify_all();
    }
    return true;
  }

  const std::string folder_;
  const bool ownsFolder_;
  const std::string name_;

  // Owned by the controlling test thread (Plug/Unplug); the serving thread only reads
  // listener_ and wakeRead_ while it runs.
  int listener_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::thread thread_;

  mutable std::mutex mutex_;  // guards hello_, reading_, reports_, connectionCount_, openConnections_
  std::condition_variable changed_;
  std::string hello_;
  bool reading_ = true;
  std::vector<Report> reports_;
  int connectionCount_ = 0;
  int openConnections_ = 0;
};

}  // namespace vellumor::testing
