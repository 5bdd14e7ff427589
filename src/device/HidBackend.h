// HidBackend: the HID stack under HidDevice.
//
// A backend lists the system's HID interfaces in its own order, opens one for writing, reads
// its attributes and report lengths, writes output reports, tells whether an open handle still
// reaches its device, and closes it. HidDevice keeps the matching rule and the reopen-and-retry
// sequence above it. Backends are used under HidDevice's lock only, never concurrently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vellumor {

// One open interface. Destroying it closes it.
class HidHandle {
 public:
  virtual ~HidHandle() = default;

  // Vendor, product and version as the interface reports them. False when they cannot be read.
  virtual bool GetAttributes(uint16_t& vendorId, uint16_t& productId, uint16_t& version) = 0;

  // Input and output report lengths from the interface's capabilities (report ID byte
  // included). False when they cannot be read.
  virtual bool GetReportLengths(uint16_t& inputLength, uint16_t& outputLength) = 0;

  // Writes one output report whose first byte is the report ID. True when the whole report was
  // written; a device that is gone fails at once, never blocks. Anything TryWrite kept goes out
  // first.
  virtual bool Write(const uint8_t* report, size_t length) = 0;

  enum class Attempt {
    Sent,         // all of it went out at once
    Kept,         // it could not go out (or not all of it) without waiting: the handle keeps
                  // the rest, which the next Write or Flush sends first
    Failed,       // as a failed Write: the handle is of no more use
    Unsupported,  // every write of this handle waits for the device; nothing was taken
  };
  // Writes one output report without ever waiting. Handles whose writes are a transfer to the
  // device that has to complete (a USB HID write, whatever the descriptor's flags) answer
  // Unsupported: such boards are written by a thread that may wait.
  virtual Attempt TryWrite(const uint8_t* report, size_t length) {
    (void)report;
    (void)length;
    return Attempt::Unsupported;
  }
  // Sends what TryWrite kept, waiting as Write does. True when nothing is left.
  virtual bool Flush() { return true; }

  // True while the handle still reaches its device; never blocks.
  virtual bool IsAlive() = 0;
};

class HidBackend {
 public:
  virtual ~HidBackend() = default;

  // The paths of every present HID interface, in the system's enumeration order.
  virtual std::vector<std::string> Enumerate() = 0;

  // The paths of the present interfaces that may carry these IDs (both 0: every interface), in
  // the same order. A backend that can tell the IDs without opening an interface lists only
  // those whose IDs match, so a search for the board opens nothing else; one that learns them
  // only by opening lists every interface (the default). The caller checks the IDs of what it
  // opens either way.
  virtual std::vector<std::string> EnumerateMatching(uint16_t vendorId, uint16_t productId) {
    (void)vendorId;
    (void)productId;
    return Enumerate();
  }

  // Opens an interface for writing; null when it cannot be opened.
  virtual std::unique_ptr<HidHandle> OpenPath(const std::string& path) = 0;

  // A name for the board behind `path` that stays the same when it is plugged in again on the
  // same port, without opening it. The path itself when the backend knows nothing steadier.
  virtual std::string PortKey(const std::string& path) { return path; }

  // The serial number the system lists for the board behind `path`, without opening it, as
  // the device reported it: any bytes at all (UTF-8 where the system hands out wide text).
  // Empty when it has none or the backend cannot tell. BoardKey.h makes a key of it.
  virtual std::string SerialNumber(const std::string& path) {
    (void)path;
    return {};
  }

  // After an OpenPath that returned null: true when the interface exists but this user may not
  // open it (a permission error), with its vendor and product IDs when they can be read without
  // opening it (false otherwise). Backends that cannot tell answer false.
  virtual bool LastOpenDenied(uint16_t& vendorId, uint16_t& productId) {
    (void)vendorId;
    (void)productId;
    return false;
  }
};

// The backend this process uses: the simulated board when VELLUMOR_HID_SOCKETS names a folder,
// else the system's HID stack (hidapi).
std::unique_ptr<HidBackend> CreateHidBackend();

}  // namespace vellumor
