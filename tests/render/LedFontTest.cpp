#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "render/LedFont.h"
#include "support/TempProgramFolder.h"

namespace vellumor {
namespace {

using testing::TempProgramFolder;

// The column of a glyph as 7 bits, bit r set when row r is lit; -1 when row 7 is lit.
int Column(const LedFont& font, unsigned char c, int column) {
  const uint8_t* g = font.Glyph(c);
  if (g[column * 8 + 7] != 0) return -1;
  int bits = 0;
  for (int r = 0; r < 7; ++r) bits |= (g[column * 8 + r] != 0) << r;
  return bits;
}

bool IsDark(const LedFont& font, unsigned char c) {
  const uint8_t* g = font.Glyph(c);
  for (int i = 0; i < LedFont::kGlyphBytes; ++i) {
    if (g[i] != 0) return false;
  }
  return true;
}

LedFont LoadText(const std::string& text) {
  TempProgramFolder folder;
  const auto path = folder.Write("VellumorFont.txt", text);
  LedFont font;
  font.Load(path.string());
  return font;
}

TEST(LedFontTest, LineSetsColumnsFromBitsOneToSeven) {
  const LedFont font = LoadText("0xFE, 0x01, 0x80, 0x02, 0x7F\t; A\n");
  EXPECT_EQ(Column(font, 'A', 0), 0x7F);  // rows 0..6
  EXPECT_EQ(Column(font, 'A', 1), 0);     // bit 0 ignored
  EXPECT_EQ(Column(font, 'A', 2), 0x40);  // top row only
  EXPECT_EQ(Column(font, 'A', 3), 0x01);  // bottom row only
  EXPECT_EQ(Column(font, 'A', 4), 0x3F);  // top row dark, bit 0 lost
  EXPECT_EQ(Column(font, 'A', 5), 0);     // the gap
  EXPECT_TRUE(IsDark(font, 'B'));
  EXPECT_TRUE(IsDark(font, ' '));
}

TEST(LedFontTest, LinesThatAreSkippedOrAccepted) {
  struct Case {
    const char* name;
    std::string line;
    bool defines;  // whether 'A' (or the byte given) gets a glyph
    unsigned char character = 'A';
  };
  const std::vector<Case> cases = {
      {"exact two-digit line", "0xFE, 0x00, 0x00, 0x00, 0x00\t; A\n", true},
      {"last line without line feed is 32 characters", "0xFE, 0x00, 0x00, 0x00, 0x00\t; A", false},
      {"last line without line feed but longer", "0xFE, 0x00, 0x00, 0x00, 0x00\t; A  ", true},
      {"one-digit values are too short", "0xE, 0x0, 0x0, 0x0, 0x0\t; A\n", false},
      {"one-digit values padded with a comment", "0xE, 0x0, 0x0, 0x0, 0x0\t; A  letter A\n", true},
      {"upper-case digits and lower-case digits", "0xfe, 0xAb, 0x0C, 0x00, 0x00\t; A\n", true},
      {"upper-case prefix is skipped", "0XFE, 0x00, 0x00, 0x00, 0x00\t; A\n", false},
      {"upper-case prefix in a later value", "0xFE, 0x00, 0X00, 0x00, 0x00\t; A\n", false},
      {"no character after the semicolon", "0x00, 0x00, 0x00, 0x00, 0x00\t;    \n", false},
      {"leading blank before the first value", " 0xFE, 0x00, 0x00, 0x00, 0x00\t; A\n", false},
      {"blanks instead of tab, none after comma", "0xFE,0x00,0x00,0x00,0x00 ;A        \n", true},
      {"missing semicolon", "0xFE, 0x00, 0x00, 0x00, 0x00\t: A\n", false},
      {"fewer than five values", "0xFE, 0x00, 0x00, 0x00\t; A         \n", false},
      {"comment line", "; VellumorFont: five columns and the character\n", false},
      {"CRLF reads as LF", "0xFE, 0x00, 0x00, 0x00, 0x00\t; A\r\n", true},
      {"high byte character", "0xFE, 0x00, 0x00, 0x00, 0x00\t; \xC4\n", true, 0xC4},
      {"a NUL ends the line's length",
       std::string("0xFE, 0x00, 0x00, 0x00, 0x00\t; A\0        \n", 42), false},
      {"a NUL after enough text", std::string("0xFE, 0x00, 0x00, 0x00, 0x00\t; A \0       \n", 42),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LedFont font = LoadText(c.line);
    EXPECT_EQ(!IsDark(font, c.character), c.defines);
  }
}

TEST(LedFontTest, ValueConversionFollowsFormattedInput) {
  struct Case {
    const char* name;
    const char* value;  // written after the literal "0x" of the first value
    int column;         // expected 7-bit column 0
  };
  const std::vector<Case> cases = {
      {"low byte of a wide value", "1FE", 0x7F},
      {"very long value wraps to its low byte", "123456789ABCDEF0FE", 0x7F},
      {"second prefix taken by the conversion", "0x02", 0x01},
      {"prefix without digit is a zero", "0", 0},
      {"negative value", "-2", 0x7F},  // 0xFFFFFFFE
      {"plus sign", "+80", 0x40},
      {"blanks before the digits", "  80", 0x40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LedFont font = LoadText(std::string("0x") + c.value + ", 0x00, 0x00, 0x00, 0x00\t; A\n");
    EXPECT_EQ(Column(font, 'A', 0), c.column);
  }
  EXPECT_TRUE(IsDark(LoadText("0xG0, 0x00, 0x00, 0x00, 0x00\t; A    \n"), 'A'));
  EXPECT_TRUE(IsDark(LoadText("0x-, 0x00, 0x00, 0x00, 0x00\t; A     \n"), 'A'));
}

TEST(LedFontTest, LaterLineReplacesEarlierGlyph) {
  const LedFont font = LoadText(
      "0xFE, 0xFE, 0xFE, 0xFE, 0xFE\t; A\n"
      "0x02, 0x00, 0x00, 0x00, 0x00\t; A\n");
  EXPECT_EQ(Column(font, 'A', 0), 0x01);
  for (int c = 1; c < 6; ++c) EXPECT_EQ(Column(font, 'A', c), 0);
}

TEST(LedFontTest, LongLinesAreReadInPiecesOf1023) {
  // A piece of exactly 1,023 characters ends before the line feed; the next piece is the line
  // feed alone. A definition placed at the start of the second piece counts as a line.
  const std::string definition = "0xFE, 0x00, 0x00, 0x00, 0x00\t; B";
  std::string text = "0xFE, 0x00, 0x00, 0x00, 0x00\t; A" + std::string(1023 - 32, 'x');
  text += definition + "  \n";
  const LedFont font = LoadText(text);
  EXPECT_FALSE(IsDark(font, 'A'));
  EXPECT_FALSE(IsDark(font, 'B'));
}

TEST(LedFontTest, LoadClearsAndMissingFileLeavesAllDark) {
  TempProgramFolder folder;
  const auto path = folder.Write("VellumorFont.txt", "0xFE, 0x00, 0x00, 0x00, 0x00\t; A\n");
  LedFont font;
  font.Load(path.string());
  ASSERT_FALSE(IsDark(font, 'A'));
  font.Load((folder / "missing.txt").string());
  for (int c = 0; c < 256; ++c) EXPECT_TRUE(IsDark(font, static_cast<unsigned char>(c)));
}

// A pipe (no writer) or a device is refused at once instead of holding start-up or spinning;
// a huge regular file is read only as far as its first megabyte.
TEST(LedFontTest, OnlyRegularFilesAreReadAndOnlyTheirFirstMegabyte) {
  TempProgramFolder folder;
  std::vector<std::string> refused = {folder.Str()};
#ifndef _WIN32
  const std::string fifo = (folder / "fifo.txt").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", folder / "zero.txt");
  refused.push_back(fifo);
  refused.push_back((folder / "zero.txt").string());
#endif
  for (const std::string& path : refused) {
    LedFont font;
    font.Load(path);
    for (int c = 0; c < 256; ++c) ASSERT_TRUE(IsDark(font, static_cast<unsigned char>(c))) << path;
  }
  const std::string line = "0xFE, 0x00, 0x00, 0x00, 0x00\t; A\n";
  std::string text = line;
  text += std::string((2u << 20), ' ') + "\n0xFE, 0x00, 0x00, 0x00, 0x00\t; B\n";
  const LedFont font = LoadText(text);
  EXPECT_FALSE(IsDark(font, 'A'));
  EXPECT_TRUE(IsDark(font, 'B'));
}

TEST(LedFontTest, SetGlyphDarkensGapAndKeepsRowSevenDark) {
  LedFont font;
  const unsigned int all[5] = {0xFFFFFFFF, 0xFF, 0x1FF, 0xFF, 0xFF};
  font.SetGlyph(0xFF, all);
  for (int c = 0; c < 5; ++c) EXPECT_EQ(Column(font, 0xFF, c), 0x7F);
  EXPECT_EQ(Column(font, 0xFF, 5), 0);
}

TEST(LedFontTest, ShippedFontDefinesEveryPrintableCharacter) {
  const char* data = VELLUMOR_SOURCE_DATA;
  LedFont font;
  font.Load(std::string(data) + "/VellumorFont.txt");
  EXPECT_TRUE(IsDark(font, ' '));
  EXPECT_TRUE(IsDark(font, 0xA0));
  std::string missing;
  for (int c = 0x21; c <= 0xFF; ++c) {
    if (c == 0x7F || c == 0xA0 || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D)
      continue;
    if (IsDark(font, static_cast<unsigned char>(c))) missing += std::to_string(c) + " ";
  }
  EXPECT_EQ(missing, "");
  // Capitals stand on the bottom row and use the top row; lower case without an ascender
  // leaves the top two rows dark.
  for (unsigned char c : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")) {
    int bottom = 0, top = 0;
    for (int col = 0; col < 5; ++col)
      bottom |= Column(font, c, col) & 0x01, top |= Column(font, c, col) & 0x40;
    EXPECT_TRUE(bottom && top) << c;
  }
  for (unsigned char c : std::string("acegmnopqrsuvwxyz")) {
    int high = 0;
    for (int col = 0; col < 5; ++col) high |= Column(font, c, col) & 0x60;
    EXPECT_EQ(high, 0) << c;
  }
}

}  // namespace
}  // namespace vellumor
