// PNG, GIF and WebP pictures: every kind of file each format has, transparency, interlacing,
// animations with their disposal methods, and the files the readers must refuse.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "PictureEncoders.h"
#include "render/CompiledMessage.h"
#include "render/LedFont.h"
#include "render/PictureAnimation.h"
#include "render/PictureImport.h"
#include "support/RecordedProblems.h"
#include "support/TempProgramFolder.h"

namespace vellumor {
namespace {

using testing::GifFrame;
using testing::MakeAnimatedWebp;
using testing::MakeGif;
using testing::MakePng;
using testing::MakeWebp;
using testing::Opaque;
using testing::PngOptions;
using testing::RecordedProblems;
using testing::Rgb;
using testing::Rgba;
using testing::RgbaFunction;
using testing::TempProgramFolder;

using LedGrid = std::array<uint8_t, 21 * 8>;

constexpr Rgba kClear{0, 0, 0, 0};  // transparent black: unlit
constexpr Rgba kInk{0, 0, 0, 255};
constexpr Rgba kPaper{255, 255, 255, 255};

// Black where (x + 2y) % 5 == 0 and along the top row from column 15, transparent black where
// (x + y) % 7 == 3, white elsewhere.
Rgba Pattern(int x, int y) {
  if ((x + y) % 7 == 3) return kClear;
  return ((x + 2 * y) % 5 == 0 || (y == 0 && x >= 15)) ? kInk : kPaper;
}

// A pixel is lit when it is opaque and one of its colours is below 128.
LedGrid Expected(int width, int height, const RgbaFunction& pixel) {
  LedGrid grid{};
  for (int y = 0; y < std::min(8, height); ++y) {
    for (int x = 0; x < std::min(21, width); ++x) {
      const Rgba c = pixel(x, y);
      if (c.a == 255 && (c.r < 128 || c.g < 128 || c.b < 128))
        grid[x * 8 + (y <= 6 ? 6 - y : 7)] = 1;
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

void ImportFile(Import& import, const TempProgramFolder& folder, const std::string& file,
                const std::string& bytes) {
  folder.Write("Resource/" + file, bytes);
  ImportPicture("Resource\\" + file, import.grid.data(), 21, 8,
                PictureSource{folder.Str(), &import.prompt, "caption"});
}

TEST(PictureFormatsTest, PngOfEveryColourTypeDepthAndInterlace) {
  struct Case {
    const char* name;
    PngOptions options;
    bool alpha;  // the file keeps transparency; otherwise transparent pixels are written black
  };
  auto png = [](int type, int depth, bool interlaced = false) {
    PngOptions o;
    o.colorType = type;
    o.bitDepth = depth;
    o.interlaced = interlaced;
    o.palette = {kPaper, kInk, kClear};
    return o;
  };
  const std::vector<Case> cases = {
      {"RGB 8", png(PNG_COLOR_TYPE_RGB, 8), false},
      {"RGB 16", png(PNG_COLOR_TYPE_RGB, 16), false},
      {"RGBA 8", png(PNG_COLOR_TYPE_RGB_ALPHA, 8), true},
      {"RGBA 16", png(PNG_COLOR_TYPE_RGB_ALPHA, 16), true},
      {"grey 8", png(PNG_COLOR_TYPE_GRAY, 8), false},
      {"grey 1", png(PNG_COLOR_TYPE_GRAY, 1), false},
      {"grey 4", png(PNG_COLOR_TYPE_GRAY, 4), false},
      {"grey and alpha 8", png(PNG_COLOR_TYPE_GRAY_ALPHA, 8), true},
      {"palette 8 with transparency", png(PNG_COLOR_TYPE_PALETTE, 8), true},
      {"palette 2 with transparency", png(PNG_COLOR_TYPE_PALETTE, 2), true},
      {"interlaced RGB", png(PNG_COLOR_TYPE_RGB, 8, true), false},
      {"interlaced RGBA", png(PNG_COLOR_TYPE_RGB_ALPHA, 8, true), true},
      {"interlaced palette 4", png(PNG_COLOR_TYPE_PALETTE, 4, true), true},
  };
  for (const Case& c : cases) {
    const RgbaFunction pixel = c.alpha ? RgbaFunction(Pattern) : [](int x, int y) {
      const Rgba p = Pattern(x, y);
      return p.a == 0 ? kInk : p;
    };
    for (const auto& size : {std::pair{21, 7}, std::pair{21, 8}, std::pair{10, 5}, std::pair{3, 1},
                             std::pair{301, 203}}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(size.first) + "x" +
                   std::to_string(size.second));
      TempProgramFolder folder;
      Import import;
      ImportFile(import, folder, "P.png", MakePng(size.first, size.second, pixel, c.options));
      EXPECT_EQ(import.grid, Expected(size.first, size.second, pixel));
      EXPECT_TRUE(import.prompt.Requests().empty());
    }
  }
}

// Bold blocks survive lossy compression on either side of the threshold.
Rgba Blocks(int x, int y) {
  return ((x / 8 + y / 8) % 2 == 0) ? Rgba{10, 20, 30, 255} : Rgba{240, 235, 250, 255};
}

TEST(PictureFormatsTest, WebpLosslessLossyAndTransparent) {
  struct Case {
    const char* name;
    RgbaFunction pixel;
    bool lossless;
  };
  const std::vector<Case> cases = {
      {"lossless with transparency", Pattern, true},
      {"lossy", Blocks, false},
  };
  for (const Case& c : cases) {
    for (const auto& size : {std::pair{21, 7}, std::pair{64, 48}, std::pair{10, 5}}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(size.first));
      TempProgramFolder folder;
      Import import;
      ImportFile(import, folder, "P.webp", MakeWebp(size.first, size.second, c.pixel, c.lossless));
      EXPECT_EQ(import.grid, Expected(size.first, size.second, c.pixel));
      EXPECT_TRUE(import.prompt.Requests().empty());
    }
  }
}

// Three frames on a 21 x 8 screen, palette 0 white, 1 black, 2 red, 3 transparent:
//   1. the whole screen, black in its left third;
//   2. columns 7..13, black where y is even, transparent elsewhere (frame 1 shows through),
//      then restored to the background (transparent) when the next frame comes;
//   3. columns 14..20, black on the top row, transparent elsewhere, then restored to what was
//      there before it.
std::vector<GifFrame> ThreeFrames(bool interlaced) {
  GifFrame first{0,
                 0,
                 21,
                 8,
                 [](int x, int) { return x < 7 ? 1 : 0; },
                 DISPOSE_DO_NOT,
                 10,
                 NO_TRANSPARENT_COLOR,
                 interlaced};
  GifFrame second{
      7,  0, 7,         8, [](int, int y) { return y % 2 == 0 ? 1 : 3; }, DISPOSE_BACKGROUND,
      20, 3, interlaced};
  GifFrame third{14, 0, 7,         8, [](int, int y) { return y == 0 ? 1 : 3; }, DISPOSE_PREVIOUS,
                 30, 3, interlaced};
  return {first, second, third};
}
const std::vector<GifColorType> kGifPalette = {{255, 255, 255}, {0, 0, 0}, {255, 0, 0}};

// What a viewer shows of each frame.
RgbaFunction ShownFrame(int frame) {
  return [frame](int x, int y) {
    const bool firstFrame = x < 7;
    if (frame == 0) return firstFrame ? kInk : kPaper;
    if (x >= 7 && x < 14) {
      // Frame 2 drawn over frame 1's white; after its disposal, transparent.
      if (frame == 1) return y % 2 == 0 ? kInk : kPaper;
      return kClear;
    }
    if (x >= 14) {
      if (frame == 2) return y == 0 ? kInk : kPaper;
      return kPaper;
    }
    return firstFrame ? kInk : kPaper;
  };
}

LedGrid GridOf(const PixelImage& image) {
  LedGrid grid{};
  for (int y = 0; y < std::min(8, image.height); ++y) {
    for (int x = 0; x < std::min(21, image.width); ++x) {
      if (IsDarkPixel(image.Row(y) + 3 * x)) grid[x * 8 + (y <= 6 ? 6 - y : 7)] = 1;
    }
  }
  return grid;
}

TEST(PictureFormatsTest, GifFramesAreComposedWithTransparencyAndDisposal) {
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "progressive rows");
    TempProgramFolder folder;
    const std::string path =
        folder.Write("A.gif", MakeGif(21, 8, kGifPalette, ThreeFrames(interlaced))).string();
    RecordedProblems prompt;
    AnimationFrames animation;
    ASSERT_TRUE(ReadGifFrames(path, animation, ImportReport{&prompt, "caption"}, kLedRegion, 12));
    ASSERT_EQ(animation.frames.size(), 3u);
    EXPECT_EQ(animation.frameCount, 3);
    EXPECT_EQ(animation.delays, (std::vector<int32_t>{100, 200, 300}));
    for (int f = 0; f < 3; ++f)
      EXPECT_EQ(GridOf(animation.frames[f]), Expected(21, 8, ShownFrame(f))) << "frame " << f;
    // After the third frame is restored to what came before, a fourth frame would see frame
    // 2's area transparent and frame 1's left third: checked by reading two frames only.
    ASSERT_TRUE(ReadGifFrames(path, animation, ImportReport{&prompt, "caption"}, kLedRegion, 2));
    EXPECT_EQ(animation.frames.size(), 2u);
    EXPECT_EQ(animation.frameCount, 3) << "frames beyond the ones read are still counted";
    EXPECT_TRUE(prompt.Requests().empty());

    // The import shows the first frame.
    Import import;
    ImportFile(import, folder, "A.gif", MakeGif(21, 8, kGifPalette, ThreeFrames(interlaced)));
    EXPECT_EQ(import.grid, Expected(21, 8, ShownFrame(0)));
  }
}

TEST(PictureFormatsTest, GifLargerThanTheScreenAndOffsetFrames) {
  // A 300 x 200 screen whose only frame starts at (5, 2): the screen's background around it is
  // transparent, so unlit; the frame is clipped to the kept region.
  GifFrame frame{5,
                 2,
                 200,
                 100,
                 [](int x, int y) { return (x + y) % 3 == 0 ? 1 : 0; },
                 0,
                 0,
                 NO_TRANSPARENT_COLOR,
                 false};
  TempProgramFolder folder;
  Import import;
  ImportFile(import, folder, "B.gif", MakeGif(300, 200, kGifPalette, {frame}));
  EXPECT_EQ(import.grid, Expected(300, 200, [](int x, int y) {
              if (x < 5 || y < 2) return kClear;
              return (x - 5 + y - 2) % 3 == 0 ? kInk : kPaper;
            }));
  EXPECT_TRUE(import.prompt.Requests().empty());
}

TEST(PictureFormatsTest, AnimatedWebpFramesAndDelays) {
  const std::vector<RgbaFunction> frames = {
      [](int x, int) { return x < 7 ? kInk : kPaper; },
      [](int x, int y) { return x >= 7 && x < 14 && y % 2 == 0 ? kInk : kPaper; },
      [](int x, int y) { return x >= 14 || y == 3 ? kInk : kClear; },
  };
  TempProgramFolder folder;
  const std::string path =
      folder.Write("A.webp", MakeAnimatedWebp(30, 9, frames, {100, 250, 400})).string();
  RecordedProblems prompt;
  AnimationFrames animation;
  ASSERT_TRUE(ReadWebpFrames(path, animation, ImportReport{&prompt, "caption"}, kLedRegion, 12));
  ASSERT_EQ(animation.frames.size(), 3u);
  EXPECT_EQ(animation.frameCount, 3);
  EXPECT_EQ(animation.delays, (std::vector<int32_t>{100, 250, 400}));
  for (int f = 0; f < 3; ++f)
    EXPECT_EQ(GridOf(animation.frames[f]), Expected(30, 9, frames[f])) << "frame " << f;
  EXPECT_TRUE(prompt.Requests().empty());
}

TEST(PictureFormatsTest, RegionMatchesAWholeDecode) {
  PngOptions interlaced;
  interlaced.interlaced = true;
  PngOptions alpha;
  alpha.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  struct Case {
    const char* file;
    std::string bytes;
  };
  const RgbaFunction noise = Opaque(testing::Noise);
  const std::vector<Case> cases = {
      {"P.png", MakePng(1200, 900, noise)},
      {"I.png", MakePng(1200, 900, noise, interlaced)},
      {"A.png", MakePng(1200, 900, Pattern, alpha)},
      {"L.webp", MakeWebp(1200, 900, noise, false)},
      {"W.webp", MakeWebp(1200, 900, Pattern, true)},
      {"G.gif", MakeGif(1200, 900, kGifPalette,
                        {GifFrame{0, 0, 1200, 900, [](int x, int y) { return (x * y) % 3; }, 0, 0,
                                  -1, true}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempProgramFolder folder;
    const std::string path = folder.Write(c.file, c.bytes).string();
    PixelImage region, whole;
    ASSERT_TRUE(ReadPictureFile(path, region, ImportReport{}, kLedRegion));
    ASSERT_TRUE(ReadPictureFile(path, whole, ImportReport{}));
    ASSERT_EQ(region.width, 21);
    ASSERT_EQ(region.height, 8);
    ASSERT_EQ(whole.width, 1200);
    ASSERT_EQ(whole.height, 900);
    for (int y = 0; y < 8; ++y)
      EXPECT_EQ(0, std::memcmp(region.Row(y), whole.Row(y), 21 * 3)) << "row " << y;
  }
}

// Sets a big-endian 32-bit field.
std::string WithBigEndian(std::string bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
  return bytes;
}

// A PNG whose header claims another size: its checksum is made to match, so that only the size
// is at fault.
std::string PngClaiming(uint32_t width, uint32_t height) {
  std::string png = MakePng(21, 7, Pattern);
  png = WithBigEndian(png, 16, width);
  png = WithBigEndian(png, 20, height);
  const uint32_t crc =
      static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17));
  return WithBigEndian(png, 29, crc);
}

TEST(PictureFormatsTest, RefusedFilesTellWhyAndLeaveTheScreenUntouched) {
  const std::string png = MakePng(64, 48, Pattern);
  std::string gifHuge = MakeGif(21, 8, kGifPalette, ThreeFrames(false));
  gifHuge[6] = gifHuge[7] = gifHuge[8] = gifHuge[9] = static_cast<char>(0xFF);  // 65535 x 65535
  std::string webpHuge = MakeWebp(21, 7, Pattern);
  // An animation claiming an 8000 x 8000 canvas: a still picture of that size may be cropped,
  // an animation's canvas would be held whole, twice.
  std::string animationHuge = MakeAnimatedWebp(21, 8, {Pattern, Blocks}, {100, 100});
  for (int i = 0; i < 3; ++i)
    animationHuge[24 + i] = animationHuge[27 + i] = static_cast<char>((7999 >> (8 * i)) & 0xFF);
  struct Case {
    const char* file;
    std::string bytes;
    std::string text;  // the start of the message
  };
  const std::vector<Case> cases = {
      {"P.png", "", "Not a valid PNG file: "},
      {"P.png", "\x89PNG\r\n\x1a\n and then nothing", "Not a valid PNG file: "},
      {"P.png", png.substr(0, 60), "Not a valid PNG file: "},
      {"P.png", PngClaiming(0x80000000u, 7),
       "Not a valid PNG file: "},  // beyond the format's limit
      {"P.png", PngClaiming(100000, 100000), "Picture too large: 100000 x 100000 pixels"},
      {"P.png", PngClaiming(32769, 10), "Picture too large: 32769 x 10 pixels"},
      {"P.png", PngClaiming(30000, 30000), "Picture too large: 30000 x 30000 pixels"},
      {"P.gif", "GIF89a", "Not a valid GIF file: "},
      {"P.gif", "PNG? no", "Not a valid GIF file: "},
      {"P.gif", gifHuge, "Picture too large: 65535 x 65535 pixels"},
      {"P.gif", MakeGif(21, 8, kGifPalette, {}), "Not a valid GIF file: it holds no picture"},
      {"P.webp", "RIFF\x10\0\0\0WEBPVP8 ", "Not a valid WebP file"},
      {"P.webp", webpHuge.substr(0, webpHuge.size() / 2), "Not a valid WebP file"},
      {"P.webp", "", "Not a valid WebP file"},
      {"P.webp", animationHuge, "Animation too large: 8000 x 8000 pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.text);
    TempProgramFolder folder;
    Import import;
    ImportFile(import, folder, c.file, c.bytes);
    EXPECT_EQ(import.grid, Sentinel());
    const auto texts = import.prompt.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].substr(0, c.text.size()), c.text) << texts[0];
    // The file is named on the last line.
    const std::string place = "\nFile: " + folder.Str() + "/Resource/" + c.file;
    ASSERT_GE(texts[0].size(), place.size());
    EXPECT_EQ(texts[0].substr(texts[0].size() - place.size()), place);
  }
}

TEST(PictureFormatsTest, FilesCutShortAfterTheKeptRowsStillImport) {
  // An ordinary PNG is read only as far as its first eight rows; a GIF cut after its first frame
  // keeps that frame.
  const std::string png = MakePng(400, 300, Opaque(testing::Noise));
  const std::string gif = MakeGif(21, 8, kGifPalette, ThreeFrames(false));
  TempProgramFolder folder;
  Import import;
  ImportFile(import, folder, "P.png", png.substr(0, png.size() / 3));
  EXPECT_EQ(import.grid, Expected(400, 300, Opaque(testing::Noise)));
  EXPECT_TRUE(import.prompt.Requests().empty());
  const std::string cut = folder.Write("A.gif", gif.substr(0, gif.size() - 20)).string();
  AnimationFrames animation;
  RecordedProblems prompt;
  ASSERT_TRUE(ReadGifFrames(cut, animation, ImportReport{&prompt, "c"}, kLedRegion, 12));
  EXPECT_GE(animation.frames.size(), 1u);
  EXPECT_EQ(GridOf(animation.frames[0]), Expected(21, 8, ShownFrame(0)));
  EXPECT_TRUE(prompt.Requests().empty());
}

TEST(PictureFormatsTest, ImportAnimationWritesFramesForTheEmptySlotsAfterTheChosenOne) {
  TempProgramFolder folder;
  const std::string gif =
      folder.Write("A.gif", MakeGif(21, 8, kGifPalette, ThreeFrames(false))).string();
  RecordedProblems prompt;
  AnimationImport result;
  const std::string frames = (folder / "cache" / "frames").string();
  ASSERT_TRUE(ImportAnimation(gif, frames, result, ImportReport{&prompt, "caption"}));
  ASSERT_EQ(result.framePaths.size(), 3u);
  EXPECT_EQ(result.frameCount, 3);
  EXPECT_EQ(result.delays, (std::vector<int32_t>{100, 200, 300}));

  // Slot 4 chosen, slot 6 already holds a picture: filled 4 and 5 take the first two frames.
  MessageRecord record;
  std::memset(&record, 0, sizeof record);
  std::strcpy(record.pictures[5].pictureFile, "Resource\\Kept.bmp");
  const std::vector<int> filled = AnimationSlots(record, 4, result.framePaths.size());
  EXPECT_EQ(filled, (std::vector<int>{4, 5}));
  EXPECT_EQ(DescribeAnimation(result, filled),
            "Animation: 2 frames of 3 in pictures 4 to 5, 100 to 200 ms a frame (the message's "
            "speed sets how fast they play)");
  EXPECT_EQ(AnimationSlots(record, 7, 3), (std::vector<int>{7, 8, 9}));
  EXPECT_EQ(AnimationSlots(record, 11, 12), (std::vector<int>{11, 12}));
  EXPECT_EQ(AnimationSlots(record, 6, 3), (std::vector<int>{6, 7, 8}))
      << "the chosen slot is replaced";

  // Each frame file plays as the frame it holds, in a compiled message of three filled.
  std::memset(&record, 0, sizeof record);
  record.type = MessageType::BITMAP;
  record.rollDirection = RollDirection::UP;
  record.rollSpeed = 800;
  record.pictureCount = 3;
  for (int k = 0; k < 3; ++k) {
    std::strcpy(record.pictures[k].pictureFile, result.framePaths[static_cast<size_t>(k)].c_str());
    record.pictures[k].pictureIndex = k + 1;
  }
  const int32_t speeds[8] = {800, 700, 600, 500, 400, 300, 200, 100};
  CompiledMessage compiled;
  CompileMessage(compiled, record, LedFont{}, speeds, PictureSource{folder.Str(), &prompt});
  ASSERT_EQ(compiled.columnCount, 63);
  for (int f = 0; f < 3; ++f) {
    const LedGrid expected = Expected(21, 8, ShownFrame(f));
    EXPECT_EQ(0,
              std::memcmp(compiled.columns.data() + f * 21 * 8, expected.data(), expected.size()))
        << "frame " << f;
  }
  EXPECT_TRUE(prompt.Requests().empty());

  // A still picture writes nothing; its caller stores the file itself.
  const std::string png = folder.Write("S.png", MakePng(21, 7, Pattern)).string();
  ASSERT_TRUE(ImportAnimation(png, frames, result, ImportReport{&prompt, "caption"}));
  EXPECT_TRUE(result.framePaths.empty());
  const std::string still =
      folder.Write("S.gif", MakeGif(21, 8, kGifPalette, {ThreeFrames(false)[0]})).string();
  ASSERT_TRUE(ImportAnimation(still, frames, result, ImportReport{&prompt, "caption"}));
  EXPECT_TRUE(result.framePaths.empty());
  EXPECT_EQ(result.frameCount, 1);
}

TEST(PictureFormatsTest, FrameFoldersOlderThanAWeekAreRemovedAtTheNextAnimation) {
  namespace fs = std::filesystem;
  TempProgramFolder folder;
  const fs::path frames = folder / "frames";
  fs::create_directories(frames / "animation-old");
  fs::create_directories(frames / "animation-recent");
  fs::create_directories(frames / "other-old");
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(frames / "animation-old", now - std::chrono::hours(24 * 8));
  fs::last_write_time(frames / "animation-recent", now - std::chrono::hours(24 * 6));
  fs::last_write_time(frames / "other-old", now - std::chrono::hours(24 * 30));
  const std::string gif =
      folder.Write("A.gif", MakeGif(21, 8, kGifPalette, ThreeFrames(false))).string();
  AnimationImport result;
  ASSERT_TRUE(ImportAnimation(gif, frames.string(), result, ImportReport{}));
  EXPECT_FALSE(fs::exists(frames / "animation-old"));
  EXPECT_TRUE(fs::exists(frames / "animation-recent"));
  EXPECT_TRUE(fs::exists(frames / "other-old")) << "only the import's own folders are removed";
  EXPECT_TRUE(fs::exists(result.framePaths.at(0)));
}

TEST(PictureFormatsTest, AnimationOfManyFramesStopsAtTwelve) {
  std::vector<GifFrame> many;
  for (int i = 0; i < 30; ++i) {
    many.push_back(GifFrame{0, 0, 21, 8, [i](int x, int) { return x == i % 21 ? 1 : 0; },
                            DISPOSE_DO_NOT, 5, -1, false});
  }
  TempProgramFolder folder;
  const std::string gif = folder.Write("M.gif", MakeGif(21, 8, kGifPalette, many)).string();
  AnimationImport result;
  RecordedProblems prompt;
  ASSERT_TRUE(
      ImportAnimation(gif, (folder / "frames").string(), result, ImportReport{&prompt, "caption"}));
  EXPECT_EQ(result.framePaths.size(), 12u);
  EXPECT_EQ(result.frameCount, 30);
  EXPECT_EQ(result.delays, std::vector<int32_t>(12, 50));
  EXPECT_EQ(DescribeAnimation(result, {1, 2, 3}),
            "Animation: 3 frames of 30 in pictures 1 to 3, 50 ms a frame (the message's speed sets "
            "how fast they play)");
}

}  // namespace
}  // namespace vellumor
