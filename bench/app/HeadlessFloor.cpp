// The floor of the headless start-up figure (headless_start.py): the least a QtCore service does
// before it says it is ready: a QCoreApplication, a Unix socket bound and listening in the
// runtime folder, READY=1 to $NOTIFY_SOCKET, then the event loop.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string folder = std::string(runtime != nullptr ? runtime : "/tmp") + "/floor";
  mkdir(folder.c_str(), 0700);
  const std::string path = folder + "/control.sock";
  unlink(path.c_str());
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 128) != 0) {
    return 1;
  }
  if (const char* notify = std::getenv("NOTIFY_SOCKET"); notify != nullptr && notify[0] == '/') {
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un target{};
    target.sun_family = AF_UNIX;
    std::strncpy(target.sun_path, notify, sizeof target.sun_path - 1);
    const char ready[] = "READY=1";
    sendto(fd, ready, sizeof ready - 1, 0, reinterpret_cast<sockaddr*>(&target), sizeof target);
    close(fd);
  }
  const int code = QCoreApplication::exec();
  unlink(path.c_str());
  return code;
}
