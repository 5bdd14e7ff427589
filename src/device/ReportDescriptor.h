// ReportDescriptor: the report lengths a HID report descriptor declares.
//
// Used where the HID stack hands out the raw descriptor instead of ready capabilities (hidraw).
// The lengths are counted the way HID capabilities count them: the longest report of each kind,
// in whole bytes, plus one byte for the report ID, which leads every report on the wire (0 for
// devices without report IDs). A kind the device has no report of has length 0. The board
// declares one 8-byte output report, so its output length is 9.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellumor {

// Fills the input and output report lengths. False, with both 0, when the descriptor is
// malformed (truncated item, lengths beyond 16 bits); never reads past `size`.
bool ParseReportLengths(const uint8_t* descriptor, size_t size, uint16_t& inputLength,
                        uint16_t& outputLength);

}  // namespace vellumor
