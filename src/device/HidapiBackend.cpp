#include "device/HidapiBackend.h"

#include <hidapi.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "device/ReportDescriptor.h"

#ifdef __linux__
#include <dirent.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/stat.h>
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
// The kernel's hidraw devices as one string of "name:inode/" entries, sorted by name.
// False when the listing cannot be read, and then nothing is reused.
bool HidrawSignature(std::string& signature) {
  DIR* dir = ::opendir("/sys/class/hidraw");
  if (dir == nullptr) return false;
  const int dirFd = ::dirfd(dir);
  std::vector<std::string> entries;
  bool ok = true;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    struct stat info {};
    if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;  // vanished while listing: the set is changing right now
      break;
    }
    entries.push_back(std::string(entry->d_name) + ':' + std::to_string(info.st_ino) + '/');
  }
  ::closedir(dir);
  if (!ok) return false;
  std::sort(entries.begin(), entries.end());
  signature.clear();
  for (const std::string& e : entries) signature += e;
  return true;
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
bool HidrawSignature(std::string&) { return false; }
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

HidapiBackend::HidapiBackend(bool reuseUnchangedList) : reuseUnchangedList_(reuseUnchangedList) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { hid_init(); });
}

std::vector<std::string> HidapiBackend::Enumerate() {
  const auto now = std::chrono::steady_clock::now();
  std::string signature;
  const bool haveSignature = reuseUnchangedList_ && HidrawSignature(signature);
  if (haveSignature && haveList_ && signature == listSignature_ && now - listTime_ < kMaxListAge) {
    return paths_;
  }
  std::vector<std::string> paths;
  {
    std::lock_guard<std::mutex> guard(HidapiGlobalLock());
    hid_device_info* list = hid_enumerate(0, 0);
    for (const hid_device_info* info = list; info != nullptr; info = info->next) {
      if (info->path != nullptr) paths.emplace_back(info->path);
    }
    hid_free_enumeration(list);
  }
  haveList_ = haveSignature;
  listSignature_ = std::move(signature);
  listTime_ = now;
  paths_ = paths;
  return paths;
}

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
