// Pictures from the user's seat: a 32-bit bit-field BMP (what image tools write by default) plays
// on the board, and a broken picture file is named in the box with its message and slot.
#include <gtest/gtest.h>

#include "E2eFixtures.h"
#include "E2eMedia.h"

namespace vellumor::e2e {
namespace {

// A bottom-up 32-bit BMP with a 124-byte header holding the red, green, blue and alpha masks,
// as ImageMagick writes a picture with transparency. `dark(x, y)` is black, `clear(x, y)` a
// fully transparent black pixel (unlit), the rest opaque white.
template <typename Dark, typename Clear>
std::string BitFieldBmp(int width, int height, Dark dark, Clear clear) {
  std::string bytes = "BM";
  const auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
  };
  const auto u16 = [&](uint16_t v) {
    bytes.push_back(static_cast<char>(v & 0xFF));
    bytes.push_back(static_cast<char>(v >> 8));
  };
  const uint32_t dataSize = static_cast<uint32_t>(width * height * 4);
  u32(14 + 124 + dataSize), u16(0), u16(0), u32(14 + 124);
  u32(124), u32(static_cast<uint32_t>(width)), u32(static_cast<uint32_t>(height)), u16(1), u16(32);
  u32(3), u32(dataSize), u32(2835), u32(2835), u32(0), u32(0);
  u32(0x00FF0000), u32(0x0000FF00), u32(0x000000FF), u32(0xFF000000);
  bytes += "BGRs";
  bytes.append(124 - 60, '\0');
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width; ++x) {
      const bool black = dark(x, y) || clear(x, y);
      bytes.append(3, black ? '\0' : static_cast<char>(0xFF));
      bytes.push_back(clear(x, y) ? '\0' : static_cast<char>(0xFF));
    }
  }
  return bytes;
}

TEST_F(BoardPresentTest, BitFieldPicturePlaysAndABrokenPictureIsNamedWithItsMessage) {
  const fs::path media = ProgramFolder().parent_path() / "media";
  fs::create_directories(media);
  const auto dark = [](int x, int y) { return x == y * 3 || y == 0 || x == 20; };
  const auto clear = [](int x, int y) { return y == 3 && x > 4; };
  WriteFile(media / "Smile.bmp", BitFieldBmp(21, 7, dark, clear));
  WriteFile(media / "Broken.bmp", "MB this is no picture at all");
  std::string ini = ReadProgramFile("LED.ini");
  ini = ini.substr(0, ini.find("[MessageInformation]"));
  ini.replace(ini.find("RollSpeed7=200"), 14, "RollSpeed7=20");
  ini +=
      "[MessageInformation]\nMessageTotalNumber=1\nMessageBrightness=2\n"
      "MessageRay1=0\nMessageRollSpeed1=20\nMessageRollDirection1=LEFT\nMessageType1=BITMAP\n"
      "BitmapMessageName1=Pictures\n"
      "BitmapMessage1_PictureFile1=" +
      (media / "Smile.bmp").string() +
      "\n"
      "BitmapMessage1_PictureFile2=" +
      (media / "Broken.bmp").string() + "\n";
  WriteProgramFile("LED.ini", ini);

  StartProgram();
  // The broken file is told about once, naming its copy, the message row and the slot.
  ASSERT_TRUE(WaitForPrompts(1, 30s)) << "no message about the broken picture";
  const fs::path copy = ProgramFolder() / "Resource" / "BitmapMessage1_PictureFile2.bmp";
  EXPECT_EQ(PromptLines()[0], (ProgramFolder() / "Vellumor").string() +
                                  "\tNot a valid BMP File Message 1, picture 2: " + copy.string());
  const std::string box = WaitForWindow("/Vellumor$", 15s);
  ASSERT_FALSE(box.empty()) << "the box is not shown";
  EXPECT_TRUE(Key(box, "Return"));

  // The first picture's screen, then the broken one's dark screen, after a dark lead-in.
  Strip strip(21 * 8, 0);
  for (int x = 0; x < 21; ++x)
    for (int row = 0; row < 8; ++row)
      strip.push_back(row < 7 && dark(x, 6 - row) && !clear(x, 6 - row) ? 1 : 0);
  strip.resize(strip.size() + 21 * 8, 0);
  const auto expected = LeftScroll(strip);
  const auto frames = WaitForFrames(expected.size(), 30s);
  ExpectFrames(frames, 0, expected, "the pictures");
  EXPECT_EQ(PromptLines().size(), 1u);
}

}  // namespace
}  // namespace vellumor::e2e
