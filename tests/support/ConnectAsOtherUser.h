// Connects to a Unix socket from a child process that has become another user, to test a
// server's peer check. The child uses system calls and stack buffers only: it is forked from a
// test that runs threads, so it must not allocate (another thread may have held the allocator's
// lock at the fork).
#pragma once

#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vellumor::testing {

// 0: the server answered with a "refused" error and closed; 1: it answered anything else;
// 2: connecting was refused by the file's permissions (EACCES); 3: the child could not change
// its user; 4: another connect failure; 5: no answer within 10 s. `member` (when not -1) is its
// one supplementary group, as `usermod -aG` gives one; otherwise it has none.
inline int ConnectAsOtherUser(const std::string& path, uid_t uid = 65534, gid_t gid = 65534,
                              gid_t member = static_cast<gid_t>(-1)) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const pid_t pid = fork();
  if (pid == 0) {
    const bool hasMember = member != static_cast<gid_t>(-1);
    if (setgroups(hasMember ? 1 : 0, &member) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
      _exit(3);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      _exit(errno == EACCES ? 2 : 4);
    const char request[] = "{\"command\":\"status\"}\n";
    (void)!send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
    char got[4096];
    size_t size = 0;
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) _exit(5);
      const ssize_t n = read(fd, got + size, sizeof got - 1 - size);
      if (n <= 0) break;
      size += static_cast<size_t>(n);
      if (size == sizeof got - 1 || std::memchr(got, '\n', size) != nullptr) break;  // a reply
    }
    got[size] = '\0';
    _exit(std::strstr(got, "\"refused\"") != nullptr &&
                  std::strstr(got, "\"ok\":true") == nullptr && std::strstr(got, "echo:") == nullptr
              ? 0
              : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vellumor::testing
