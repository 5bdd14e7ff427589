// Text beyond Windows-1252: the Unicode font file, the glyph each character gets, UTF-8 text
// compiled into LED columns, and what the shipped fonts show for Cyrillic and Greek.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "render/CompiledMessage.h"
#include "render/LedFont.h"
#include "support/TempProgramFolder.h"

namespace vellumor {
namespace {

using testing::TempProgramFolder;

const int32_t kSpeeds[8] = {800, 700, 600, 500, 400, 300, 200, 100};

// A glyph as seven strings of five, top row first ('#' lit).
std::vector<std::string> Drawn(const uint8_t* glyph) {
  std::vector<std::string> rows;
  for (int r = 6; r >= 0; --r) {
    std::string row;
    for (int c = 0; c < 5; ++c) row += glyph[c * 8 + r] != 0 ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

bool IsDark(const uint8_t* glyph) {
  for (int i = 0; i < LedFont::kGlyphBytes; ++i) {
    if (glyph[i] != 0) return false;
  }
  return true;
}

LedFont UnicodeFont(const std::string& text) {
  TempProgramFolder folder;
  LedFont font;
  font.LoadUnicode(folder.Write("VellumorUnicodeFont.txt", text).string());
  return font;
}

const std::vector<std::string> kBox = {"#####", "#...#", "#...#", "#...#",
                                       "#...#", "#...#", "#####"};

TEST(UnicodeTextTest, UnicodeFontLinesThatAreReadOrSkipped) {
  struct Case {
    const char* name;
    std::string line;
    char32_t codePoint;
    bool defines;
  };
  const std::string v = "0xFE, 0x82, 0x82, 0x82, 0x7C\t; ";
  const std::vector<Case> cases = {
      {"four digits", v + "U+0416\n", U'\u0416', true},
      {"CRLF", v + "U+0416\r\n", U'\u0416', true},
      {"no line break at the end", v + "U+0416", U'\u0416', true},
      {"lower-case digits", v + "U+03a9\n", U'\u03A9', true},
      {"five digits", v + "U+1F600\n", U'\U0001F600', true},
      {"six digits, the last character", v + "U+10FFFF\n", U'\U0010FFFF', true},
      {"trailing blanks", v + "U+0416  \n", U'\u0416', true},
      {"three digits", v + "U+416\n", U'\u0416', false},
      {"seven digits", v + "U+0000416\n", U'\u0416', false},
      {"beyond U+10FFFF", v + "U+110000\n", U'\u0416', false},
      {"a surrogate", v + "U+D800\n", U'\u0416', false},
      {"lower-case u", v + "u+0416\n", U'\u0416', false},
      {"the character instead", v + "\xD0\x96\n", U'\u0416', false},
      {"something after the code point", v + "U+0416 Zhe\n", U'\u0416', false},
      {"a value missing", "0xFE, 0x82, 0x82, 0x82\t; U+0416\n", U'\u0416', false},
      {"a comment", "; U+0416\n", U'\u0416', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LedFont font = UnicodeFont(c.line);
    if (c.defines) {
      EXPECT_EQ(
          Drawn(font.GlyphForCodePoint(c.codePoint)),
          (std::vector<std::string>{"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}))
          << "the values as in the LED font: bit 7 the top row, bit 1 the bottom one";
    } else {
      EXPECT_EQ(Drawn(font.GlyphForCodePoint(c.codePoint)), kBox);
      EXPECT_TRUE(font.UnicodeCodePoints().empty());
    }
  }
}

TEST(UnicodeTextTest, EachCharacterComesFromTheLedFontTheUnicodeFontOrIsABox) {
  TempProgramFolder folder;
  LedFont font;
  font.Load(folder
                .Write("VellumorFont.txt",
                       "0x80, 0x80, 0x80, 0x80, 0x80\t; A\n"
                       "0x02, 0x02, 0x02, 0x02, 0x02\t; \x80\n")
                .string());
  // The Unicode font also names 'A' and the euro sign: the LED font keeps them.
  font.LoadUnicode(folder
                       .Write("U.txt",
                              "0xFE, 0xFE, 0xFE, 0xFE, 0xFE\t; U+0041\n"
                              "0xFE, 0xFE, 0xFE, 0xFE, 0xFE\t; U+20AC\n"
                              "0x10, 0x10, 0x10, 0x10, 0x10\t; U+0416\n"
                              "0x20, 0x20, 0x20, 0x20, 0x20\t; U+0416\n")
                       .string());
  EXPECT_EQ(font.GlyphForCodePoint(U'A'), font.Glyph('A'));
  EXPECT_EQ(font.GlyphForCodePoint(U'\u20AC'), font.Glyph(0x80));
  // A Windows-1252 character the LED font leaves dark stays dark: it is no unknown character.
  EXPECT_TRUE(IsDark(font.GlyphForCodePoint(U'B')));
  EXPECT_EQ(font.GlyphForCodePoint(U'B'), font.Glyph('B'));
  // The later line wins.
  EXPECT_EQ(
      Drawn(font.GlyphForCodePoint(U'\u0416')),
      (std::vector<std::string>{".....", ".....", "#####", ".....", ".....", ".....", "....."}));
  for (char32_t unknown : {U'\u4F60', U'\U0001F600', U'\uFFFD', U'\u0417'}) {
    EXPECT_EQ(Drawn(font.GlyphForCodePoint(unknown)), kBox) << static_cast<uint32_t>(unknown);
  }
  // Loading the LED font again keeps the Unicode glyphs; loading the Unicode font again
  // replaces them.
  font.Load(folder.Write("VellumorFont.txt", "").string());
  EXPECT_FALSE(IsDark(font.GlyphForCodePoint(U'\u0416')));
  EXPECT_EQ(font.LoadUnicode((folder / "missing.txt").string()), 0u);
  EXPECT_EQ(Drawn(font.GlyphForCodePoint(U'\u0416')), kBox);
  // Neither a pipe without a writer nor a folder holds start-up or gives glyphs.
  const std::string fifo = (folder / "fifo.txt").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(font.LoadUnicode(fifo), 0u);
  EXPECT_EQ(font.LoadUnicode(folder.Str()), 0u);
}

TEST(UnicodeTextTest, Utf8Decoding) {
  struct Case {
    const char* name;
    std::string utf8;
    std::u32string expected;
  };
  const std::vector<Case> cases = {
      {"ASCII", "Hi", U"Hi"},
      {"two, three and four bytes", "\xD0\x96\xE2\x82\xAC\xF0\x9F\x98\x80",
       U"\u0416\u20AC\U0001F600"},
      {"a stray continuation byte",
       "a\x80"
       "b",
       U"a\uFFFD"
       "b"},
      {"a sequence cut short", "\xE2\x82", U"\uFFFD"},
      {"a sequence cut by another",
       "\xE2\x82"
       "A",
       U"\uFFFD"
       "A"},
      {"an overlong slash", "\xC0\xAF", U"\uFFFD"},
      {"an overlong three-byte form", "\xE0\x80\xAF", U"\uFFFD"},
      {"a surrogate", "\xED\xA0\x80", U"\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD"},
      {"a byte no sequence starts with",
       "\xFF"
       "x",
       U"\uFFFD"
       "x"},
      {"a NUL is a character", std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeUtf8(c.utf8), c.expected) << c.name;
}

// The shipped fonts, as the program folder holds them.
struct ShippedFonts {
  LedFont font;
  ShippedFonts() {
    font.Load(std::string(VELLUMOR_SOURCE_DATA) + "/VellumorFont.txt");
    font.LoadUnicode(std::string(VELLUMOR_SOURCE_DATA) + "/VellumorUnicodeFont.txt");
  }
};

TEST(UnicodeTextTest, ShippedUnicodeFontCoversGreekAndCyrillicAndNothingOfWindows1252) {
  const ShippedFonts shipped;
  const std::vector<char32_t> points = shipped.font.UnicodeCodePoints();
  EXPECT_GT(points.size(), 1000u);
  std::vector<char32_t> wanted;
  for (char32_t c = U'\u0391'; c <= U'\u03A9'; ++c)
    if (c != U'\u03A2') wanted.push_back(c);                              // Α..Ω
  for (char32_t c = U'\u03B1'; c <= U'\u03C9'; ++c) wanted.push_back(c);  // α..ω
  for (char32_t c = U'\u0410'; c <= U'\u044F'; ++c) wanted.push_back(c);  // А..я
  for (char32_t c : {U'\u0401', U'\u0451', U'\u0386', U'\u0388', U'\u03AC', U'\u03AD', U'\u2192'})
    wanted.push_back(c);
  for (char32_t c : wanted) {
    const uint8_t* glyph = shipped.font.GlyphForCodePoint(c);
    EXPECT_NE(Drawn(glyph), kBox) << std::hex << static_cast<uint32_t>(c);
    EXPECT_FALSE(IsDark(glyph)) << std::hex << static_cast<uint32_t>(c);
  }
  // Letters that the 5 x 7 cell could make look alike stay apart.
  for (const auto& [a, b] : std::vector<std::pair<char32_t, char32_t>>{{U'\u0401', U'\u0415'},
                                                                       {U'\u0419', U'\u0418'},
                                                                       {U'\u0451', U'\u0435'},
                                                                       {U'\u0439', U'\u0438'},
                                                                       {U'\u0388', U'\u0395'},
                                                                       {U'\u03A9', U'\u039F'}}) {
    EXPECT_NE(Drawn(shipped.font.GlyphForCodePoint(a)), Drawn(shipped.font.GlyphForCodePoint(b)))
        << std::hex << static_cast<uint32_t>(a) << " and " << static_cast<uint32_t>(b);
  }
}

// What the board shows of a text, as rows of '#' and '.', top row first: the compiled columns
// of the strip, gaps included.
std::vector<std::string> Board(const std::vector<uint8_t>& columns) {
  std::vector<std::string> rows(7);
  for (size_t c = 0; c < columns.size() / 8; ++c) {
    for (int r = 6; r >= 0; --r)
      rows[static_cast<size_t>(6 - r)] += columns[c * 8 + static_cast<size_t>(r)] != 0 ? '#' : '.';
  }
  return rows;
}

TEST(UnicodeTextTest, CyrillicAndGreekTextsCompileIntoTheirGlyphs) {
  const ShippedFonts shipped;
  // "Жук" as the board shows it, the sixth column of each character its gap.
  EXPECT_EQ(Board(CompileUtf8Text("\xD0\x96\xD1\x83\xD0\xBA", shipped.font)),
            (std::vector<std::string>{
                "#.#.#.............",
                "#.#.#.............",
                ".###..#..#..#..#..",
                ".###..#..#..###...",
                "#.#.#..#.#..#.#...",
                "#.#.#...#...#..#..",
                ".......#..........",
            }));

  // "Ωμέγα": each character its own glyph, Ω as drawn for the shipped font.
  const std::string omega = "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1";  // Ωμέγα
  const std::vector<uint8_t> greek = CompileUtf8Text(omega, shipped.font);
  ASSERT_EQ(greek.size(), 5u * LedFont::kGlyphBytes);
  const char32_t letters[] = {U'\u03A9', U'\u03BC', U'\u03AD', U'\u03B3', U'\u03B1'};
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(0, std::memcmp(greek.data() + k * LedFont::kGlyphBytes,
                             shipped.font.GlyphForCodePoint(letters[k]), LedFont::kGlyphBytes))
        << k;
  }
  EXPECT_EQ(Board(std::vector<uint8_t>(greek.begin(), greek.begin() + LedFont::kGlyphBytes)),
            (std::vector<std::string>{".###..", "#...#.", "#...#.", "#...#.", ".#.#..", "##.##.",
                                      "......"}))
      << "Ω";
}

TEST(UnicodeTextTest, Utf8MessagesCompileAsStoredMessagesForWindows1252AndBoxesForTheRest) {
  const ShippedFonts shipped;
  MessageRecord record;
  std::memset(&record, 0, sizeof record);
  record.type = MessageType::TEXT;
  record.rollDirection = RollDirection::LEFT;
  record.rollSpeed = 200;
  record.brightness = 2;
  // Windows-1252 text: the UTF-8 form compiles exactly as the stored bytes do.
  std::strcpy(record.content,
              "Gr\xFC\xDF"
              "e \x80"
              "5");
  CompiledMessage stored, sent;
  CompileMessage(stored, record, shipped.font, kSpeeds, PictureSource{});
  CompileUtf8Message(sent, record,
                     "Gr\xC3\xBC\xC3\x9F"
                     "e \xE2\x82\xAC"
                     "5",
                     shipped.font, kSpeeds);
  EXPECT_EQ(sent.columns, stored.columns);
  EXPECT_EQ(sent.columnCount, stored.columnCount);
  EXPECT_EQ(sent.stepDelay, stored.stepDelay);
  EXPECT_EQ(sent.brightnessCode, stored.brightnessCode);
  EXPECT_EQ(sent.type, MessageType::TEXT);

  // A character in neither font shows as the box, a malformed byte as the replacement
  // character U+FFFD (which the shipped font draws): never as nothing.
  CompileUtf8Message(sent, record,
                     "A\xE4\xBD\xA0\xFF"
                     "B",
                     shipped.font, kSpeeds);
  ASSERT_EQ(sent.columnCount, 21 + 4 * 6);
  EXPECT_EQ(0, std::memcmp(sent.columns.data() + (21 + 6) * 8, LedFont::ReplacementGlyph(),
                           LedFont::kGlyphBytes));
  EXPECT_EQ(0, std::memcmp(sent.columns.data() + (21 + 12) * 8,
                           shipped.font.GlyphForCodePoint(U'\uFFFD'), LedFont::kGlyphBytes));
  EXPECT_FALSE(IsDark(shipped.font.GlyphForCodePoint(U'\uFFFD')));
  // The length is bounded.
  EXPECT_EQ(CompileUtf8Text(std::string(5000, 'x'), shipped.font).size(),
            1024u * LedFont::kGlyphBytes);
  EXPECT_EQ(CompileUtf8Text(std::string(50, 'x'), shipped.font, 10).size(),
            10u * LedFont::kGlyphBytes);
}

// The Unicode font is read at the first lookup of a character Windows-1252 lacks, once, however
// many threads ask at the same time; characters Windows-1252 has never read it.
TEST(UnicodeTextTest, APendingUnicodeFontIsReadAtItsFirstLookupOnce) {
  TempProgramFolder folder;
  const std::string path = folder.Write("VellumorUnicodeFont.txt", "").string();
  LedFont font;
  font.LoadUnicodeWhenNeeded(path);
  // Written after the call: only a read at the lookup can see it.
  folder.Write("VellumorUnicodeFont.txt", "0xFE, 0x82, 0x82, 0x82, 0x7C\t; U+0416\n");
  EXPECT_TRUE(IsDark(font.GlyphForCodePoint(U'A')));  // the LED font is empty here
  std::vector<std::thread> lookups;
  std::atomic<int> boxes{0};
  for (int t = 0; t < 4; ++t) {
    lookups.emplace_back([&] {
      if (Drawn(font.GlyphForCodePoint(U'\u0416')) == kBox) ++boxes;
    });
  }
  for (std::thread& lookup : lookups) lookup.join();
  EXPECT_EQ(boxes.load(), 0);
  // Read once: a later change of the file is not seen.
  folder.Write("VellumorUnicodeFont.txt", "");
  EXPECT_EQ(font.UnicodeCodePoints(), std::vector<char32_t>{U'\u0416'});
}

}  // namespace
}  // namespace vellumor
