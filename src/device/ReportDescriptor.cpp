#include "device/ReportDescriptor.h"

#include <map>
#include <vector>

namespace vellumor {

namespace {

enum ItemType : uint8_t { kMain = 0, kGlobal = 1 };

constexpr uint8_t kTagInput = 8;
constexpr uint8_t kTagOutput = 9;
constexpr uint8_t kTagReportSize = 7;
constexpr uint8_t kTagReportId = 8;
constexpr uint8_t kTagReportCount = 9;
constexpr uint8_t kTagPush = 10;
constexpr uint8_t kTagPop = 11;
constexpr uint8_t kLongItemPrefix = 0xFE;
constexpr size_t kMaxPushDepth = 64;                // deeper nesting is no real descriptor
constexpr uint64_t kMaxReportBits = 8ull * 0xFFFE;  // plus the ID byte still fits 16 bits

struct Globals {
  uint32_t reportSize = 0;
  uint32_t reportCount = 0;
  uint32_t reportId = 0;
};

uint16_t LongestReport(const std::map<uint32_t, uint64_t>& bitsById) {
  uint64_t longest = 0;
  for (const auto& entry : bitsById) longest = entry.second > longest ? entry.second : longest;
  return bitsById.empty() ? 0 : static_cast<uint16_t>((longest + 7) / 8 + 1);
}

}  // namespace

bool ParseReportLengths(const uint8_t* descriptor, size_t size, uint16_t& inputLength,
                        uint16_t& outputLength) {
  inputLength = 0;
  outputLength = 0;
  if (descriptor == nullptr && size > 0) return false;
  Globals globals;
  std::vector<Globals> stack;
  std::map<uint32_t, uint64_t> inputBits;
  std::map<uint32_t, uint64_t> outputBits;
  size_t at = 0;
  while (at < size) {
    const uint8_t prefix = descriptor[at];
    if (prefix == kLongItemPrefix) {
      if (size - at < 3) return false;
      const size_t dataSize = descriptor[at + 1];
      if (size - at - 3 < dataSize) return false;
      at += 3 + dataSize;  // long items carry no report layout
      continue;
    }
    const size_t dataSize = (prefix & 3) == 3 ? 4 : (prefix & 3);
    if (size - at - 1 < dataSize) return false;
    uint32_t data = 0;
    for (size_t i = 0; i < dataSize; ++i) {
      data |= static_cast<uint32_t>(descriptor[at + 1 + i]) << (8 * i);
    }
    const uint8_t type = (prefix >> 2) & 3;
    const uint8_t tag = prefix >> 4;
    at += 1 + dataSize;

    if (type == kGlobal) {
      switch (tag) {
        case kTagReportSize:
          globals.reportSize = data;
          break;
        case kTagReportCount:
          globals.reportCount = data;
          break;
        case kTagReportId:
          globals.reportId = data;
          break;
        case kTagPush:
          if (stack.size() >= kMaxPushDepth) return false;
          stack.push_back(globals);
          break;
        case kTagPop:
          if (stack.empty()) return false;
          globals = stack.back();
          stack.pop_back();
          break;
        default:
          break;
      }
    } else if (type == kMain && (tag == kTagInput || tag == kTagOutput)) {
      auto& bitsById = tag == kTagInput ? inputBits : outputBits;
      uint64_t& bits = bitsById[globals.reportId];
      bits += static_cast<uint64_t>(globals.reportSize) * globals.reportCount;
      if (bits > kMaxReportBits) return false;
    }
  }
  inputLength = LongestReport(inputBits);
  outputLength = LongestReport(outputBits);
  return true;
}

}  // namespace vellumor
