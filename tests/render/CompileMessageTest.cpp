#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/CompiledMessage.h"
#include "render/LedFont.h"
#include "support/RecordedProblems.h"
#include "support/TempProgramFolder.h"

namespace vellumor {
namespace {

using testing::RecordedProblems;
using testing::TempProgramFolder;

const int32_t kDefaultSpeeds[8] = {800, 700, 600, 500, 400, 300, 200, 100};

MessageRecord TextRecord(const char* text, int32_t direction, int32_t speed = 800) {
  MessageRecord r;
  std::memset(&r, 0, sizeof r);
  r.type = MessageType::TEXT;
  r.rollDirection = direction;
  r.rollSpeed = speed;
  r.brightness = 0x12345;
  r.ray = 1;
  std::strncpy(r.content, text, kMaxContentLength);
  return r;
}

// A font whose glyph for 'A' has only column 0 lit and for 'B' only column 4.
LedFont TwoGlyphFont() {
  LedFont font;
  const unsigned int a[5] = {0xFE, 0, 0, 0, 0};
  const unsigned int b[5] = {0, 0, 0, 0, 0xFE};
  font.SetGlyph('A', a);
  font.SetGlyph('B', b);
  font.SetGlyph(0xC4, a);
  return font;
}

bool ColumnLit(const CompiledMessage& m, int column) {
  for (int r = 0; r < 8; ++r) {
    if (m.columns[static_cast<size_t>(column) * 8 + r] != 0) return true;
  }
  return false;
}

std::vector<int> LitColumns(const CompiledMessage& m) {
  std::vector<int> lit;
  for (int c = 0; c < m.columnCount; ++c) {
    if (ColumnLit(m, c)) lit.push_back(c);
  }
  return lit;
}

TEST(CompileMessageTest, TextStripAndLeadIn) {
  struct Case {
    int32_t direction;
    int32_t columns;
    std::vector<int> lit;
  };
  const std::vector<Case> cases = {
      {RollDirection::LEFT, 33, {21, 31}},
      {RollDirection::RIGHT, 33, {21, 31}},
      {RollDirection::UP, 12, {0, 10}},
      {RollDirection::DOWN, 12, {0, 10}},
      {RollDirection::STABLE, 12, {0, 10}},
      {-1, 33, {21, 31}},
      {5, 33, {21, 31}},
  };
  const LedFont font = TwoGlyphFont();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction);
    CompiledMessage m;
    CompileMessage(m, TextRecord("AB", c.direction), font, kDefaultSpeeds, PictureSource{});
    EXPECT_EQ(m.type, MessageType::TEXT);
    EXPECT_EQ(m.columnCount, c.columns);
    EXPECT_EQ(m.columns.size(), static_cast<size_t>(c.columns) * 8);
    EXPECT_EQ(m.rowCount, 8);
    EXPECT_EQ(LitColumns(m), c.lit);
    EXPECT_EQ(m.rollDirection, c.direction);
    EXPECT_EQ(m.brightnessCode, 0x12345);
    EXPECT_EQ(m.ray, 1);
    for (uint8_t b : m.frame) EXPECT_EQ(b, 0);
  }
}

TEST(CompileMessageTest, StepDelay) {
  struct Case {
    int32_t direction;
    int32_t speed;
    int32_t delay;
  };
  const std::vector<Case> cases = {
      {RollDirection::STABLE, 800, 47}, {RollDirection::STABLE, 700, 23},
      {RollDirection::STABLE, 600, 15}, {RollDirection::STABLE, 500, 11},
      {RollDirection::STABLE, 400, 9},  {RollDirection::STABLE, 300, 7},
      {RollDirection::STABLE, 200, 6},  {RollDirection::STABLE, 100, 5},
      {RollDirection::STABLE, 150, 0},  {RollDirection::LEFT, 800, 800},
      {RollDirection::UP, 150, 150},    {7, 300, 300},
  };
  const LedFont font = TwoGlyphFont();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.direction) + " " + std::to_string(c.speed));
    CompiledMessage m;
    CompileMessage(m, TextRecord("A", c.direction, c.speed), font, kDefaultSpeeds, PictureSource{});
    EXPECT_EQ(m.stepDelay, c.delay);
  }
  // The first equal entry counts.
  const int32_t repeated[8] = {300, 300, 300, 300, 300, 300, 300, 300};
  CompiledMessage m;
  CompileMessage(m, TextRecord("A", RollDirection::STABLE, 300), font, repeated, PictureSource{});
  EXPECT_EQ(m.stepDelay, 47);
}

TEST(CompileMessageTest, TextIsReadAtMostTo256CharactersAndHighBytesIndexTheFont) {
  const LedFont font = TwoGlyphFont();
  MessageRecord r = TextRecord("", RollDirection::UP);
  std::memset(r.content, 'A', sizeof r.content);  // no terminator anywhere
  CompiledMessage m;
  CompileMessage(m, r, font, kDefaultSpeeds, PictureSource{});
  EXPECT_EQ(m.columnCount, 6 * 256);

  CompileMessage(m, TextRecord("\xC4", RollDirection::UP), font, kDefaultSpeeds, PictureSource{});
  EXPECT_EQ(LitColumns(m), std::vector<int>{0});
}

TEST(CompileMessageTest, RecompilingClearsEverything) {
  const LedFont font = TwoGlyphFont();
  CompiledMessage m;
  CompileMessage(m, TextRecord("AB", RollDirection::LEFT), font, kDefaultSpeeds, PictureSource{});
  m.frame[5] = 1;
  MessageRecord none;
  std::memset(&none, 0, sizeof none);
  none.rollSpeed = 800;
  CompileMessage(m, none, font, kDefaultSpeeds, PictureSource{});
  EXPECT_EQ(m.type, 0);
  EXPECT_TRUE(m.columns.empty());
  EXPECT_EQ(m.columnCount, 0);
  EXPECT_EQ(m.frame[5], 0);
}

// A 21 x 7 BMP, 24 bits, white with one black pixel at (x, y) from the top.
std::string OneDotBmp(int x, int y) {
  const int width = 21, height = 7, rowBytes = 64;  // 63 bytes of pixels, padded to 64
  std::string bmp = "BM";
  auto put = [&bmp](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) bmp += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(54 + rowBytes * height, 4);
  put(0, 4);
  put(54, 4);
  put(40, 4);
  put(width, 4);
  put(height, 4);
  put(1, 2);
  put(24, 2);
  put(0, 4);
  put(rowBytes * height, 4);
  put(0, 4);
  put(0, 4);
  put(0, 4);
  put(0, 4);
  for (int row = height - 1; row >= 0; --row) {
    std::string line(rowBytes, '\xFF');
    if (row == y) line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = 0;
    bmp += line;
  }
  return bmp;
}

TEST(CompileMessageTest, BitmapScreensFollowPictureIndex) {
  TempProgramFolder folder;
  for (int k = 0; k < 12; ++k) {
    folder.Write("Resource/P" + std::to_string(k) + ".bmp", OneDotBmp(k, 0));
  }
  MessageRecord r;
  std::memset(&r, 0, sizeof r);
  r.type = MessageType::BITMAP;
  r.rollSpeed = 800;
  r.pictureCount = 3;
  // Usable pictures in the third, sixth and tenth entries only, numbered 1, 2, 3.
  const int usable[3] = {2, 5, 9};
  for (int k = 0; k < 12; ++k) {
    std::snprintf(r.pictures[k].pictureFile, kPathSize, "Resource\\P%d.bmp", k);
  }
  for (int s = 0; s < 3; ++s) r.pictures[usable[s]].pictureIndex = s + 1;

  struct Case {
    int32_t direction;
    int leadIn;
  };
  for (const Case& c : {Case{RollDirection::UP, 0}, Case{RollDirection::RIGHT, 21}}) {
    SCOPED_TRACE(c.direction);
    r.rollDirection = c.direction;
    RecordedProblems prompt;
    CompiledMessage m;
    CompileMessage(m, r, LedFont{}, kDefaultSpeeds, PictureSource{folder.Str(), &prompt});
    EXPECT_EQ(m.type, MessageType::BITMAP);
    EXPECT_EQ(m.columnCount, c.leadIn + 63);
    // Picture k has its dot in column k, top row (LED row 6).
    const std::vector<int> expected = {c.leadIn + 2, c.leadIn + 21 + 5, c.leadIn + 42 + 9};
    EXPECT_EQ(LitColumns(m), expected);
    for (int column : expected) EXPECT_EQ(m.columns[static_cast<size_t>(column) * 8 + 6], 1);
    EXPECT_TRUE(prompt.Requests().empty());
  }
}

TEST(CompileMessageTest, BitmapWithUnreadablePictureKeepsItsScreenDark) {
  TempProgramFolder folder;
  folder.Write("Resource/P.bmp", OneDotBmp(0, 0));
  MessageRecord r;
  std::memset(&r, 0, sizeof r);
  r.type = MessageType::BITMAP;
  r.rollDirection = RollDirection::STABLE;
  r.rollSpeed = 100;
  r.pictureCount = 2;
  std::strcpy(r.pictures[0].pictureFile, "Resource\\Missing.bmp");
  r.pictures[0].pictureIndex = 1;
  std::strcpy(r.pictures[1].pictureFile, "Resource\\P.bmp");
  r.pictures[1].pictureIndex = 2;
  RecordedProblems prompt;
  CompiledMessage m;
  PictureSource source{folder.Str(), &prompt, "/opt/Vellumor/Vellumor"};
  source.messageRow = 4;
  CompileMessage(m, r, LedFont{}, kDefaultSpeeds, source);
  EXPECT_EQ(m.columnCount, 42);
  EXPECT_EQ(m.stepDelay, 5);
  EXPECT_EQ(LitColumns(m), std::vector<int>{21});
  ASSERT_EQ(prompt.Requests().size(), 1u);
  EXPECT_EQ(prompt.Requests()[0].caption, "/opt/Vellumor/Vellumor");
  // The box names the message row and the picture's slot.
  const std::string place = "\nMessage 4, picture 1: " + folder.Str() + "/Resource/Missing.bmp";
  const std::string text = prompt.Requests()[0].text;
  ASSERT_GT(text.size(), place.size());
  EXPECT_EQ(text.substr(text.size() - place.size()), place);
}

TEST(CompileMessageTest, BitmapWithPictureCountOutOfRangeIsNotCompiled) {
  for (int32_t count : {0, -1, 13, 1 << 30}) {
    MessageRecord r;
    std::memset(&r, 0, sizeof r);
    r.type = MessageType::BITMAP;
    r.pictureCount = count;
    r.pictures[0].pictureIndex = 1;
    CompiledMessage m;
    CompileMessage(m, r, LedFont{}, kDefaultSpeeds, PictureSource{});
    EXPECT_EQ(m.type, 0) << count;
    EXPECT_TRUE(m.columns.empty());
  }
}

}  // namespace
}  // namespace vellumor
