// BoardListener: the listening side of a simulated board's Unix socket, shared by the tests'
// board (SimulatedBoard.h) and the soak run's counting board.
//
// Listen binds a non-blocking listening socket at a path (replacing whatever file is there) and
// serves it on a thread of its own: every new connection goes to Accepted, every readable one to
// Readable, until Stop wakes the thread, joins it and closes every connection and the listener.
// The hooks run on the serving thread. A class built on this one calls Stop in its own
// destructor, before the members its hooks use are gone. Set-up failures abort: this is a test
// tool, and a board that cannot listen makes every later step meaningless.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace vellumor::testing {

// `State` is what the derived board keeps per connection (a report buffer, a frame position).
template <typename State>
class BoardListener {
 public:
  struct Connection {
    int fd;
    State state;
  };

  BoardListener() = default;
  virtual ~BoardListener() = default;
  BoardListener(const BoardListener&) = delete;
  BoardListener& operator=(const BoardListener&) = delete;

 protected:
  void Listen(const std::string& path, int backlog) {
    if (thread_.joinable()) return;
    listener_ = Bind(path, backlog);
    StartServing();
  }

  // Stop, then Listen, with no moment in between when connecting to `path` fails: the new
  // socket is bound beside it and renamed over it before the old connections are closed.
  // `stopped` runs once they are, before the new socket is served.
  template <typename Stopped>
  void Relisten(const std::string& path, int backlog, Stopped stopped) {
    const std::string beside = path + ".new";
    const int fresh = Bind(beside, backlog);
    if (::rename(beside.c_str(), path.c_str()) != 0) {
      std::perror("simulated board: rename");
      std::abort();
    }
    Stop();
    stopped();
    listener_ = fresh;
    StartServing();
  }

  // Ends the serving thread and closes every connection and the listener; the socket file
  // stays. Does nothing when not listening.
  void Stop() {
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
  }

 private:
  // A non-blocking listening socket at `path`, replacing whatever file is there.
  static int Bind(const std::string& path, int backlog) {
    ::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof address.sun_path) std::abort();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, backlog) != 0) {
      std::perror("simulated board: bind/listen");
      std::abort();
    }
    return fd;
  }

  void StartServing() {
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) std::abort();
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    thread_ = std::thread([this] { Serve(); });
  }

 protected:
  bool Listening() const { return thread_.joinable(); }

  // A new connection, not yet counted in `open` (the connections open before it).
  virtual void Accepted(Connection& connection, size_t open) = 0;
  // The connection has bytes or a hang-up to read; false when the peer has closed it.
  virtual bool Readable(Connection& connection) = 0;
  // Connections were closed by their peers; `open` are left.
  virtual void Closed(size_t open) { (void)open; }
  // False for a board that has stopped reading: its connections are then only looked at for a
  // hang-up, every 20 ms, and their reports pile up in the socket until the writer blocks.
  virtual bool Reading() { return true; }

 private:
  void Serve() {
    // Reserved once, so a long run adds no allocations of its own.
    std::vector<Connection> open;
    open.reserve(8);
    std::vector<pollfd> fds;
    fds.reserve(10);
    for (;;) {
      fds.clear();
      fds.push_back({wakeRead_, POLLIN, 0});
      fds.push_back({listener_, POLLIN, 0});
      const bool reading = Reading();
      const short events = reading ? POLLIN : 0;
      for (const Connection& c : open) fds.push_back({c.fd, events, 0});
      if (::poll(fds.data(), fds.size(), reading ? -1 : 20) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[0].revents != 0) break;
      const size_t polled = fds.size() - 2;
      for (size_t i = 0; i < polled; ++i) {
        if (fds[i + 2].revents == 0) continue;
        Connection& c = open[i];
        if (!Readable(c)) {
          ::close(c.fd);
          c.fd = -1;
        }
      }
      const size_t before = open.size();
      open.erase(
          std::remove_if(open.begin(), open.end(), [](const Connection& c) { return c.fd < 0; }),
          open.end());
      if (open.size() != before) Closed(open.size());
      if ((fds[1].revents & POLLIN) != 0) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          Connection c{fd, State{}};
          Accepted(c, open.size());
          open.push_back(std::move(c));
        }
      }
    }
    for (const Connection& c : open) ::close(c.fd);
  }

  // Owned by the controlling thread (Listen, Stop); the serving thread only reads listener_
  // and wakeRead_ while it runs.
  int listener_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::thread thread_;
};

}  // namespace vellumor::testing
