#include "net/ConfigFileWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace vellumor {

ConfigFileWatch::~ConfigFileWatch() { Stop(); }

namespace {

constexpr uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                   IN_CREATE | IN_DELETE_SELF | IN_MOVE_SELF;

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool ConfigFileWatch::Arm() {
  std::string target = folder_;
  while (!IsFolder(target)) {
    const size_t slash = target.find_last_of('/');
    if (slash == std::string::npos || slash == 0) {
      target = "/";
      break;
    }
    target.resize(slash);
  }
  if (target != watched_ || watch_ < 0) {
    if (watch_ >= 0) inotify_rm_watch(inotify_.Get(), watch_);
    watch_ = inotify_add_watch(inotify_.Get(), target.c_str(), kFolderEvents);
    watched_ = watch_ >= 0 ? target : std::string();
  }
  return watch_ >= 0 && watched_ == folder_;
}

bool ConfigFileWatch::Start(const std::string& folder, std::string fileName,
                            std::function<bool()> changed, std::string* error) {
  if (thread_.joinable()) return false;
  folder_ = folder;
  while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
  watched_.clear();
  watch_ = -1;
  inotify_.Reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  wake_.Reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (inotify_.Valid() && wake_.Valid()) Arm();
  if (!inotify_.Valid() || !wake_.Valid() || watch_ < 0) {
    if (error != nullptr) *error = std::strerror(errno);
    inotify_.Reset();
    wake_.Reset();
    return false;
  }
  fileName_ = std::move(fileName);
  changed_ = std::move(changed);
  thread_ = std::thread([this] { Run(); });
  return true;
}

void ConfigFileWatch::Stop() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    if (write(wake_.Get(), &one, sizeof one) < 0) {
      // An eventfd write only fails when its counter is full, which means it is set already.
    }
    thread_.join();
  }
  inotify_.Reset();
  wake_.Reset();
}

void ConfigFileWatch::Run() {
  char buffer[4096] __attribute__((aligned(__alignof__(struct inotify_event))));
  pollfd fds[2] = {{inotify_.Get(), POLLIN, 0}, {wake_.Get(), POLLIN, 0}};
  while (true) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    bool ours = false;
    const bool atFolder = watched_ == folder_;
    while (true) {
      const ssize_t n = read(inotify_.Get(), buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (atFolder && event->len > 0 && fileName_ == event->name) ours = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    // A folder on the way appeared (or the folder went): follow it. The file may have come
    // with it, before the new watch was set.
    if (!atFolder || !IsFolder(folder_)) {
      if (Arm()) {
        struct stat st {};
        ours = stat((folder_ + "/" + fileName_).c_str(), &st) == 0;
      }
    }
    if (!ours) continue;
    // Let the writes settle, then report once.
    pollfd wake = {wake_.Get(), POLLIN, 0};
    if (poll(&wake, 1, 150) > 0) return;
    while (read(inotify_.Get(), buffer, sizeof buffer) > 0) {
    }
    if (!changed_()) return;
  }
}

}  // namespace vellumor
