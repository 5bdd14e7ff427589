// The hidapi backend's Linux parts: the report descriptor read from the hidraw node, the
// refusal read from sysfs, and the inotify watch on the node folder.
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device/HidapiBackend.h"
#include "device/HidapiSystem.h"
#include "device/ReportDescriptor.h"
#include "platform/UniqueFd.h"

namespace vellumor {

namespace hidapi_system {

bool ReadDescriptorLengths(const std::string& path, uint16_t& inputLength, uint16_t& outputLength) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.Valid()) return false;
  bool ok = false;
  int size = 0;
  if (::ioctl(fd.Get(), HIDIOCGRDESCSIZE, &size) == 0 && size > 0 &&
      size <= HID_MAX_DESCRIPTOR_SIZE) {
    hidraw_report_descriptor descriptor{};
    descriptor.size = static_cast<__u32>(size);
    if (::ioctl(fd.Get(), HIDIOCGRDESC, &descriptor) == 0) {
      ok = ParseReportLengths(descriptor.value, descriptor.size, inputLength, outputLength);
    }
  }
  return ok;
}

// Whether the node at `path` refuses this user, and the IDs sysfs gives for it
// (HID_ID=bus:vendor:product in /sys/class/hidraw/NAME/device/uevent, readable by everyone).
bool NodeDenied(const std::string& path, uint16_t& vendorId, uint16_t& productId) {
  if (::access(path.c_str(), R_OK | W_OK) == 0 || (errno != EACCES && errno != EPERM)) return false;
  const size_t slash = path.find_last_of('/');
  const std::string uevent = "/sys/class/hidraw/" + path.substr(slash + 1) + "/device/uevent";
  const UniqueFd fd(::open(uevent.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) return false;
  char buffer[4096];
  const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer - 1);
  if (got <= 0) return false;
  buffer[got] = '\0';
  const char* id = std::strstr(buffer, "HID_ID=");
  unsigned bus = 0;
  unsigned vendor = 0;
  unsigned product = 0;
  if (id == nullptr || std::sscanf(id, "HID_ID=%x:%x:%x", &bus, &vendor, &product) != 3)
    return false;
  vendorId = static_cast<uint16_t>(vendor);
  productId = static_cast<uint16_t>(product);
  return true;
}

namespace {

// "1-2" or "1-2.3.1": a bus number, a dash, then port numbers joined by dots.
bool IsPortPath(const std::string& name) {
  const size_t dash = name.find('-');
  if (dash == 0 || dash == std::string::npos || dash + 1 == name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (i == dash) continue;
    if (!((c >= '0' && c <= '9') || (c == '.' && i > dash + 1 && name[i - 1] != '.'))) return false;
  }
  return name.back() != '.';
}

}  // namespace

// sysfs links /sys/class/hidraw/NAME to .../usbB/B-P[.P...]/B-P:C.I/BUS:VID:PID.N/hidraw/NAME;
// the last component shaped as a port path is the board's own.
std::string UsbPortPath(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string link = "/sys/class/hidraw/" + path.substr(slash + 1);
  char resolved[4096];
  if (::realpath(link.c_str(), resolved) == nullptr) return {};
  std::string port;
  std::string component;
  for (const char* c = resolved;; ++c) {
    if (*c == '/' || *c == '\0') {
      if (IsPortPath(component)) port = component;
      component.clear();
      if (*c == '\0') break;
    } else {
      component += *c;
    }
  }
  return port;
}

}  // namespace hidapi_system

void HidapiBackend::StartWatch() {
  UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd.Valid()) return;
  // Creation and removal of nodes, renames into and out of the folder, and changes of owner
  // or mode (udev applying its rules); the folder itself going ends the watch.
  constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                               IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  if (::inotify_add_watch(fd.Get(), options_.nodeFolder.c_str(), kEvents) < 0) return;
  watchFd_ = fd.Release();
  haveList_ = false;
}

void HidapiBackend::StopWatch() {
  if (watchFd_ >= 0) ::close(watchFd_);
  watchFd_ = -1;
  haveList_ = false;
}

bool HidapiBackend::NodesChanged() {
  if (watchFd_ < 0) return true;
  bool changed = false;
  bool lost = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(watchFd_, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) lost = true;
      break;
    }
    if (got == 0) {
      lost = true;
      break;
    }
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if ((event->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
        // An overflow only loses events; the others mean the watch itself has ended.
        if ((event->mask & IN_Q_OVERFLOW) == 0) lost = true;
        changed = true;
      } else if (event->len > 0 && std::strncmp(event->name, "hidraw", 6) == 0) {
        changed = true;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  if (lost) {
    StopWatch();
    return true;
  }
  return changed;
}

}  // namespace vellumor
