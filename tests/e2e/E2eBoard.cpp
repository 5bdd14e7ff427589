#include "E2eBoard.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "BoardModel.h"

namespace vellumor::e2e {

E2eBoard::E2eBoard(std::string folder, std::string name)
    : folder_(std::move(folder)), path_(folder_ + "/" + name) {
  mkdir(folder_.c_str(), 0700);
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  thread_ = std::thread([this] { Serve(); });
}

E2eBoard::~E2eBoard() {
  RunCommand(Command::Quit);
  thread_.join();
  close(wake_[0]);
  close(wake_[1]);
}

bool E2eBoard::Plug() { return RunCommand(Command::Plug); }
void E2eBoard::Unplug() { RunCommand(Command::Unplug); }

bool E2eBoard::RunCommand(Command command) {
  std::unique_lock<std::mutex> lock(mutex_);
  command_ = command;
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = write(wake_[1], &byte, 1);
  changed_.wait(lock, [&] { return command_ == Command::None; });
  return commandResult_;
}

std::vector<ReceivedReport> E2eBoard::Reports() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reports_;
}

int E2eBoard::Connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

bool E2eBoard::WaitFor(const std::function<bool(const std::vector<ReceivedReport>&)>& done,
                       std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return done(reports_); });
}

void E2eBoard::Serve() {
  int listener = -1;
  struct Connection {
    int number;
    board::ReportStreamDecoder decoder;
  };
  std::map<int, Connection> clients;  // by descriptor

  const auto closeAll = [&] {
    for (auto& entry : clients) close(entry.first);
    clients.clear();
    if (listener >= 0) {
      close(listener);
      unlink(path_.c_str());
    }
    listener = -1;
  };

  for (;;) {
    std::vector<pollfd> fds;
    fds.push_back({wake_[0], POLLIN, 0});
    if (listener >= 0) fds.push_back({listener, POLLIN, 0});
    for (auto& entry : clients) fds.push_back({entry.first, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;

    if (fds[0].revents & POLLIN) {
      char drain[16];
      while (read(wake_[0], drain, sizeof drain) > 0) {
      }
      std::unique_lock<std::mutex> lock(mutex_);
      const Command command = command_;
      bool result = true;
      if (command == Command::Plug && listener < 0) {
        unlink(path_.c_str());
        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener, 8) != 0) {
          close(listener);
          listener = -1;
          result = false;
        }
      } else if (command == Command::Unplug || command == Command::Quit) {
        closeAll();
      }
      if (command != Command::None) {
        commandResult_ = result;
        command_ = Command::None;
        changed_.notify_all();
      }
      if (command == Command::Quit) return;
      continue;  // the descriptor set may have changed
    }

    for (size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == listener) {
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) continue;
        static const char kGreeting[] = "HID 1d34 0013 0100\n";
        [[maybe_unused]] const ssize_t ignored =
            send(client, kGreeting, sizeof kGreeting - 1, MSG_NOSIGNAL);
        std::lock_guard<std::mutex> lock(mutex_);
        clients[client].number = ++connections_;
        changed_.notify_all();
        continue;
      }
      auto it = clients.find(fds[i].fd);
      if (it == clients.end()) continue;
      uint8_t buffer[4096];
      const ssize_t n = recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        close(fds[i].fd);
        clients.erase(it);
        continue;
      }
      const auto at = Clock::now();
      auto reports = it->second.decoder.Feed(buffer, static_cast<size_t>(n));
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto& report : reports) reports_.push_back({at, std::move(report), it->second.number});
      changed_.notify_all();
    }
  }
  closeAll();
}

}  // namespace vellumor::e2e
