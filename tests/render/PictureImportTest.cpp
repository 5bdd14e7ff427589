#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "PictureFixtures.h"
#include "render/PictureImport.h"
#include "support/RecordedProblems.h"
#include "support/TempProgramFolder.h"

namespace vellumor {
namespace {

using testing::BmpOptions;
using testing::JpegOptions;
using testing::MakeBmp;
using testing::MakeJpeg;
using testing::Noise;
using testing::PixelFunction;
using testing::RecordedProblems;
using testing::Rgb;
using testing::TempProgramFolder;

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};

using LedGrid = std::array<uint8_t, 21 * 8>;

// A pattern that tells rows, columns and orientation apart: black where (x + 2y) % 5 == 0, and
// the whole top row black from column 15 on.
Rgb Pattern(int x, int y) {
  return ((x + 2 * y) % 5 == 0 || (y == 0 && x >= 15)) ? kBlack : kWhite;
}

LedGrid Expected(int width, int height, const PixelFunction& pixel) {
  LedGrid grid{};
  for (int y = 0; y < std::min(8, height); ++y) {
    for (int x = 0; x < std::min(21, width); ++x) {
      const Rgb c = pixel(x, y);
      if (c.r < 128 || c.g < 128 || c.b < 128) grid[x * 8 + (y <= 6 ? 6 - y : 7)] = 1;
    }
  }
  return grid;
}

LedGrid Sentinel() {
  LedGrid grid;
  grid.fill(0x55);
  return grid;
}

struct Import {
  LedGrid grid = Sentinel();
  RecordedProblems prompt;
};

// The import as the player calls it for message row 3, picture slot 5.
void ImportInto(Import& import, const TempProgramFolder& folder, const std::string& stored) {
  PictureSource source{folder.Str(), &import.prompt, "/opt/Vellumor/Vellumor"};
  source.messageRow = 3;
  source.pictureSlot = 5;
  ImportPicture(stored, import.grid.data(), 21, 8, source);
}

// The line every message of that import ends with.
std::string Place(const TempProgramFolder& folder, const std::string& file) {
  return "\nMessage 3, picture 5: " + folder.Str() + "/" + file;
}

TEST(PictureImportTest, BmpOfEveryDepthAndHeader) {
  struct Case {
    const char* name;
    BmpOptions options;
  };
  auto with = [](int bits, int infoSize, bool topDown) {
    BmpOptions o;
    o.bits = bits;
    o.infoSize = infoSize;
    o.topDown = topDown;
    // A palette whose first entry is white, so that reading it at the wrong place shows.
    o.palette = {kWhite, kBlack};
    return o;
  };
  const std::vector<Case> cases = {
      {"1 bit", with(1, 40, false)},
      {"4 bits", with(4, 40, false)},
      {"8 bits", with(8, 40, false)},
      {"16 bits", with(16, 40, false)},
      {"24 bits", with(24, 40, false)},
      {"32 bits", with(32, 40, false)},
      {"1 bit, 108-byte header", with(1, 108, false)},
      {"8 bits, 124-byte header", with(8, 124, false)},
      {"24 bits, 124-byte header", with(24, 124, false)},
      {"8 bits top-down", with(8, 40, true)},
      {"24 bits top-down", with(24, 40, true)},
      {"32 bits top-down, 124-byte header", with(32, 124, true)},
  };
  for (const Case& c : cases) {
    for (const auto& size : {std::pair{21, 7}, std::pair{21, 8}, std::pair{100, 50},
                             std::pair{10, 5}, std::pair{37, 3}}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(size.first) + "x" +
                   std::to_string(size.second));
      TempProgramFolder folder;
      folder.Write("Resource/P.bmp", MakeBmp(size.first, size.second, Pattern, c.options));
      Import import;
      ImportInto(import, folder, "Resource\\P.bmp");
      EXPECT_EQ(import.grid, Expected(size.first, size.second, Pattern));
      EXPECT_TRUE(import.prompt.Requests().empty());
    }
  }
}

TEST(PictureImportTest, BitFieldBmpsReadWithTheirMasks) {
  // Transparent where (x + y) % 3 == 0: those pixels are unlit whatever their colour.
  auto alpha = [](int x, int y) -> uint8_t { return (x + y) % 3 == 0 ? 0 : 255; };
  auto seen = [&](int x, int y) { return alpha(x, y) == 0 ? kWhite : Pattern(x, y); };
  struct Case {
    const char* name;
    int bits;
    uint32_t compression;
    int infoSize;
    std::vector<uint32_t> masks;
    bool transparency;
  };
  const std::vector<Case> cases = {
      {"32 bits, masks after a 40-byte header",
       32,
       3,
       40,
       {0x00FF0000, 0x0000FF00, 0x000000FF},
       false},
      {"32 bits, red and blue swapped", 32, 3, 40, {0x000000FF, 0x0000FF00, 0x00FF0000}, false},
      {"32 bits, masks in a 124-byte header with alpha",
       32,
       3,
       124,
       {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
       true},
      {"32 bits, alpha mask in a 56-byte header",
       32,
       3,
       56,
       {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF},
       true},
      {"32 bits, alpha bit fields after a 40-byte header",
       32,
       6,
       40,
       {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
       true},
      {"32 bits, 10-10-10 masks", 32, 3, 108, {0x3FF00000, 0x000FFC00, 0x000003FF}, false},
      {"16 bits 5-6-5", 16, 3, 40, {0xF800, 0x07E0, 0x001F}, false},
      {"16 bits 5-5-5 by masks", 16, 3, 108, {0x7C00, 0x03E0, 0x001F}, false},
      {"16 bits 4-4-4-4 with alpha", 16, 6, 40, {0x0F00, 0x00F0, 0x000F, 0xF000}, true},
  };
  for (const Case& c : cases) {
    for (bool topDown : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (topDown ? " top-down" : ""));
      BmpOptions o;
      o.bits = c.bits;
      o.compression = c.compression;
      o.infoSize = c.infoSize;
      o.masks = c.masks;
      o.topDown = topDown;
      if (c.transparency) o.alpha = alpha;
      TempProgramFolder folder;
      folder.Write("Resource/P.bmp", MakeBmp(40, 9, Pattern, o));
      Import import;
      ImportInto(import, folder, "Resource\\P.bmp");
      EXPECT_EQ(import.grid, c.transparency ? Expected(40, 9, seen) : Expected(40, 9, Pattern));
      EXPECT_TRUE(import.prompt.Requests().empty());
    }
  }
}

TEST(PictureImportTest, OrientationOfTopRowsAndEighthRow) {
  // Only the picture's top-left pixel and its eighth row's first pixel are black.
  auto pixel = [](int x, int y) {
    return (x == 0 && (y == 0 || y == 7)) || (x == 20 && y == 6) ? kBlack : kWhite;
  };
  TempProgramFolder folder;
  folder.Write("Resource/P.bmp", MakeBmp(21, 8, pixel));
  Import import;
  ImportInto(import, folder, "Resource\\P.bmp");
  LedGrid expected{};
  expected[0 * 8 + 6] = 1;   // top of the picture, top LED row
  expected[0 * 8 + 7] = 1;   // the eighth row, outside the display
  expected[20 * 8 + 0] = 1;  // picture row 6, bottom LED row
  EXPECT_EQ(import.grid, expected);
}

TEST(PictureImportTest, ThresholdIsTheTopBitOfEachColourByte) {
  const std::vector<std::pair<Rgb, bool>> cases = {
      {{128, 128, 128}, false}, {{128, 128, 127}, true},  {{127, 255, 255}, true},
      {{255, 127, 255}, true},  {{255, 255, 255}, false}, {{200, 130, 129}, false},
  };
  for (const auto& [colour, lit] : cases) {
    TempProgramFolder folder;
    const Rgb c = colour;
    folder.Write("Resource/P.bmp", MakeBmp(1, 1, [c](int, int) { return c; }));
    Import import;
    ImportInto(import, folder, "Resource\\P.bmp");
    EXPECT_EQ(import.grid[6], lit ? 1 : 0) << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
}

TEST(PictureImportTest, OneBitUsesMostSignificantBitForLeftmostPixel) {
  TempProgramFolder folder;
  BmpOptions o;
  o.bits = 1;
  o.palette = {kWhite, kBlack};
  std::string bmp = MakeBmp(
      8, 1, [](int, int) { return kWhite; }, o);
  bmp[bmp.size() - 4] = static_cast<char>(0x81);  // the leftmost and the rightmost pixel black
  folder.Write("Resource/P.bmp", bmp);
  Import import;
  ImportInto(import, folder, "Resource\\P.bmp");
  LedGrid expected{};
  expected[0 * 8 + 6] = 1;
  expected[7 * 8 + 6] = 1;
  EXPECT_EQ(import.grid, expected);
}

TEST(PictureImportTest, PaletteIndexBeyondColoursUsedIsUnlit) {
  TempProgramFolder folder;
  BmpOptions o;
  o.bits = 8;
  o.palette = {kBlack, kWhite};
  o.coloursUsed = 2;
  o.missingIndex = 200;  // grey pixels are written with an index the palette does not have
  folder.Write("Resource/P.bmp", MakeBmp(
                                     21, 7,
                                     [](int x, int) {
                                       return x < 10 ? kBlack : Rgb{9, 9, 9};
                                     },
                                     o));
  Import import;
  ImportInto(import, folder, "Resource\\P.bmp");
  EXPECT_EQ(import.grid, Expected(10, 7, [](int, int) { return kBlack; }));
  EXPECT_TRUE(import.prompt.Requests().empty());
}

TEST(PictureImportTest, PixelDataCutShortLeavesTheRestUnlit) {
  TempProgramFolder folder;
  const std::string full = MakeBmp(21, 7, [](int, int) { return kBlack; });
  // Keep the header and the first stored (bottom) row and a half: rows 6 and 5 of the picture.
  folder.Write("Resource/P.bmp", full.substr(0, 54 + 64 + 30));
  Import import;
  ImportInto(import, folder, "Resource\\P.bmp");
  LedGrid expected{};
  for (int x = 0; x < 21; ++x) expected[x * 8 + 0] = 1;
  for (int x = 0; x < 10; ++x) expected[x * 8 + 1] = 1;
  EXPECT_EQ(import.grid, expected);
  EXPECT_TRUE(import.prompt.Requests().empty());
}

std::string WithField(std::string bmp, size_t offset, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) bmp[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bmp;
}

TEST(PictureImportTest, RefusedBmpFilesTellWhyAndLeaveTheScreenUntouched) {
  const std::string good = MakeBmp(21, 7, Pattern);
  BmpOptions eightBits;
  eightBits.bits = 8;
  const std::string palette = MakeBmp(21, 7, Pattern, eightBits);
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"empty file", "", "Read Error!"},
      {"one byte", "B", "Read Error!"},
      {"not BM", "MB" + good.substr(2), "Not a valid BMP File"},
      {"header cut in a field", good.substr(0, 20), "Read Error!"},
      {"header cut after the last field", good.substr(0, 53), "Read Error!"},
      {"RLE8 compressed", WithField(palette, 30, 1, 4), "This is a compressed file\nGiving up"},
      {"RLE4 compressed", WithField(palette, 30, 2, 4), "This is a compressed file\nGiving up"},
      {"JPEG inside", WithField(good, 30, 4, 4), "This is a compressed file\nGiving up"},
      {"unknown compression", WithField(good, 30, 0x7FFFFFFF, 4),
       "This is a compressed file\nGiving up"},
      {"bit fields at 24 bits", WithField(good, 30, 3, 4), "Not a valid BMP File"},
      {"bit fields at 8 bits", WithField(palette, 30, 3, 4), "Not a valid BMP File"},
      {"bit fields cut in the masks", WithField(WithField(good, 28, 32, 2), 30, 3, 4).substr(0, 60),
       "Read Error!"},
      {"2 bits a pixel", WithField(good, 28, 2, 2), "Not a valid BMP File"},
      {"0 bits a pixel", WithField(good, 28, 0, 2), "Not a valid BMP File"},
      {"palette beyond the data offset",
       WithField(palette, 10, 54 + 1000, 4).substr(0, 0) + WithField(palette, 46, 300, 4),
       "Corrupt palette"},
      {"huge colours used", WithField(palette, 46, 0xFFFFFFFFu, 4), "Corrupt palette"},
      {"huge information header", WithField(palette, 14, 0xFFFFFFF0u, 4), "Corrupt palette"},
      {"data offset inside the header", WithField(good, 10, 20, 4), "Corrupt palette"},
      {"palette cut short", palette.substr(0, 54 + 100), "Read Error!"},
      {"negative width", WithField(good, 18, static_cast<uint32_t>(-21), 4),
       "Bad picture size: -21 x 7"},
      {"most negative width", WithField(good, 18, 0x80000000u, 4),
       "Bad picture size: -2147483648 x 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempProgramFolder folder;
    folder.Write("Resource/P.bmp", c.bytes);
    Import import;
    ImportInto(import, folder, "Resource\\P.bmp");
    EXPECT_EQ(import.grid, Sentinel());
    const auto requests = import.prompt.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].text, c.text + Place(folder, "Resource/P.bmp"));
    EXPECT_EQ(requests[0].caption, "/opt/Vellumor/Vellumor");
    EXPECT_EQ(requests[0].icon, PromptIcon::Warning);
    EXPECT_EQ(requests[0].buttons, PromptButtons::Ok);
  }
}

TEST(PictureImportTest, MissingFilesAreReportedWithTheirFullPath) {
  TempProgramFolder folder;
  struct Case {
    const char* stored;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"Resource\\Gone.bmp", "Can't open file for reading :\n" + folder.Str() +
                                 "/Resource/Gone.bmp" + Place(folder, "Resource/Gone.bmp")},
      {"Resource\\Gone.jpg", "JPEG :\nCan't open " + folder.Str() + "/Resource/Gone.jpg\n" +
                                 Place(folder, "Resource/Gone.jpg")},
  };
  for (const Case& c : cases) {
    Import import;
    ImportInto(import, folder, c.stored);
    EXPECT_EQ(import.grid, Sentinel());
    ASSERT_EQ(import.prompt.Texts(), std::vector<std::string>{c.text});
  }
}

TEST(PictureImportTest, HugeDimensionsAreClampedToTheScreen) {
  // A header claiming 2^31 - 1 pixels each way over a few bytes of data: only the screen is
  // read, and the rows the file does not hold stay unlit.
  std::string bmp = MakeBmp(21, 7, [](int, int) { return kBlack; });
  bmp = WithField(bmp, 18, 0x7FFFFFFF, 4);
  bmp = WithField(bmp, 22, 0x7FFFFFFF, 4);
  for (int bits : {1, 8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    TempProgramFolder folder;
    std::string b = WithField(bmp, 28, static_cast<uint32_t>(bits), 2);
    if (bits <= 8)
      b = WithField(b, 46, 0, 4).substr(0, 54) + std::string(1024, '\0') + std::string(64, '\0');
    if (bits <= 8) b = WithField(b, 10, 54 + 1024, 4);
    folder.Write("Resource/P.bmp", b);
    Import import;
    ImportInto(import, folder, "Resource\\P.bmp");
    EXPECT_EQ(import.grid, LedGrid{});
    EXPECT_TRUE(import.prompt.Requests().empty());

    // Read whole, such a picture does not fit in memory and is refused.
    PixelImage whole;
    ImportReport prompt{&import.prompt, "caption"};
    EXPECT_FALSE(ReadBmpFile((folder / "Resource/P.bmp").string(), whole, prompt));
    EXPECT_EQ(import.prompt.Texts(), std::vector<std::string>{"Memory alloc Failed"});
  }
  // The same for a top-down picture of -2^31 rows.
  TempProgramFolder folder;
  folder.Write("Resource/P.bmp", WithField(bmp, 22, 0x80000000u, 4));
  Import import;
  ImportInto(import, folder, "Resource\\P.bmp");
  LedGrid expected{};
  for (int x = 0; x < 21; ++x) expected[x * 8 + 6] = 1;  // the one row the file holds
  EXPECT_EQ(import.grid, Expected(21, 8, [](int, int y) { return y == 0 ? kBlack : kWhite; }));
}

TEST(PictureImportTest, ZeroSizedPictureClearsTheScreen) {
  TempProgramFolder folder;
  folder.Write("Resource/P.bmp", MakeBmp(0, 0, Pattern));
  Import import;
  ImportInto(import, folder, "Resource\\P.bmp");
  EXPECT_EQ(import.grid, LedGrid{});
  EXPECT_TRUE(import.prompt.Requests().empty());
}

TEST(PictureImportTest, ExtensionFromTheFileNameOnly) {
  TempProgramFolder folder;
  const std::string bmp = MakeBmp(21, 7, Pattern);
  const std::string jpeg = MakeJpeg(21, 7, Pattern);
  struct Case {
    const char* file;
    const std::string* bytes;
    bool imported;
  };
  const std::vector<Case> cases = {
      {"Resource/a.Bmp", &bmp, true},      {"Resource/b.BMP", &bmp, true},
      {"Resource/c.JPG", &jpeg, true},     {"Resource/d.jpeg", &jpeg, true},
      {"Resource/e.JpEg", &jpeg, true},    {"Resource/f.tif", &bmp, false},
      {"Resource/g.svg", &bmp, false},     {"my.pics/picture", &bmp, true},
      {"my.pics/h.jpg.txt", &jpeg, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    folder.Write(c.file, *c.bytes);
    std::string stored = c.file;
    std::replace(stored.begin(), stored.end(), '/', '\\');
    Import import;
    ImportInto(import, folder, stored);
    EXPECT_EQ(import.grid, c.imported ? Expected(21, 7, Pattern) : Sentinel());
    // A format the import does not read is said to be one, with the file.
    const std::vector<std::string> told =
        c.imported ? std::vector<std::string>{}
                   : std::vector<std::string>{"Unsupported picture format" + Place(folder, c.file)};
    EXPECT_EQ(import.prompt.Texts(), told);
  }
  // An absolute stored path is used as it stands.
  Import import;
  ImportPicture((folder / "Resource/a.Bmp").string(), import.grid.data(), 21, 8,
                PictureSource{"/nonexistent", &import.prompt});
  EXPECT_EQ(import.grid, Expected(21, 7, Pattern));
}

// Bold blocks survive JPEG compression exactly on either side of the threshold.
Rgb Blocks(int x, int y) {
  return ((x / 8 + y / 8) % 2 == 0) ? Rgb{10, 20, 30} : Rgb{240, 235, 250};
}

TEST(PictureImportTest, JpegColourGreyscaleAndProgressive) {
  struct Case {
    const char* name;
    JpegOptions options;
  };
  const std::vector<Case> cases = {
      {"colour", {3, false, 95}},
      {"greyscale", {1, false, 95}},
      {"progressive colour", {3, true, 95}},
      {"progressive greyscale", {1, true, 95}},
  };
  for (const Case& c : cases) {
    for (const auto& size : {std::pair{21, 7}, std::pair{64, 48}, std::pair{10, 5}}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(size.first));
      TempProgramFolder folder;
      folder.Write("Resource/P.jpg", MakeJpeg(size.first, size.second, Blocks, c.options));
      Import import;
      ImportInto(import, folder, "Resource\\P.jpg");
      EXPECT_EQ(import.grid, Expected(size.first, size.second, Blocks));
      EXPECT_TRUE(import.prompt.Requests().empty());
    }
  }
}

TEST(PictureImportTest, CmykAndYcckJpegsAreConverted) {
  struct Case {
    const char* name;
    JpegOptions options;
  };
  auto four = [](bool ycck, bool adobe, bool progressive) {
    JpegOptions o;
    o.components = 4;
    o.ycck = ycck;
    o.adobeMarker = adobe;
    o.progressive = progressive;
    return o;
  };
  const std::vector<Case> cases = {
      {"CMYK, plain inks", four(false, false, false)},
      {"CMYK, Adobe's inverted inks", four(false, true, false)},
      {"YCCK (always Adobe's)", four(true, true, false)},
      {"YCCK progressive", four(true, true, true)},
  };
  for (const Case& c : cases) {
    for (const auto& size : {std::pair{21, 7}, std::pair{64, 48}}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(size.first));
      TempProgramFolder folder;
      folder.Write("Resource/P.jpg", MakeJpeg(size.first, size.second, Blocks, c.options));
      Import import;
      ImportInto(import, folder, "Resource\\P.jpg");
      EXPECT_EQ(import.grid, Expected(size.first, size.second, Blocks));
      EXPECT_TRUE(import.prompt.Requests().empty());
    }
  }
}

TEST(PictureImportTest, DamagedJpegShowsTheLibraryMessage) {
  const std::string good = MakeJpeg(64, 48, Blocks);
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string badPrecision = good;
  badPrecision[good.find("\xFF\xC0") + 4] = 12;  // 12-bit samples: unsupported here
  const std::vector<Case> cases = {
      {"empty", ""},
      {"not a JPEG", "GIF89a and more"},
      {"cut in the header", good.substr(0, 40)},
      {"12-bit precision", badPrecision},
      {"only the start marker", good.substr(0, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempProgramFolder folder;
    folder.Write("Resource/P.jpeg", c.bytes);
    Import import;
    ImportInto(import, folder, "Resource\\P.jpeg");
    EXPECT_EQ(import.grid, Sentinel());
    const auto requests = import.prompt.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].caption, "JPEG Fatal Error");
    EXPECT_EQ(requests[0].icon, PromptIcon::Stop);
    EXPECT_EQ(requests[0].owner, PromptOwner::ActiveWindow);
    // The library's text, then the file and the message it belongs to.
    const std::string place = Place(folder, "Resource/P.jpeg");
    ASSERT_GT(requests[0].text.size(), place.size() + 1);
    EXPECT_EQ(requests[0].text.substr(requests[0].text.size() - place.size()), place);
  }
}

TEST(PictureImportTest, JpegCutInItsDataStillImportsWhatItHolds) {
  // libjpeg warns and fills the missing part; the import goes on without a message box.
  const std::string good = MakeJpeg(400, 300, Noise);
  TempProgramFolder folder;
  folder.Write("Resource/P.jpg", good.substr(0, good.size() / 2));
  Import import;
  ImportInto(import, folder, "Resource\\P.jpg");
  EXPECT_NE(import.grid, Sentinel());
  EXPECT_TRUE(import.prompt.Requests().empty());
}

// The kept region must decode exactly as the same pixels of a whole decode.
void ExpectRegionMatchesWhole(const PixelImage& region, const PixelImage& whole) {
  ASSERT_TRUE(region.pixels && whole.pixels);
  ASSERT_LE(region.width, 21);
  ASSERT_LE(region.height, 8);
  for (int y = 0; y < region.height; ++y) {
    EXPECT_EQ(0, std::memcmp(region.Row(y), whole.Row(y), static_cast<size_t>(region.width) * 3))
        << "row " << y;
  }
}

TEST(PictureImportTest, LargePicturesDecodeOnlyTheScreenAndMatchAWholeDecode) {
  struct Case {
    const char* name;
    std::string file;
    bool jpeg;
    std::string bytes;
  };
  BmpOptions topDown;
  topDown.topDown = true;
  BmpOptions eightBits;
  eightBits.bits = 8;
  const std::vector<Case> cases = {
      {"bmp", "P.bmp", false, MakeBmp(1200, 900, Noise)},
      {"bmp top-down", "P.bmp", false, MakeBmp(1200, 900, Noise, topDown)},
      {"bmp 8 bits", "P.bmp", false, MakeBmp(1200, 900, Pattern, eightBits)},
      {"jpeg 4:2:0", "P.jpg", true, MakeJpeg(1200, 900, Noise)},
      {"jpeg odd size", "P.jpg", true, MakeJpeg(1201, 899, Noise)},
      {"jpeg greyscale", "P.jpg", true, MakeJpeg(1200, 900, Noise, {1, false, 90})},
      {"jpeg progressive", "P.jpg", true, MakeJpeg(1200, 900, Noise, {3, true, 90})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempProgramFolder folder;
    const std::string path = folder.Write("Resource/" + c.file, c.bytes).string();
    ImportReport prompt;
    PixelImage region, whole;
    if (c.jpeg) {
      ASSERT_TRUE(ReadJpegFile(path, region, prompt, kLedRegion));
      ASSERT_TRUE(ReadJpegFile(path, whole, prompt));
    } else {
      ASSERT_TRUE(ReadBmpFile(path, region, prompt, kLedRegion));
      ASSERT_TRUE(ReadBmpFile(path, whole, prompt));
    }
    EXPECT_EQ(region.width, 21);
    EXPECT_EQ(region.height, 8);
    ExpectRegionMatchesWhole(region, whole);
  }
}

TEST(PictureImportTest, ReadersDeliverTopDownRgbRows) {
  // Red at the top-left, blue at the bottom-right, the rest white.
  auto pixel = [](int x, int y) {
    return x == 0 && y == 0 ? Rgb{255, 0, 0} : (x >= 16 && y >= 8) ? Rgb{0, 0, 255} : kWhite;
  };
  BmpOptions topDown;
  topDown.topDown = true;
  BmpOptions palette;
  palette.bits = 8;
  palette.palette = {kWhite, {255, 0, 0}, {0, 0, 255}};
  BmpOptions masks;
  masks.bits = 32;
  masks.compression = 3;
  masks.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
  struct Case {
    const char* name;
    std::string bytes;
    bool jpeg;
  };
  const std::vector<Case> cases = {
      {"bmp bottom-up", MakeBmp(24, 16, pixel), false},
      {"bmp top-down", MakeBmp(24, 16, pixel, topDown), false},
      {"bmp palette", MakeBmp(24, 16, pixel, palette), false},
      {"bmp bit fields", MakeBmp(24, 16, pixel, masks), false},
      {"jpeg",
       MakeJpeg(24, 16,
                [&](int x, int y) {
                  return x < 8 && y < 8 ? Rgb{255, 0, 0} : pixel(x, y);
                }),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempProgramFolder folder;
    const std::string path = folder.Write("P", c.bytes).string();
    PixelImage image;
    ASSERT_TRUE(c.jpeg ? ReadJpegFile(path, image, ImportReport{})
                       : ReadBmpFile(path, image, ImportReport{}));
    ASSERT_EQ(image.width, 24);
    ASSERT_EQ(image.height, 16);
    const uint8_t* first = image.Row(0);
    const uint8_t* last = image.Row(15) + 23 * 3;
    EXPECT_GT(first[0], 200);
    EXPECT_LT(first[1], 60);
    EXPECT_LT(first[2], 60);
    EXPECT_LT(last[0], 60);
    EXPECT_LT(last[1], 60);
    EXPECT_GT(last[2], 200);
  }
}

}  // namespace
}  // namespace vellumor
