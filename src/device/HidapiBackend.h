// HidapiBackend: the system's HID interfaces through hidapi (the hidraw backend on Linux).
//
// - Enumerate: hid_enumerate(0, 0), every HID interface in the order hidapi lists them; the
//   paths are hidapi's (/dev/hidrawN on Linux). Built afresh on every call.
// - EnumerateMatching: hid_enumerate(vendor, product), the interfaces whose vendor and product
//   (as the kernel lists them, read without opening anything) match, in the same order. While
//   the board is away this runs on every 100 ms tick, so on Linux the list is kept for as long
//   as no hidraw node has come, gone or changed in /dev: an inotify watch on that folder, read
//   without waiting at each call, tells. A node appears there only once the kernel has listed
//   the device in sysfs, and udev's later change of the node's owner or mode (at the end of its
//   rules) counts as a change too, so the list a call hands out is the one hid_enumerate would
//   give. Where the watch cannot be set up (no inotify, no such folder), every call enumerates.
// - Serial numbers: hid_device_info's serial_number of the same enumeration (on Linux the
//   device's HID_UNIQ, its USB serial string), kept with the list.
// - OpenPath: hid_open_path, which opens the node for reading and writing. Null when the node
//   is gone or the user may not open it (see packaging/70-vellumor.rules for the board).
// - Attributes: vendor, product and release number of the opened interface
//   (hid_get_device_info).
// - Report lengths: hidapi 0.13 cannot return the report descriptor, so on Linux it is read
//   from the hidraw node itself (HIDIOCGRDESCSIZE and HIDIOCGRDESC on a second descriptor of
//   the same node) and its report sizes and counts are added up (ReportDescriptor.h). False
//   when the descriptor cannot be read or parsed; elsewhere always false.
// - Write: hid_write of the report, whose first byte is the report ID; true when every byte
//   went out. The kernel fails a write to a vanished device at once.
// - Presence (IsAlive): hid_read_timeout(handle, buffer, size, 0), a poll of the node with no
//   wait. Once the device is gone the kernel reports a hang-up on the node and hidapi returns
//   -1; 0 (nothing to read) or a count (an input report, read and dropped: the board is never
//   read) means present. Because a poll interrupted by a signal also returns -1, the device
//   counts as gone only when a second, immediate call returns -1 as well. Never blocks.
// - Close: hid_close when the handle is destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device/HidBackend.h"

namespace vellumor {

class HidapiBackend : public HidBackend {
 public:
  struct Options {
    // Keep EnumerateMatching's list while the node folder shows no hidraw change. False makes
    // every call enumerate (for measuring what the watch saves).
    bool watchNodes = true;
    // Where hidapi's device nodes live; a test may watch a folder of its own.
    std::string nodeFolder = "/dev";
  };

  // Initialises hidapi once per process and sets up the node watch.
  HidapiBackend();
  explicit HidapiBackend(Options options);
  ~HidapiBackend() override;

  HidapiBackend(const HidapiBackend&) = delete;
  HidapiBackend& operator=(const HidapiBackend&) = delete;

  std::vector<std::string> Enumerate() override;
  std::vector<std::string> EnumerateMatching(uint16_t vendorId, uint16_t productId) override;
  std::unique_ptr<HidHandle> OpenPath(const std::string& path) override;
  // On Linux: the node refused this user (EACCES or EPERM), with the IDs from sysfs.
  bool LastOpenDenied(uint16_t& vendorId, uint16_t& productId) override;

  // The USB port path ("1-2") where the system tells it, else the node's path.
  std::string PortKey(const std::string& path) override;
  // The serial number hidapi listed for the path at the last enumeration (the USB serial
  // string the board reported), as UTF-8; a code point that is none comes out as U+FFFD.
  std::string SerialNumber(const std::string& path) override;

  // hid_enumerate calls this backend has made so far.
  size_t EnumerationCount() const { return enumerations_; }
  // True while the node watch works, so unchanged lists are kept.
  bool Watching() const { return watchFd_ >= 0; }

 private:
  std::vector<std::string> RunEnumerate(uint16_t vendorId, uint16_t productId);
  void StartWatch();
  void StopWatch();
  // Reads every pending watch event without waiting. True when a hidraw node may have changed
  // since the last call (or the watch was lost, which also ends it).
  bool NodesChanged();

  Options options_;
  int watchFd_ = -1;
  size_t enumerations_ = 0;
  bool haveList_ = false;  // list_ is valid for listVendor_ and listProduct_
  uint16_t listVendor_ = 0;
  uint16_t listProduct_ = 0;
  std::vector<std::string> list_;
  // The serial number of each path of the last enumeration (empty where none was reported).
  std::vector<std::pair<std::string, std::string>> serials_;
  bool lastDenied_ = false;
  uint16_t deniedVendor_ = 0;
  uint16_t deniedProduct_ = 0;
};

}  // namespace vellumor
