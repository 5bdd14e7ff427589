// BoardKey: the stable key a board is known by in vellumor.conf's order= and in `boards`.
//
// A board that reports a serial number is known by it, so it keeps its place on any port; one
// without (or whose serial another present board shares, as cheap boards often do) by its USB
// port path. The serial comes from the device and may hold anything (control characters, a
// blank, a comma, bytes that are not UTF-8, hundreds of them), so it is escaped into a key of
// letters, digits, '-', '.' and '_' only, every other byte as %XX, which fits both the order's
// line in vellumor.conf and the JSON of the control layer; a serial whose key would be longer
// than kMaxSerialKeyLength is not used. An entry of the order names a board by either key, so an
// order written by port path goes on working for boards that report a serial.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vellumor {

class HidBackend;

constexpr size_t kMaxSerialKeyLength = 64;

// The key of a serial number as the device reported it; empty when it is empty or too long.
std::string SerialKey(const std::string& serial);

// A serial number handed out as wide text (hidapi's), as UTF-8: at most `limit` characters up to
// the first 0, each value that is no Unicode scalar value as U+FFFD.
std::string SerialFromWide(const wchar_t* text, size_t limit);

// One board present now, and the keys it answers to.
struct BoardIdentity {
  std::string path;    // the backend's path, to open it
  std::string port;    // the backend's PortKey
  std::string serial;  // SerialKey of its serial number; empty when unusable or shared
  // The key it is shown and placed by.
  const std::string& Key() const { return serial.empty() ? port : serial; }
  // Whether an entry of the order names it.
  bool Answers(const std::string& key) const {
    return !key.empty() && (key == port || key == serial);
  }
};

// The matching boards the backend lists now, in its enumeration order, with their keys.
std::vector<BoardIdentity> IdentifyBoards(HidBackend& backend, uint16_t vendorId,
                                          uint16_t productId);

}  // namespace vellumor
