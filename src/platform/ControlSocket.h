// The control socket: where the running program takes orders from local programs.
//
// ControlSocketPath names it: $VELLUMOR_CONTROL_SOCKET when set, else
// $XDG_RUNTIME_DIR/vellumor/control.sock when that folder exists, else control.sock in
// PrivateRuntimeFolder(). Its folder is the user's own (mode 0700) and the socket 0600. A system
// service shares it with a group: with $VELLUMOR_CONTROL_GROUP naming one, the folder is 0750 and
// the socket 0660, both of that group, and its members (by their primary or supplementary groups)
// and root are served too.
//
// ControlServer listens there: one poll thread serves every client, every client socket is
// non-blocking, and every buffer is bounded, so no client can stall another, the player or the
// GUI. It accepts only peers of the same user (SO_PEERCRED); a line longer than kMaxLineBytes is
// skipped up to its end and reported through `tooLong`, and the connection stays usable. A
// client that leaves a line unfinished for kLineTimeoutMs is told so and closed, so that stuck
// clients cannot fill every place; a client between lines (one that only listens, a watch)
// stays as long as it likes. Output
// per client is capped: an event that would pass the cap is dropped, a reply that would pass it
// closes that client (a client that sends requests and never reads its replies). The handlers
// run on the poll thread and must return soon; replies may come from any thread through Send.
// (Besides peers of the same user it accepts root and, when shared, the group's members.)
//
// ControlConnection is the client side, with a deadline on every wait (vellumorctl, and the
// second start that asks the running program to show its window). It talks only to a program of
// this user: the socket file and the process listening on it (SO_PEERCRED) must both belong to
// this user, or, on the system service's socket, to the service's user.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "platform/Mutex.h"
#include "platform/UniqueFd.h"

namespace vellumor {

std::string ControlSocketPath();

// Where the socket and the single-instance lock live when $XDG_RUNTIME_DIR names no folder:
// $TMPDIR/vellumor-<uid> (/tmp without TMPDIR), unless something that is not this user's private
// folder is in its place there (anyone may create names in /tmp first); then
// ~/.local/state/vellumor/runtime. Touches no file: the program and its clients decide alike.
std::string PrivateRuntimeFolder();

// The system service's socket and its user (packaging/systemd/vellumor.system.service.in).
constexpr const char* kSystemControlSocket = "/run/vellumor/vellumor/control.sock";
constexpr const char* kSystemServiceUser = "vellumor";

// Creates `folder` (mode 0700, and any missing folder above it) when missing and checks that it is
// a real folder (no symbolic link) owned by this user that nobody else may enter. False with
// `error` set otherwise.
bool PreparePrivateFolder(const std::string& folder, std::string& error);

// The group named by $VELLUMOR_CONTROL_GROUP: true with `shared` false when none is named, true
// with `gid` set when it exists, false with `error` set when it does not.
bool ControlSocketGroup(bool& shared, gid_t& gid, std::string& error);

class ControlServer {
 public:
  static constexpr size_t kMaxLineBytes = 64 * 1024;
  static constexpr size_t kMaxOutputBytes = 1024 * 1024;
  static constexpr int kMaxClients = 200;
  static constexpr int kLineTimeoutMs = 5000;

  struct Handlers {
    std::function<void(int client)> connected;
    std::function<void(int client, std::string line)> line;  // without its line break
    std::function<void(int client)> tooLong;
    std::function<void(int client)> closed;  // no Send to it is delivered afterwards
  };

  explicit ControlServer(Handlers handlers);
  ~ControlServer();  // Stop

  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // Prepares the folder, replaces a socket left by an earlier run (never another kind of
  // file), listens and starts the poll thread. False with `error` in the user's words.
  bool Start(const std::string& socketPath, std::string& error);
  // Ends the poll thread, closes every client and removes the socket file.
  void Stop();
  const std::string& Path() const { return path_; }

  // Queues one line (a line break is added) for `client`; any thread, never blocks. Unknown or
  // closed clients are ignored. `droppable`: an event, dropped when the client's output is full.
  void Send(int client, const std::string& line, bool droppable) EXCLUDES(lock_);

  // Events dropped so far for clients that did not keep up (all clients together).
  size_t DroppedEvents() const { return droppedEvents_; }
  int ClientCount() const EXCLUDES(lock_);

 private:
  struct Client {
    int fd = -1;
    std::string input;
    bool skipping = false;  // inside a line that was too long, up to its end
    // When the line being received began; 0 while the client is between lines.
    long long lineSinceMs = 0;
    std::string output;
    size_t sent = 0;  // bytes of `output` already written
    bool closing = false;
  };

  void Run() EXCLUDES(lock_);
  void Wake();
  void Accept() EXCLUDES(lock_);
  // Poll thread only, without the lock: `input` and `skipping` are the poll thread's alone.
  void ReadFrom(int id, Client& client) EXCLUDES(lock_);
  void WriteTo(Client& client) REQUIRES(lock_);  // `output`, `sent` and `closing` are Send's too
  void CloseClient(int id) EXCLUDES(lock_);
  bool PeerAllowed(int fd) const;
  // Closes the clients whose line is overdue; the time to wait for the next one (-1: none).
  int CloseOverdue() EXCLUDES(lock_);

  Handlers handlers_;
  bool groupShared_ = false;
  gid_t group_ = 0;
  std::string path_;
  // Opened by Start before the poll thread starts, closed by Stop after it has ended and every
  // client is gone: a Send wakes the poll only for a client it finds under the lock, so it never
  // meets a closed descriptor.
  UniqueFd listenFd_;
  UniqueFd wakeFd_;  // eventfd: Send and Stop wake the poll
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> droppedEvents_{0};

  mutable Mutex lock_;
  std::map<int, Client> clients_ GUARDED_BY(lock_);  // only the poll thread adds and erases
  int nextId_ GUARDED_BY(lock_) = 1;
};

class ControlConnection {
 public:
  ControlConnection() = default;
  ~ControlConnection();
  ControlConnection(const ControlConnection&) = delete;
  ControlConnection& operator=(const ControlConnection&) = delete;

  // False with `error` set: no program listens there (errno ENOENT or ECONNREFUSED, see
  // NoProgram), the socket belongs to another user (NotOurs; nothing was sent), or another
  // failure.
  bool Connect(const std::string& path, std::string& error);
  bool NoProgram() const { return noProgram_; }
  bool NotOurs() const { return notOurs_; }
  bool SendLine(const std::string& line, int timeoutMs);
  // The next line (without its break). False at the deadline, at the end of the stream, or
  // when a line passes `maxBytes`.
  bool ReadLine(std::string& line, int timeoutMs, size_t maxBytes = 64u << 20);
  int Fd() const { return fd_.Get(); }

 private:
  UniqueFd fd_;
  bool noProgram_ = false;
  bool notOurs_ = false;
  std::string buffer_;
  size_t consumed_ = 0;  // bytes of buffer_ already returned as lines
};

// Sends one request line to the program listening at `path` and reads its reply, all within
// `timeoutMs`. False when no reply came.
bool ControlRequest(const std::string& path, const std::string& request, std::string& reply,
                    int timeoutMs);

}  // namespace vellumor
