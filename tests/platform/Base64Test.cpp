#include <gtest/gtest.h>

#include <string>

#include "platform/Base64.h"

namespace vellumor {
namespace {

TEST(Base64, DecodesPaddedTextSkippingLineBreaksAndRefusesAnythingElse) {
  struct Case {
    const char* text;
    bool ok;
    const char* bytes;
  } cases[] = {
      {"", true, ""},          {"Qk0=", true, "BM"},
      {"Qk1=", true, "BM"},  // unused bits are ignored, as most decoders do
      {"TWFu", true, "Man"},   {"TWE=", true, "Ma"},
      {"TQ==", true, "M"},     {"TW\r\nFu TQ==\n", true, "ManM"},
      {"TQ", false, ""},                             // unpadded
      {"TQ=", false, ""},                            // padding cut short
      {"T===", false, ""},                           // one sextet cannot make a byte
      {"TQ==TQ==", false, ""},                       // padding in the middle
      {"=TQ=", false, ""},     {"TW-u", false, ""},  // not the standard alphabet
      {"TWFu\x01", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string bytes = "left over";
    EXPECT_EQ(DecodeBase64(c.text, 100, bytes), c.ok);
    EXPECT_EQ(bytes, c.bytes);
  }
}

TEST(Base64, TheLimitCountsDecodedBytesAndARoundTripKeepsEveryByte) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (size_t size : {0u, 1u, 2u, 3u, 255u, 256u}) {
    const std::string bytes = all.substr(0, size);
    std::string back;
    ASSERT_TRUE(DecodeBase64(EncodeBase64(bytes), size, back)) << size;
    EXPECT_EQ(back, bytes);
    if (size > 0) {
      EXPECT_FALSE(DecodeBase64(EncodeBase64(bytes), size - 1, back)) << size;
    }
  }
}

}  // namespace
}  // namespace vellumor
