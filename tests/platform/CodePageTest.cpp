#include <gtest/gtest.h>

#include "platform/CodePage.h"

namespace vellumor {
namespace {

TEST(CodePage, EveryByteSurvivesARoundTripThroughUtf8) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Cp1252FromUtf8(Utf8FromCp1252(all)), all);
}

TEST(CodePage, MapsTheWindowsRangeAndLatin1) {
  struct Case {
    unsigned char byte;
    const char* utf8;
  } cases[] = {
      {0x41, "A"},      {0x80, "\u20AC"}, {0x8A, "\u0160"}, {0x99, "\u2122"},
      {0x9F, "\u0178"}, {0xA0, "\u00A0"}, {0xE9, "\u00E9"}, {0xFF, "\u00FF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    const std::string byte(1, static_cast<char>(c.byte));
    EXPECT_EQ(Utf8FromCp1252(byte), c.utf8);
    EXPECT_EQ(Cp1252FromUtf8(c.utf8), byte);
  }
}

TEST(CodePage, CharactersOutsideTheCodePageAndMalformedUtf8BecomeQuestionMarks) {
  EXPECT_EQ(Cp1252FromUtf8("a\u4E2Db"), "a?b");        // CJK
  EXPECT_EQ(Cp1252FromUtf8("\xF0\x9F\x98\x80"), "?");  // emoji, four bytes
  EXPECT_EQ(Cp1252FromUtf8("x\xC3"), "x?");            // cut short
  EXPECT_EQ(Cp1252FromUtf8("\xC0\xAF"), "??");         // overlong
  EXPECT_EQ(Cp1252FromUtf8("\xED\xA0\x80"), "???");    // surrogate
  EXPECT_EQ(Cp1252FromUnicode(0x3000), -1);
}

}  // namespace
}  // namespace vellumor
