#include "device/HidapiBackend.h"

#include <hidapi.h>

#ifdef VELLUMOR_HIDAPI_SONAME
#include <dlfcn.h>
#endif

#include <cstdio>
#include <mutex>  // std::call_once
#include <string>
#include <utility>
#include <vector>

#include "device/BoardKey.h"
#include "device/HidapiSystem.h"
#include "platform/Mutex.h"

namespace vellumor {

namespace {

// The hidapi functions the backend calls. Where the build names hidapi's shared library
// (VELLUMOR_HIDAPI_SONAME), it is opened at the first look for a board rather than at the
// program's start, which then maps neither it nor libudev before the program is ready.
struct HidapiFunctions {
  decltype(&::hid_init) init = nullptr;
  decltype(&::hid_enumerate) enumerate = nullptr;
  decltype(&::hid_free_enumeration) freeEnumeration = nullptr;
  decltype(&::hid_open_path) openPath = nullptr;
  decltype(&::hid_close) close = nullptr;
  decltype(&::hid_write) write = nullptr;
  decltype(&::hid_read_timeout) readTimeout = nullptr;
  decltype(&::hid_get_device_info) getDeviceInfo = nullptr;
};

#ifdef VELLUMOR_HIDAPI_SONAME
template <typename Function>
bool Take(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

HidapiFunctions LoadHidapi() {
  HidapiFunctions f;
  void* library = ::dlopen(VELLUMOR_HIDAPI_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* error = ::dlerror();
    std::fprintf(stderr, "Vellumor: no board can be found: %s cannot be loaded (%s).\n",
                 VELLUMOR_HIDAPI_SONAME, error != nullptr ? error : "no reason given");
    return f;
  }
  // Never unloaded: the handles it gave stay valid to the end of the process.
  const bool all =
      Take(library, "hid_init", f.init) && Take(library, "hid_enumerate", f.enumerate) &&
      Take(library, "hid_free_enumeration", f.freeEnumeration) &&
      Take(library, "hid_open_path", f.openPath) && Take(library, "hid_close", f.close) &&
      Take(library, "hid_write", f.write) && Take(library, "hid_read_timeout", f.readTimeout) &&
      Take(library, "hid_get_device_info", f.getDeviceInfo);
  if (!all) {
    std::fprintf(stderr,
                 "Vellumor: no board can be found: %s lacks a function this program calls.\n",
                 VELLUMOR_HIDAPI_SONAME);
    return HidapiFunctions{};
  }
  return f;
}
#else
HidapiFunctions LoadHidapi() {
  return {::hid_init,  ::hid_enumerate, ::hid_free_enumeration, ::hid_open_path,
          ::hid_close, ::hid_write,     ::hid_read_timeout,     ::hid_get_device_info};
}
#endif

// The functions, loaded and initialised once; nullptr when hidapi cannot be had (no board is
// then found, and the reason was written to standard error once).
const HidapiFunctions* Hidapi() {
  static std::once_flag once;
  static HidapiFunctions functions;
  static bool usable = false;
  std::call_once(once, [] {
    functions = LoadHidapi();
    usable = functions.init != nullptr && functions.init() == 0;
  });
  return usable ? &functions : nullptr;
}

// hidapi keeps the error text of hid_enumerate and hid_open_path in one process-wide string,
// so those two never run on two threads at once, even with more than one backend.
Mutex hidapiLock;

class HidapiHandle : public HidHandle {
 public:
  HidapiHandle(hid_device* device, std::string path) : device_(device), path_(std::move(path)) {}
  ~HidapiHandle() override { Hidapi()->close(device_); }
  HidapiHandle(const HidapiHandle&) = delete;
  HidapiHandle& operator=(const HidapiHandle&) = delete;

  bool GetAttributes(uint16_t& vendorId, uint16_t& productId, uint16_t& version) override {
    const hid_device_info* info = Hidapi()->getDeviceInfo(device_);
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
    return Hidapi()->write(device_, report, length) == static_cast<int>(length);
  }

  bool IsAlive() override {
    unsigned char buffer[64];
    if (Hidapi()->readTimeout(device_, buffer, sizeof buffer, 0) >= 0) return true;
    return Hidapi()->readTimeout(device_, buffer, sizeof buffer, 0) >= 0;
  }

 private:
  hid_device* device_;
  std::string path_;
};

}  // namespace

HidapiBackend::HidapiBackend() : HidapiBackend(Options{}) {}

HidapiBackend::HidapiBackend(Options options) : options_(std::move(options)) {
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
  const HidapiFunctions* hidapi = Hidapi();
  if (hidapi == nullptr) return paths;
  MutexLock guard(hidapiLock);
  ++enumerations_;
  hid_device_info* list = hidapi->enumerate(vendorId, productId);
  for (const hid_device_info* info = list; info != nullptr; info = info->next) {
    if (info->path == nullptr) continue;
    paths.emplace_back(info->path);
    serials_.emplace_back(info->path, SerialFromWide(info->serial_number, kMaxSerialCharacters));
  }
  hidapi->freeEnumeration(list);
  return paths;
}

std::string HidapiBackend::SerialNumber(const std::string& path) {
  for (const auto& [known, serial] : serials_) {
    if (known == path) return serial;
  }
  return {};
}

std::unique_ptr<HidHandle> HidapiBackend::OpenPath(const std::string& path) {
  const HidapiFunctions* hidapi = Hidapi();
  if (hidapi == nullptr) return nullptr;
  hid_device* device = nullptr;
  {
    MutexLock guard(hidapiLock);
    device = hidapi->openPath(path.c_str());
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
