// Report lengths from raw HID report descriptors, counted the way HID capabilities count them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "device/ReportDescriptor.h"

namespace vellumor {
namespace {

struct Case {
  const char* name;
  std::vector<uint8_t> descriptor;
  bool ok;
  uint16_t input;
  uint16_t output;
};

TEST(ReportDescriptorTest, LengthsOfTypicalAndDamagedDescriptors) {
  const std::vector<Case> cases = {
      {"a vendor-defined board: one 8-byte output report, one 8-byte input report",
       {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
        0x95, 0x08, 0x09, 0x01, 0x81, 0x02, 0x95, 0x08, 0x09, 0x01, 0x91, 0x02, 0xC0},
       true,
       9,
       9},
      {"output only", {0x75, 0x08, 0x95, 0x08, 0x91, 0x02}, true, 0, 9},
      {"bits are rounded up to whole bytes", {0x75, 0x01, 0x95, 0x03, 0x81, 0x02}, true, 2, 0},
      {"fields of one report add up",
       {0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x75, 0x08, 0x95, 0x06, 0x81, 0x01},
       true,
       8,
       0},
      {"report IDs: the longest report counts",
       {0x85, 0x01, 0x75, 0x08, 0x95, 0x02, 0x91, 0x02, 0x85, 0x02,
        0x95, 0x10, 0x91, 0x02, 0x85, 0x01, 0x95, 0x01, 0x91, 0x02},
       true,
       0,
       17},
      {"push and pop restore size and count",
       {0x75, 0x08, 0x95, 0x04, 0xA4, 0x95, 0x20, 0x81, 0x02, 0xB4, 0x91, 0x02},
       true,
       33,
       5},
      {"a 4-byte count", {0x75, 0x08, 0x97, 0x10, 0x00, 0x00, 0x00, 0x91, 0x02}, true, 0, 17},
      {"long items are skipped",
       {0xFE, 0x02, 0x10, 0x91, 0x02, 0x75, 0x08, 0x95, 0x01, 0x91, 0x02},
       true,
       0,
       2},
      {"feature reports are not counted", {0x75, 0x08, 0x95, 0x40, 0xB1, 0x02}, true, 0, 0},
      {"empty", {}, true, 0, 0},
      {"truncated short item", {0x75, 0x08, 0x96, 0x01}, false, 0, 0},
      {"truncated long item", {0xFE, 0x10, 0x00, 0x01}, false, 0, 0},
      {"long item header cut", {0xFE, 0x10}, false, 0, 0},
      {"pop without push", {0xB4, 0x75, 0x08}, false, 0, 0},
      {"a report beyond 16 bits of length",
       {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02},
       false,
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint16_t input = 1234;
    uint16_t output = 1234;
    EXPECT_EQ(ParseReportLengths(c.descriptor.data(), c.descriptor.size(), input, output), c.ok);
    EXPECT_EQ(input, c.input);
    EXPECT_EQ(output, c.output);
  }
}

TEST(ReportDescriptorTest, EndlessPushIsRefused) {
  const std::vector<uint8_t> pushes(1000, 0xA4);
  uint16_t input = 0;
  uint16_t output = 0;
  EXPECT_FALSE(ParseReportLengths(pushes.data(), pushes.size(), input, output));
}

// Descriptors come from the device; a damaged or hostile one must never make the parser read
// out of bounds (the sanitizer builds check every access) or report a length it cannot hold.
TEST(ReportDescriptorTest, RandomDescriptorsStayInBounds) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 20000; ++round) {
    std::vector<uint8_t> bytes(random() % 64);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    uint16_t input = 0;
    uint16_t output = 0;
    if (!ParseReportLengths(bytes.data(), bytes.size(), input, output)) {
      ASSERT_EQ(input, 0);
      ASSERT_EQ(output, 0);
    }
  }
}

}  // namespace
}  // namespace vellumor
