#include "device/HidapiBackend.h"

#include <hidapi.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "device/ReportDescriptor.h"

#ifdef __linux__
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace vellumor {

namespace {

// hidapi keeps the error text of hid_enumerate and hid_open_path in one process-wide string,
// so those two never run on two threads at once, even with more than one backend.
std::mutex& HidapiGlobalLock() {
  static std::mutex lock;
  return lock;
}

#ifdef __linux__
bool ReadDescriptorLengths(const std::string& path, uint16_t& inputLength,
                           uint16_t& outputLength) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  bool ok = false;
  int size = 0;
  if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) == 0 && size > 0 && size <= HID_MAX_DESCRIPTOR_SIZE) {
    hidraw_report_descriptor descriptor{};
    descriptor.size = static_cast<__u32>(size);
    if (::ioctl(fd, HIDIOCGRDESC, &descriptor) == 0) {
      ok = ParseReportLengths(descriptor.value, descriptor.size, inputLength, outputLength);
    }
  }
  ::close(fd);
  return ok;
}
// Whether the node at `path` refuses this user, and the IDs sysfs gives for it
// (HID_ID=bus:vendor:product in /sys/class/hidraw/NAME/device/uevent, readable by everyone).
bool NodeDenied(const std::string& path, uint16_t& vendorId, uint16_t& productId) {
  if (::access(path.c_str(), R_OK | W_OK) == 0 || (errno != EACCES && errno != EPERM)) return false;
  const size_t slash = path.find_last_of('/');
  const std::string uevent = "/sys/class/hidraw/" + path.substr(slash + 1) + "/device/uevent";
  const int fd = ::open(uevent.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[4096];
  const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (got <= 0) return false;
  buffer[got] = '\0';
  const char* id = std::strstr(buffer, "HID_ID=");
  unsigned bus = 0;
  unsigned vendor = 0;
  unsigned product = 0;
  if (id == nullptr || std::sscanf(id, "HID_ID=%x:%x:%x", &bus, &vendor, &product) != 3) return false;
  vendorId = static_cast<uint16_t>(vendor);
  productId = static_cast<uint16_t>(product);
  return true;
}
#else
bool NodeDenied(const std::string&, uint16_t&, uint16_t&) { return false; }
bool ReadDescriptorLengths(const std::string&, uint16_t&, uint16_t&) { return false; }
#endif

class HidapiHandle : public HidHandle {
 public:
  HidapiHandle(hid_device* device, std::string path) : device_(device), path_(std::move(path)) {}
  ~HidapiHandle() override { hid_close(device_); }
  HidapiHandle(const HidapiHandle&) = delete;
  HidapiHandle& operator=(const HidapiHandle&) = delete;

  bool GetAttributes(uint16_t& vendorId, uint16_t& productId, uint16_t& version) override {
    const hid_device_info* info = hid_get_device_info(device_);
    if (info == nullptr) return false;
    vendorId = info->vendor_id;
    productId = info->product_id;
    version = info->release_number;
    return true;
  }

  bool GetReportLengths(uint16_t& inputLength, uint16_t& outputLength) override {
    return ReadDescriptorLengths(path_, inputLength, outputLength);
  }

  bool Write(const uint8_t* report, size_t length) override {
    if (report == nullptr || length == 0) return false;
    return hid_write(device_, report, length) == static_cast<int>(length);
  }

  bool IsAlive() override {
    unsigned char buffer[64];
    if (hid_read_timeout(device_, buffer, sizeof buffer, 0) >= 0) return true;
    return hid_read_timeout(device_, buffer, sizeof buffer, 0) >= 0;
  }

 private:
  hid_device* device_;
  std::string path_;
};

}  // namespace

HidapiBackend::HidapiBackend() : HidapiBackend(Options{}) {}

HidapiBackend::HidapiBackend(Options options) : options_(std::move(options)) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { hid_init(); });
  // Watching before the first enumeration: a node that comes while it runs shows as a change.
  if (options_.watchNodes) StartWatch();
}

HidapiBackend::~HidapiBackend() { StopWatch(); }

std::vector<std::string> HidapiBackend::Enumerate() { return RunEnumerate(0, 0); }

std::vector<std::string> HidapiBackend::EnumerateMatching(uint16_t vendorId, uint16_t productId) {
  if (options_.watchNodes && watchFd_ < 0) StartWatch();  // lost earlier: try once a call
  const bool changed = NodesChanged();
  if (watchFd_ >= 0 && haveList_ && !changed && listVendor_ == vendorId &&
      listProduct_ == productId) {
    return list_;
  }
  std::vector<std::string> paths = RunEnumerate(vendorId, productId);
  haveList_ = watchFd_ >= 0;
  listVendor_ = vendorId;
  listProduct_ = productId;
  list_ = paths;
  return paths;
}

std::vector<std::string> HidapiBackend::RunEnumerate(uint16_t vendorId, uint16_t productId) {
  std::vector<std::string> paths;
  std::lock_guard<std::mutex> guard(HidapiGlobalLock());
  ++enumerations_;
  hid_device_info* list = hid_enumerate(vendorId, productId);
  for (const hid_device_info* info = list; info != nullptr; info = info->next) {
    if (info->path != nullptr) paths.emplace_back(info->path);
  }
  hid_free_enumeration(list);
  return paths;
}

#ifdef __linux__
void HidapiBackend::StartWatch() {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return;
  // Creation and removal of nodes, renames into and out of the folder, and changes of owner
  // or mode (udev applying its rules); the folder itself going ends the watch.
  constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                               IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  if (::inotify_add_watch(fd, options_.nodeFolder.c_str(), kEvents) < 0) {
    ::close(fd);
    return;
  }
  watchFd_ = fd;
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
#else
void HidapiBackend::StartWatch() {}
void HidapiBackend::StopWatch() { haveList_ = false; }
bool HidapiBackend::NodesChanged() { return true; }
#endif

std::unique_ptr<HidHandle> HidapiBackend::OpenPath(const std::string& path) {
  hid_device* device = nullptr;
  {
    std::lock_guard<std::mutex> guard(HidapiGlobalLock());
    device = hid_open_path(path.c_str());
  }
  lastDenied_ = device == nullptr && NodeDenied(path, deniedVendor_, deniedProduct_);
  if (device == nullptr) return nullptr;
  return std::make_unique<HidapiHandle>(device, path);
}

bool HidapiBackend::LastOpenDenied(uint16_t& vendorId, uint16_t& productId) {
  vendorId = deniedVendor_;
  productId = deniedProduct_;
  return lastDenied_;
}

}  // namespace vellumor
