// HidapiBackend: the system's HID interfaces through hidapi (the hidraw backend on Linux).
//
// - Enumerate: hid_enumerate(0, 0), every HID interface in the order hidapi lists them; the
//   paths are hidapi's (/dev/hidrawN on Linux). While the board is away this runs every 100 ms,
//   so on Linux the list is kept and handed out again as long as the kernel's set of hidraw
//   devices is unchanged: the names and inode numbers of /sys/class/hidraw (a device that goes
//   and comes back under the same name gets a new inode), read in a few microseconds. The
//   list hidapi builds is a function of that set, so the answer is the one hid_enumerate would
//   give; a list older than kMaxListAge is still built afresh, so that nothing the set fails to
//   show (a device whose details were not yet readable) is missed for longer than that.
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

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "device/HidBackend.h"

namespace vellumor {

class HidapiBackend : public HidBackend {
 public:
  static constexpr std::chrono::milliseconds kMaxListAge{1000};

  // Initialises hidapi once per process. `reuseUnchangedList` false makes every Enumerate call
  // hid_enumerate (for measuring what the reuse saves).
  explicit HidapiBackend(bool reuseUnchangedList = true);

  std::vector<std::string> Enumerate() override;
  std::unique_ptr<HidHandle> OpenPath(const std::string& path) override;
  // On Linux: the node refused this user (EACCES or EPERM), with the IDs from sysfs.
  bool LastOpenDenied(uint16_t& vendorId, uint16_t& productId) override;

 private:
  bool reuseUnchangedList_;
  bool haveList_ = false;
  std::string listSignature_;  // what /sys/class/hidraw held when paths_ was built
  std::chrono::steady_clock::time_point listTime_;
  std::vector<std::string> paths_;
  bool lastDenied_ = false;
  uint16_t deniedVendor_ = 0;
  uint16_t deniedProduct_ = 0;
};

}  // namespace vellumor
