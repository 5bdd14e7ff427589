// Shared pieces of the skin tests: the Qt application, BMP files written byte by byte, and a
// fixture with an editor of its own for small control tables, in a fresh temporary program
// folder.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QRect>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/TempProgramFolder.h"
#include "ui/Editor.h"
#include "ui/Skin.h"
#include "ui/SkinControl.h"

namespace vellumor::testing {

inline QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "vellumor_ui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);  // kept to the end of the process
  return *app;
}

// An uncompressed 24-bit BMP, bottom-up, every pixel `rgb` (0xRRGGBB); a few pixels may be
// given other colours through `pixel`.
inline std::string MakeBmp24(int width, int height, uint32_t rgb,
                             uint32_t (*pixel)(int x, int y, uint32_t rgb) = nullptr) {
  const int stride = (width * 3 + 3) & ~3;
  const uint32_t dataSize = uint32_t(stride * height);
  std::string out;
  auto u16 = [&out](uint32_t v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  out += "BM";
  u32(54 + dataSize);
  u32(0);
  u32(54);
  u32(40);
  u32(uint32_t(width));
  u32(uint32_t(height));
  u16(1);
  u16(24);
  u32(0);
  u32(dataSize);
  u32(2835);
  u32(2835);
  u32(0);
  u32(0);
  for (int row = height - 1; row >= 0; --row) {
    for (int x = 0; x < width; ++x) {
      const uint32_t c = pixel ? pixel(x, row, rgb) : rgb;
      out += char(c & 0xFF);
      out += char((c >> 8) & 0xFF);
      out += char((c >> 16) & 0xFF);
    }
    out.append(size_t(stride - width * 3), '\0');
  }
  return out;
}

inline uint32_t Rgb(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFFu; }

class SkinFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    editor.groups.clear();
    editor.ResetPopup();
    SetSkinProgramFolder(folder.Str());
    editor.SetInvalidationObserver([this](const QRect& r) { invalidated.push_back(r); });
  }
  void TearDown() override {
    editor.SetInvalidationObserver({});
    SetOpenFileDialog({});
    SetSkinProgramFolder({});
    editor.groups.clear();
    editor.ResetPopup();
  }

  void WriteSkin(const std::string& name, const std::string& bytes) {
    folder.Write("UI/" + name, bytes);
  }

  void Dispatch(int32_t message, int x = 0, int y = 0) {
    editor.Dispatch(message, 0, MakeSkinLParam(x, y));
  }

  TempProgramFolder folder;
  Editor editor;
  std::vector<QRect> invalidated;
};

}  // namespace vellumor::testing
