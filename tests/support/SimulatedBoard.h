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
//   device.Open(kStandardBoard.vendorId, kStandardBoard.productId, 0);
//   device.Write(report, 9);
//   board.WaitForReports(1);
//   board.Reports()[0].bytes  // the 9 bytes
#pragma once

#include <sys/socket.h>
#include <unistd.h>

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

#include "support/BoardListener.h"

namespace vellumor::testing {

struct SimulatedBoardConnection {
  int number = 0;  // 1 = the first connection accepted, ...
  std::vector<uint8_t> pending;
};

class SimulatedBoard : private BoardListener<SimulatedBoardConnection> {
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
    Stop();
    if (removeSocketFile) ::unlink(SocketPath().c_str());
    std::lock_guard<std::mutex> guard(mutex_);
    openConnections_ = 0;
  }

  // Listens again on the same path (a file left by Unplug(false) is replaced).
  void Plug() { Listen(SocketPath(), 16); }

  // Unplug, then Plug, so quickly that the program never finds the board missing: every
  // connection is closed, and a new one succeeds at every moment.
  void Replug() {
    Relisten(SocketPath(), 16, [this] {
      std::lock_guard<std::mutex> guard(mutex_);
      openConnections_ = 0;
    });
  }

  bool IsPlugged() const { return Listening(); }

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

  bool Reading() override {
    std::lock_guard<std::mutex> guard(mutex_);
    return reading_;
  }

  void Accepted(Connection& c, size_t open) override {
    std::string hello;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      hello = hello_;
      c.state.number = ++connectionCount_;
      openConnections_ = static_cast<int>(open) + 1;
    }
    if (!hello.empty()) ::send(c.fd, hello.data(), hello.size(), MSG_NOSIGNAL);
    changed_.notify_all();
  }

  void Closed(size_t open) override {
    std::lock_guard<std::mutex> guard(mutex_);
    openConnections_ = static_cast<int>(open);
  }

  // False when the peer closed the connection.
  bool Readable(Connection& connection) override {
    SimulatedBoardConnection& c = connection.state;
    uint8_t buffer[4096];
    const ssize_t got = ::recv(connection.fd, buffer, sizeof buffer, MSG_DONTWAIT);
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

  mutable std::mutex
      mutex_;  // guards hello_, reading_, reports_, connectionCount_, openConnections_
  std::condition_variable changed_;
  std::string hello_;
  bool reading_ = true;
  std::vector<Report> reports_;
  int connectionCount_ = 0;
  int openConnections_ = 0;
};

}  // namespace vellumor::testing
