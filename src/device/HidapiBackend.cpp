#include "device/HidapiBackend.h"

#include <hidapi.h>

#include <mutex>  // std::call_once
#include <string>
#include <utility>
#include <vector>

#include "device/BoardKey.h"
#include "device/HidapiSystem.h"
#include "platform/Mutex.h"

namespace vellumor {

namespace {

// hidapi keeps the error text of hid_enumerate and hid_open_path in one process-wide string,
// so those two never run on two threads at once, even with more than one backend.
Mutex hidapiLock;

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
    return hidapi_system::ReadDescriptorLengths(path_, inputLength, outputLength);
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

namespace {

// A USB string descriptor holds at most 126 characters; anything longer is not kept whole.
constexpr size_t kMaxSerialCharacters = 256;

}  // namespace

std::vector<std::string> HidapiBackend::RunEnumerate(uint16_t vendorId, uint16_t productId) {
  std::vector<std::string> paths;
  serials_.clear();
  MutexLock guard(hidapiLock);
  ++enumerations_;
  hid_device_info* list = hid_enumerate(vendorId, productId);
  for (const hid_device_info* info = list; info != nullptr; info = info->next) {
    if (info->path == nullptr) continue;
    paths.emplace_back(info->path);
    serials_.emplace_back(info->path, SerialFromWide(info->serial_number, kMaxSerialCharacters));
  }
  hid_free_enumeration(list);
  return paths;
}

std::string HidapiBackend::SerialNumber(const std::string& path) {
  for (const auto& [known, serial] : serials_) {
    if (known == path) return serial;
  }
  return {};
}

std::unique_ptr<HidHandle> HidapiBackend::OpenPath(const std::string& path) {
  hid_device* device = nullptr;
  {
    MutexLock guard(hidapiLock);
    device = hid_open_path(path.c_str());
  }
  lastDenied_ = device == nullptr && hidapi_system::NodeDenied(path, deniedVendor_, deniedProduct_);
  if (device == nullptr) return nullptr;
  return std::make_unique<HidapiHandle>(device, path);
}

std::string HidapiBackend::PortKey(const std::string& path) {
  std::string port = hidapi_system::UsbPortPath(path);
  return port.empty() ? path : port;
}

bool HidapiBackend::LastOpenDenied(uint16_t& vendorId, uint16_t& productId) {
  vendorId = deniedVendor_;
  productId = deniedProduct_;
  return lastDenied_;
}

}  // namespace vellumor
