// SimulatedHidBackend: HID interfaces played by Unix stream sockets, for running the whole
// program without hardware (VELLUMOR_HID_SOCKETS=DIR).
//
// The protocol is a contract shared with the end-to-end tests and the virtual board tool:
// - Every Unix stream socket in DIR whose file name ends in ".sock" is one HID interface; the
//   interfaces are listed in the byte order of the file names. A path is "DIR/NAME.sock".
// - Opening connects to the socket. The board then sends exactly one line
//   "HID vvvv pppp rrrr\n" (vendor, product, version; four lower-case hex digits each). A socket
//   that refuses the connection, closes it, or sends no valid line within 200 ms cannot be
//   opened.
// - A board that sends "DNY vvvv pppp rrrr\n" instead plays an interface that exists but that
//   this user may not open (a device node without the udev rule): it cannot be opened, and
//   LastOpenDenied reports it with its IDs.
// - Every output report goes out as a 2-byte little-endian length followed by the report's
//   bytes (report ID first). Nothing else is ever sent to the board.
// - The board is unplugged by closing the connection: writes then fail at once (no SIGPIPE is
//   raised) and IsAlive reports false.
// - TryWrite sends without waiting; what does not fit the socket's buffer is kept, in order,
//   and goes out before anything else (TryWrite again, Write or Flush).
// - A board with a serial number lists it in "DIR/NAME.serial" beside its "NAME.sock", as the
//   system lists a USB device's serial string, readable without connecting: the file's bytes,
//   whatever they are, are the serial. No such file (or one that is no regular file): none.
// Report lengths are the board model's (the standard board's unless told): input and output
// alike.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/HidBackend.h"
#include "model/BoardModel.h"

namespace vellumor {

class SimulatedHidBackend : public HidBackend {
 public:
  static constexpr std::chrono::milliseconds kHelloTimeout{200};
  static constexpr uint16_t kReportLength = kStandardBoard.ReportBytes();
  // A board that stops reading without closing holds a write at most this long; the write then
  // fails and the handle counts as gone, since the stream lost its framing.
  static constexpr std::chrono::milliseconds kWriteTimeout{1000};

  explicit SimulatedHidBackend(std::string folder, uint16_t reportLength = kReportLength);

  // The sockets of the folder, sorted by file name; empty when the folder cannot be read.
  std::vector<std::string> Enumerate() override;

  // Connects and waits for the board's line; null on refusal, timeout or a malformed line.
  std::unique_ptr<HidHandle> OpenPath(const std::string& path) override;

  bool LastOpenDenied(uint16_t& vendorId, uint16_t& productId) override;

  // The socket's file name: a board plugged in again on the same socket keeps it.
  std::string PortKey(const std::string& path) override;
  // The bytes of "NAME.serial" beside "NAME.sock" (the first kMaxSerialFileBytes), else empty.
  std::string SerialNumber(const std::string& path) override;
  static constexpr size_t kMaxSerialFileBytes = 4096;

  // Parses "HID vvvv pppp rrrr\n" exactly (19 bytes, lower-case hex); false otherwise. `tag`
  // names another three-letter start than "HID".
  static bool ParseHello(const std::string& line, uint16_t& vendorId, uint16_t& productId,
                         uint16_t& version, const char* tag = "HID");

 private:
  std::string folder_;
  uint16_t reportLength_;
  bool lastDenied_ = false;
  uint16_t deniedVendor_ = 0;
  uint16_t deniedProduct_ = 0;
};

}  // namespace vellumor
