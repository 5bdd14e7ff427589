// HidapiBackend: the system's HID interfaces through hidapi (the hidraw backend on Linux).
//
// - Enumerate: hid_enumerate(0, 0), every HID interface in the order hidapi lists them; the
//   paths are hidapi's (/dev/hidrawN on Linux).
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

#include <memory>
#include <string>
#include <vector>

#include "device/HidBackend.h"

namespace vellumor {

class HidapiBackend : public HidBackend {
 public:
  HidapiBackend();  // initialises hidapi once per process

  std::vector<std::string> Enumerate() override;
  std::unique_ptr<HidHandle> OpenPath(const std::string& path) override;
};

}  // namespace vellumor
