#include "platform/ControlSocket.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vellumor {

namespace {

constexpr const char* kRefusedLine =
    "{\"ok\":false,\"request_id\":null,\"error\":{\"code\":\"refused\",\"message\":"
    "\"this program belongs to another user\"}}\n";
constexpr const char* kBusyLine =
    "{\"ok\":false,\"request_id\":null,\"error\":{\"code\":\"busy\",\"message\":"
    "\"too many connections; try again later\"}}\n";
constexpr const char* kTimeoutLine =
    "{\"ok\":false,\"request_id\":null,\"error\":{\"code\":\"timeout\",\"message\":"
    "\"the request line was left unfinished for 5 seconds; the connection is closed\"}}";

std::string Parent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool FillAddress(const std::string& path, sockaddr_un& address, std::string& error) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    error = "the control socket path is too long: " + path;
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string ControlSocketPath() {
  if (const char* path = std::getenv("VELLUMOR_CONTROL_SOCKET");
      path != nullptr && path[0] != '\0') {
    return path;
  }
  // As the single-instance lock decides: the runtime folder only when it exists.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  if (runtime != nullptr && runtime[0] == '/' && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) {
    return std::string(runtime) + "/vellumor/control.sock";
  }
  return PrivateRuntimeFolder() + "/control.sock";
}

std::string PrivateRuntimeFolder() {
  const char* temporary = std::getenv("TMPDIR");
  const std::string base =
      temporary != nullptr && temporary[0] == '/' ? std::string(temporary) : std::string("/tmp");
  std::string shared = base;
  if (shared.size() > 1 && shared.back() == '/') shared.pop_back();
  shared += "/vellumor-" + std::to_string(geteuid());
  struct stat st {};
  // Missing is fine: the program makes it. Anything else must already be ours alone.
  if (lstat(shared.c_str(), &st) != 0 ||
      (S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0)) {
    return shared;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return shared;  // nowhere else; the start says why
  std::string own(home);
  if (own.size() > 1 && own.back() == '/') own.pop_back();
  return own + "/.local/state/vellumor/runtime";
}

namespace {

// The socket's folder: the user's own, or shared with the group `gid` (read and enter only).
bool PrepareFolder(const std::string& folder, const gid_t* gid, std::string& error) {
  // Missing folders above it (the fallback under the home folder) are made private too.
  for (size_t slash = folder.find('/', 1); slash != std::string::npos;
       slash = folder.find('/', slash + 1)) {
    mkdir(folder.substr(0, slash).c_str(), 0700);
  }
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot create the folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0) {
    error = "cannot read the folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = folder + " is not a folder (a link or a file is in its place)";
    return false;
  }
  if (st.st_uid != geteuid()) {
    error = "the folder " + folder + " belongs to another user";
    return false;
  }
  if (gid != nullptr) {
    if ((st.st_gid != *gid || (st.st_mode & 0777) != 0750) &&
        (chown(folder.c_str(), static_cast<uid_t>(-1), *gid) != 0 ||
         chmod(folder.c_str(), 0750) != 0)) {
      error = "cannot share the folder " + folder + " with its group: " + std::strerror(errno);
      return false;
    }
    return true;
  }
  if ((st.st_mode & 077) != 0) {
    error = "the folder " + folder + " is open to other users (its mode must be 0700)";
    return false;
  }
  return true;
}

}  // namespace

bool PreparePrivateFolder(const std::string& folder, std::string& error) {
  return PrepareFolder(folder, nullptr, error);
}

bool ControlSocketGroup(bool& shared, gid_t& gid, std::string& error) {
  shared = false;
  const char* name = std::getenv("VELLUMOR_CONTROL_GROUP");
  if (name == nullptr || name[0] == '\0') return true;
  group entry{};
  group* found = nullptr;
  std::vector<char> buffer(16384);
  if (getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    error =
        std::string("the group \"") + name + "\" named by VELLUMOR_CONTROL_GROUP does not exist";
    return false;
  }
  shared = true;
  gid = found->gr_gid;
  return true;
}

ControlServer::ControlServer(Handlers handlers) : handlers_(std::move(handlers)) {}

ControlServer::~ControlServer() { Stop(); }

bool ControlServer::Start(const std::string& socketPath, std::string& error) {
  if (thread_.joinable()) return true;
  sockaddr_un address{};
  if (!FillAddress(socketPath, address, error)) return false;
  const std::string folder = Parent(socketPath);
  if (!ControlSocketGroup(groupShared_, group_, error)) return false;
  if (!PrepareFolder(folder, groupShared_ ? &group_ : nullptr, error)) return false;

  struct stat st {};
  if (lstat(socketPath.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      error = socketPath + " exists and is not a socket; it was left alone";
      return false;
    }
    // The single-instance lock is ours, so a socket here is a leftover of a run that ended.
    unlink(socketPath.c_str());
  }

  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) {
    error = std::string("cannot create the control socket: ") + std::strerror(errno);
    return false;
  }
  if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (groupShared_ && chown(socketPath.c_str(), static_cast<uid_t>(-1), group_) != 0) ||
      chmod(socketPath.c_str(), groupShared_ ? 0660 : 0600) != 0 || listen(fd.Get(), 128) != 0) {
    error = "cannot listen on " + socketPath + ": " + std::strerror(errno);
    unlink(socketPath.c_str());
    return false;
  }
  UniqueFd wake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wake.Valid()) {
    error = std::string("cannot create the control socket's wake-up: ") + std::strerror(errno);
    unlink(socketPath.c_str());
    return false;
  }
  listenFd_ = std::move(fd);
  wakeFd_ = std::move(wake);
  path_ = socketPath;
  stopping_ = false;
  thread_ = std::thread(&ControlServer::Run, this);
  return true;
}

void ControlServer::Stop() {
  if (!thread_.joinable()) return;
  stopping_ = true;
  Wake();
  thread_.join();
  std::vector<int> ids;
  {
    MutexLock lock(lock_);
    for (const auto& entry : clients_) ids.push_back(entry.first);
  }
  for (int id : ids) CloseClient(id);
  listenFd_.Reset();
  wakeFd_.Reset();
  unlink(path_.c_str());
}

int ControlServer::ClientCount() const {
  MutexLock lock(lock_);
  return static_cast<int>(clients_.size());
}

void ControlServer::Wake() {
  const uint64_t one = 1;
  if (wakeFd_.Valid()) (void)!write(wakeFd_.Get(), &one, sizeof one);
}

void ControlServer::Send(int id, const std::string& line, bool droppable) {
  MutexLock lock(lock_);
  const auto it = clients_.find(id);
  if (it == clients_.end() || it->second.closing) return;
  Client& client = it->second;
  const size_t pending = client.output.size() - client.sent;
  if (pending + line.size() + 1 > kMaxOutputBytes) {
    if (droppable) {
      ++droppedEvents_;
      return;
    }
    client.closing = true;  // it sends requests and never reads the replies
  } else {
    client.output += line;
    client.output += '\n';
  }
  if (pending == 0 || client.closing) Wake();
}

void ControlServer::Run() {
  std::vector<pollfd> fds;
  std::vector<int> ids;
  while (!stopping_) {
    fds.clear();
    ids.clear();
    fds.push_back(pollfd{listenFd_.Get(), POLLIN, 0});
    fds.push_back(pollfd{wakeFd_.Get(), POLLIN, 0});
    std::vector<int> toClose;
    {
      MutexLock lock(lock_);
      for (auto& [id, client] : clients_) {
        if (client.closing) {
          toClose.push_back(id);
          continue;
        }
        short events = POLLIN;
        if (client.sent < client.output.size()) events |= POLLOUT;
        fds.push_back(pollfd{client.fd, events, 0});
        ids.push_back(id);
      }
    }
    for (int id : toClose) CloseClient(id);
    if (!toClose.empty()) continue;

    if (poll(fds.data(), fds.size(), CloseOverdue()) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) {
      uint64_t count = 0;
      (void)!read(wakeFd_.Get(), &count, sizeof count);
    }
    if (fds[0].revents & POLLIN) Accept();
    for (size_t i = 2; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      const int id = ids[i - 2];
      bool gone = false;
      if (fds[i].revents & POLLOUT) {
        MutexLock lock(lock_);
        const auto it = clients_.find(id);
        if (it != clients_.end()) WriteTo(it->second);
      }
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
        Client* client = nullptr;
        {
          MutexLock lock(lock_);
          const auto it = clients_.find(id);
          if (it != clients_.end()) client = &it->second;
        }
        // Only this thread erases clients, so the entry stays while it is read.
        if (client != nullptr) ReadFrom(id, *client);
        MutexLock lock(lock_);
        const auto it = clients_.find(id);
        gone = it == clients_.end() || it->second.closing;
      }
      if (gone) CloseClient(id);
    }
  }
}

void ControlServer::Accept() {
  for (;;) {
    const int fd = accept4(listenFd_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // EAGAIN, or a connection that went away meanwhile
    if (!PeerAllowed(fd)) {
      (void)!send(fd, kRefusedLine, std::strlen(kRefusedLine), MSG_NOSIGNAL | MSG_DONTWAIT);
      close(fd);
      continue;
    }
    int id;
    {
      MutexLock lock(lock_);
      if (static_cast<int>(clients_.size()) >= kMaxClients) {
        (void)!send(fd, kBusyLine, std::strlen(kBusyLine), MSG_NOSIGNAL | MSG_DONTWAIT);
        close(fd);
        continue;
      }
      id = nextId_++;
      clients_[id].fd = fd;
    }
    if (handlers_.connected) handlers_.connected(id);
  }
}

bool ControlServer::PeerAllowed(int fd) const {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
  if (peer.uid == geteuid() || peer.uid == 0) return true;
  if (!groupShared_) return false;
  if (peer.gid == group_) return true;
  // A member added with usermod -aG has the group among its supplementary groups.
  gid_t groups[256];
  socklen_t size = sizeof groups;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups, &size) != 0) return false;
  for (size_t i = 0; i < size / sizeof(gid_t); ++i) {
    if (groups[i] == group_) return true;
  }
  return false;
}

void ControlServer::ReadFrom(int id, Client& client) {
  char chunk[16384];
  // A bounded number of reads per wake-up, so one busy client cannot starve the others.
  for (int round = 0; round < 8; ++round) {
    const ssize_t n = recv(client.fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      MutexLock lock(lock_);
      client.closing = true;
      return;
    }
    if (n < 0) return;
    if (client.lineSinceMs == 0) client.lineSinceMs = NowMs();
    size_t start = 0;
    for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
      if (chunk[i] != '\n') continue;
      if (client.skipping) {
        client.skipping = false;
      } else if (client.input.size() + (i - start) > kMaxLineBytes) {
        client.input.clear();
        client.input.shrink_to_fit();
        if (handlers_.tooLong) handlers_.tooLong(id);
      } else {
        client.input.append(chunk + start, i - start);
        std::string line;
        line.swap(client.input);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t\r") != std::string::npos && handlers_.line) {
          handlers_.line(id, std::move(line));
        }
      }
      start = i + 1;
      client.lineSinceMs = 0;
    }
    if (client.lineSinceMs == 0 && start < static_cast<size_t>(n)) client.lineSinceMs = NowMs();
    if (!client.skipping) {
      client.input.append(chunk + start, static_cast<size_t>(n) - start);
      if (client.input.size() > kMaxLineBytes) {
        client.input.clear();
        client.input.shrink_to_fit();
        client.skipping = true;
        if (handlers_.tooLong) handlers_.tooLong(id);
      }
    }
    if (static_cast<size_t>(n) < sizeof chunk) return;
  }
}

int ControlServer::CloseOverdue() {
  const long long now = NowMs();
  long long next = -1;
  std::vector<int> overdue;
  {
    MutexLock lock(lock_);
    for (auto& [id, client] : clients_) {
      // lineSinceMs is the poll thread's, and this is the poll thread.
      if (client.lineSinceMs == 0 || client.closing) continue;
      const long long due = client.lineSinceMs + kLineTimeoutMs;
      if (due <= now) {
        overdue.push_back(id);
      } else if (next < 0 || due - now < next) {
        next = due - now;
      }
    }
  }
  for (int id : overdue) {
    Send(id, kTimeoutLine, false);
    CloseClient(id);
  }
  return static_cast<int>(next);
}

void ControlServer::WriteTo(Client& client) {
  while (client.sent < client.output.size()) {
    const ssize_t n = send(client.fd, client.output.data() + client.sent,
                           client.output.size() - client.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) client.closing = true;
      break;
    }
    client.sent += static_cast<size_t>(n);
  }
  if (client.sent == client.output.size()) {
    client.output.clear();
    client.sent = 0;
    if (client.output.capacity() > 65536) client.output.shrink_to_fit();
  } else if (client.sent > 65536) {
    client.output.erase(0, client.sent);
    client.sent = 0;
  }
}

void ControlServer::CloseClient(int id) {
  int fd = -1;
  {
    MutexLock lock(lock_);
    const auto it = clients_.find(id);
    if (it == clients_.end()) return;
    // What the client was sent is flushed as far as the socket takes it at once.
    WriteTo(it->second);
    fd = it->second.fd;
    clients_.erase(it);
  }
  close(fd);
  if (handlers_.closed) handlers_.closed(id);
}

ControlConnection::~ControlConnection() = default;

bool ControlConnection::Connect(const std::string& path, std::string& error) {
  noProgram_ = false;
  notOurs_ = false;
  sockaddr_un address{};
  if (!FillAddress(path, address, error)) return false;
  fd_.Reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd_.Valid()) {
    error = std::string("cannot create a socket: ") + std::strerror(errno);
    return false;
  }
  if (connect(fd_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const int e = errno;
    noProgram_ = e == ENOENT || e == ECONNREFUSED || e == ENOTDIR;
    error = noProgram_ ? "Vellumor is not running (no control socket at " + path + ")"
                       : "cannot connect to " + path + ": " + std::strerror(e);
    fd_.Reset();
    return false;
  }
  // Whoever answers there gets every request and text: it must be this user's program. The
  // listening process is what counts (its credentials from the time it listened); the file's
  // owner is checked too, so that a socket someone else made is never taken for ours.
  uid_t expected = geteuid();
  if (path == kSystemControlSocket) {
    if (const passwd* service = getpwnam(kSystemServiceUser)) expected = service->pw_uid;
  }
  ucred peer{};
  socklen_t length = sizeof peer;
  struct stat st {};
  const bool peerKnown = getsockopt(fd_.Get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0;
  const bool fileKnown = lstat(path.c_str(), &st) == 0;
  if (!peerKnown || !fileKnown || peer.uid != expected || st.st_uid != expected) {
    const uid_t other = peerKnown && peer.uid != expected ? peer.uid : st.st_uid;
    std::string owner = "uid " + std::to_string(other);
    if (const passwd* user = getpwuid(other))
      owner = std::string(user->pw_name) + " (" + owner + ")";
    notOurs_ = true;
    error = !peerKnown || !fileKnown
                ? "cannot tell who listens on " + path + "; nothing was sent to it"
                : "the control socket " + path + " belongs to another user, " + owner +
                      ", not to this user's Vellumor; nothing was sent to it";
    fd_.Reset();
    return false;
  }
  fcntl(fd_.Get(), F_SETFL, fcntl(fd_.Get(), F_GETFL) | O_NONBLOCK);
  return true;
}

bool ControlConnection::SendLine(const std::string& text, int timeoutMs) {
  if (!fd_.Valid()) return false;
  const std::string line = text + "\n";
  const long long deadline = NowMs() + timeoutMs;
  size_t sent = 0;
  while (sent < line.size()) {
    const ssize_t n = send(fd_.Get(), line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    const long long left = deadline - NowMs();
    if (left <= 0) return false;
    pollfd p{fd_.Get(), POLLOUT, 0};
    poll(&p, 1, static_cast<int>(left));
  }
  return true;
}

bool ControlConnection::ReadLine(std::string& line, int timeoutMs, size_t maxBytes) {
  if (!fd_.Valid()) return false;
  const long long deadline = NowMs() + timeoutMs;
  for (;;) {
    const size_t end = buffer_.find('\n', consumed_);
    if (end != std::string::npos) {
      line.assign(buffer_, consumed_, end - consumed_);
      consumed_ = end + 1;
      return true;
    }
    // Lines already returned are dropped only now and then, so a stream of short lines costs
    // no copy each.
    buffer_.erase(0, consumed_);
    consumed_ = 0;
    if (buffer_.size() > maxBytes) return false;
    char chunk[65536];
    const ssize_t n = recv(fd_.Get(), chunk, sizeof chunk, 0);
    if (n > 0) {
      buffer_.append(chunk, static_cast<size_t>(n));
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
    const long long left = timeoutMs < 0 ? 1000 : deadline - NowMs();
    if (left <= 0) return false;
    pollfd p{fd_.Get(), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left));
  }
}

bool ControlRequest(const std::string& path, const std::string& request, std::string& reply,
                    int timeoutMs) {
  ControlConnection connection;
  std::string error;
  const long long deadline = NowMs() + timeoutMs;
  if (!connection.Connect(path, error) || !connection.SendLine(request, timeoutMs)) return false;
  // Events never reach a connection that did not ask to watch, so the next line is the reply.
  const long long left = deadline - NowMs();
  return left > 0 && connection.ReadLine(reply, static_cast<int>(left));
}

}  // namespace vellumor
