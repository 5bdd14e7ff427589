// The generated skin: every file the program draws exists at the size of the control that shows
// it, as an uncompressed 24-bit BMP.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace {

struct SkinFile {
  std::string name;
  int width, height;
};

std::vector<SkinFile> ExpectedSkin() {
  std::vector<SkinFile> files = {
      {"Main - Background with text.bmp", 420, 512},
      {"Main - menu background.bmp", 420, 21},
      {"Main - menu minimize.bmp", 16, 21},
      {"Main - menu minimize on.bmp", 16, 21},
      {"Main - menu exit.bmp", 16, 21},
      {"Main - menu exit on.bmp", 16, 21},
      {"Main - Add.bmp", 42, 46},
      {"Main - Add on.bmp", 42, 46},
      {"Main - Remove.bmp", 42, 46},
      {"Main - Remove on.bmp", 42, 46},
      {"Main - brightness - low.bmp", 42, 46},
      {"Main - brightness - middle.bmp", 42, 46},
      {"Main - brightness - high.bmp", 42, 46},
      {"Main - Send.bmp", 42, 46},
      {"Main - Send on.bmp", 42, 46},
      {"Main - RBMenu.bmp", 42, 38},
      {"Main - RBMenu - Up.bmp", 42, 38},
      {"Main - RBMenu - Down.bmp", 42, 38},
      {"Main - Message Text.bmp", 419, 54},
      {"Main - Message Text selected.bmp", 419, 54},
      {"Main - Message Bitmap.bmp", 419, 55},
      {"Main - Message Bitmap selected.bmp", 419, 55},
      {"Main - box text flash off.bmp", 38, 17},
      {"Main - box text flash on.bmp", 38, 17},
      {"Main - box bitmap setting.bmp", 36, 15},
      {"Main - box bitmap setting on.bmp", 36, 15},
      {"Main - Dir.bmp", 38, 72},
      {"Main - Speed.bmp", 11, 118},
      {"Popup - Full.bmp", 300, 400},
      {"Popup - button set.bmp", 29, 27},
      {"Popup - button set on.bmp", 29, 27},
      {"led message icon normal.bmp", 32, 32},
      {"led message icon small.bmp", 16, 16},
      {"led message icon small dark.bmp", 16, 16},
      {"About Background.bmp", 348, 245},
  };
  for (const char* d : {"up", "down", "left", "right", "none"}) {
    files.push_back({std::string("Popup - box text style ") + d + ".bmp", 35, 15});
  }
  for (const char* d : {"Up", "Down", "Left", "Right", "Freeze"}) {
    files.push_back({std::string("Main - Dir ") + d + ".bmp", 38, 72});
  }
  for (int i = 1; i <= 8; ++i) {
    files.push_back({"Speed Step " + std::to_string(i) + ".bmp", 36, 15});
    files.push_back({"Main - Speed " + std::to_string(i) + ".bmp", 11, 118});
  }
  return files;
}

uint32_t U32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
         uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

TEST(SkinFiles, EveryFileIsAnUncompressed24BitBmpOfItsControlsSize) {
  const std::vector<SkinFile> files = ExpectedSkin();
  for (const SkinFile& f : files) {
    SCOPED_TRACE(f.name);
    std::ifstream in(std::string(VELLUMOR_PROGRAM_DIR) + "/UI/" + f.name, std::ios::binary);
    ASSERT_TRUE(in.good());
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(b.size(), 54u);
    EXPECT_EQ(b.substr(0, 2), "BM");
    EXPECT_EQ(U32(b, 14), 40u);  // BITMAPINFOHEADER
    EXPECT_EQ(int32_t(U32(b, 18)), f.width);
    EXPECT_EQ(int32_t(U32(b, 22)), f.height);  // bottom-up
    EXPECT_EQ(U32(b, 26) & 0xFFFF, 1u);        // planes
    EXPECT_EQ(U32(b, 28) & 0xFFFF, 24u);       // bits per pixel
    EXPECT_EQ(U32(b, 30), 0u);                 // BI_RGB
    const size_t stride = (size_t(f.width) * 3 + 3) & ~size_t(3);
    EXPECT_EQ(U32(b, 10), 54u);
    EXPECT_EQ(b.size(), 54 + stride * size_t(f.height));
    EXPECT_EQ(U32(b, 2), b.size());
  }
}

}  // namespace
