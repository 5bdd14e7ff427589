#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "UiTestSupport.h"
#include "ui/SkinBmp.h"
#include "ui/SkinWindow.h"

namespace vellumor {
namespace {

using testing::MakeBmp24;
using testing::Rgb;

class SkinPaint : public testing::SkinFixture {
 protected:
  void SetUp() override {
    SkinFixture::SetUp();
    WriteSkin("back.bmp", MakeBmp24(420, 512, 0x404040));
    WriteSkin("red.bmp", MakeBmp24(10, 10, 0xFF0000));
    WriteSkin("green.bmp", MakeBmp24(10, 10, 0x00FF00));
    WriteSkin("blue.bmp", MakeBmp24(10, 10, 0x0000FF));
  }
};

int paintCalls = 0;
QPainter* paintedWith = nullptr;
uintptr_t paintedWParam = 0;
int32_t paintedMessage = 0;

int DrawsGreen(Editor& /*editor*/, const SkinEventRecord& event, SkinControl& c) {
  ++paintCalls;
  paintedMessage = event.message;
  paintedWith = event.painter;
  paintedWParam = event.wParam;
  if (event.message == SkinMessage::PAINT)
    DrawSkinBitmap(*event.painter, c.images[0], c.x, c.y, c.width, c.height);
  return 77;  // ignored while painting
}

SkinControl Picture(int x, int y, ControlKind kind, int state, SkinHandler handler = nullptr) {
  return SkinControl{
      3,      {"red.bmp", "green.bmp", "blue.bmp"}, x, y, 10, 10, 0x50, kind, state, handler, 0,
      nullptr};
}

TEST_F(SkinPaint, StateChoosesThePictureHandlersPaintTheirOwnAndLaterControlsDrawOver) {
  SkinControl background[] = {SkinControl{
      1, {"back.bmp"}, 0, 0, 420, 512, 0x1, ControlKind::IMAGE, 1, nullptr, 0, nullptr}};
  SkinControl controls[] = {
      Picture(0, 0, ControlKind::IMAGE, 0),              // hidden
      Picture(20, 0, ControlKind::IMAGE, 1),             // red
      Picture(40, 0, ControlKind::BUTTON, 2),            // green
      Picture(60, 0, ControlKind::BUTTON, 3),            // blue
      Picture(80, 0, ControlKind::IMAGE, 4),             // beyond the three images: nothing
      Picture(100, 0, ControlKind::CUSTOM, 9, nullptr),  // no handler: nothing
      Picture(120, 0, ControlKind::EDIT_FIELD, 0, DrawsGreen),
      Picture(140, 0, ControlKind::CUSTOM, 0, DrawsGreen),
      Picture(45, 5, ControlKind::IMAGE, 3),  // later in the walk: drawn over the green button
  };
  controls[6].images[0] = "blue.bmp";
  controls[7].images[0] = "green.bmp";
  editor.groups = {{background, 1}, {controls, 9}};
  paintCalls = 0;

  QImage buffer;
  RenderSkin(editor, buffer);

  ASSERT_EQ(buffer.size(), QSize(420, 512));
  EXPECT_EQ(Rgb(buffer, 5, 5), 0x404040u);
  EXPECT_EQ(Rgb(buffer, 25, 5), 0xFF0000u);
  EXPECT_EQ(Rgb(buffer, 41, 1), 0x00FF00u);
  EXPECT_EQ(Rgb(buffer, 46, 6), 0x0000FFu);  // the overlapping control wins
  EXPECT_EQ(Rgb(buffer, 65, 5), 0x0000FFu);
  EXPECT_EQ(Rgb(buffer, 85, 5), 0x404040u);
  EXPECT_EQ(Rgb(buffer, 105, 5), 0x404040u);
  EXPECT_EQ(Rgb(buffer, 125, 5), 0x0000FFu);
  EXPECT_EQ(Rgb(buffer, 145, 5), 0x00FF00u);
  EXPECT_EQ(Rgb(buffer, 150, 5), 0x404040u);  // one past the 10 x 10 picture
  EXPECT_EQ(paintCalls, 2);
  EXPECT_EQ(paintedMessage, SkinMessage::PAINT);
  EXPECT_NE(paintedWith, nullptr);
  EXPECT_EQ(paintedWParam, reinterpret_cast<uintptr_t>(paintedWith));
  EXPECT_EQ(controls[7].state, 0);   // the paint ignores handler results
  Dispatch(SkinMessage::MOUSEMOVE);  // no painter is left over for the events after a paint
  EXPECT_EQ(paintedWith, nullptr);
}

TEST_F(SkinPaint, MissingAndUnreadableFilesDrawNothing) {
  WriteSkin("broken.bmp", MakeBmp24(10, 10, 0xFF0000).substr(0, 80));
  SkinControl background[] = {SkinControl{
      1, {"back.bmp"}, 0, 0, 420, 512, 0x1, ControlKind::IMAGE, 1, nullptr, 0, nullptr}};
  SkinControl controls[] = {
      SkinControl{1, {"missing.bmp"}, 0, 0, 10, 10, 2, ControlKind::IMAGE, 1, nullptr, 0, nullptr},
      SkinControl{1, {"broken.bmp"}, 20, 0, 10, 10, 3, ControlKind::IMAGE, 1, nullptr, 0, nullptr}};
  editor.groups = {{background, 1}, {controls, 2}};
  QImage buffer;
  RenderSkin(editor, buffer);
  EXPECT_EQ(Rgb(buffer, 5, 5), 0x404040u);
  EXPECT_EQ(Rgb(buffer, 25, 5), 0x404040u);
  EXPECT_TRUE(LoadSkinBitmap("missing.bmp").isNull());
  EXPECT_TRUE(LoadSkinBitmap("broken.bmp").isNull());
  EXPECT_TRUE(LoadSkinBitmap(nullptr).isNull());
  QPainter painter(&buffer);
  EXPECT_EQ(DrawSkinBitmap(painter, "missing.bmp", 0, 0, 10, 10), 1);
}

TEST_F(SkinPaint, NameWithASeparatorIsAPathAndNotLookedUpInUI) {
  folder.Write("elsewhere/pic.bmp", MakeBmp24(3, 2, 0x123456));
  WriteSkin("sub/pic.bmp", MakeBmp24(3, 2, 0x654321));
  const std::string slashed = (folder / "elsewhere/pic.bmp").string();
  std::string backslashed = slashed;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');

  for (const std::string& name : {slashed, backslashed}) {
    SCOPED_TRACE(name);
    const QImage image = LoadSkinBitmap(name.c_str());
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(3, 2));
    EXPECT_EQ(Rgb(image, 2, 1), 0x123456u);
  }
  // A relative path is not joined to the skin folder.
  EXPECT_TRUE(LoadSkinBitmap("sub\\pic.bmp").isNull());
  EXPECT_TRUE(LoadSkinBitmap("sub/pic.bmp").isNull());
}

TEST_F(SkinPaint, PathsLongerThan259CharactersAreNotLoaded) {
  const size_t prefix = (folder.Str() + "/UI/").size();
  const std::string fits(259 - prefix - 4, 'f');
  const std::string tooLong(260 - prefix - 4, 'l');
  WriteSkin(fits + ".bmp", MakeBmp24(2, 2, 0x111111));
  WriteSkin(tooLong + ".bmp", MakeBmp24(2, 2, 0x222222));
  EXPECT_FALSE(LoadSkinBitmap((fits + ".bmp").c_str()).isNull());
  EXPECT_TRUE(LoadSkinBitmap((tooLong + ".bmp").c_str()).isNull());
  SetSkinProgramFolder("/nonexistent");
  EXPECT_TRUE(LoadSkinBitmap("red.bmp").isNull());
}

uint32_t Quadrants(int x, int y, uint32_t) {
  return (x < 5 ? 0xAA0000u : 0x00BB00u) | (y < 5 ? 0u : 0x0000CCu);
}

TEST_F(SkinPaint, DrawCopiesTheRectangleAtTheSourceOriginWithoutStretching) {
  WriteSkin("quads.bmp", MakeBmp24(10, 10, 0, Quadrants));
  QImage target(20, 20, QImage::Format_RGB32);
  target.fill(Qt::white);
  {
    QPainter painter(&target);
    EXPECT_EQ(DrawSkinBitmap(painter, "quads.bmp", 2, 3, 4, 4, 5, 5), 1);
    EXPECT_EQ(DrawSkinBitmap(painter, "quads.bmp", 12, 12, 30, 30, 8, 8),
              1);  // clipped to the bitmap
  }
  EXPECT_EQ(Rgb(target, 2, 3), 0x00BBCCu);
  EXPECT_EQ(Rgb(target, 5, 6), 0x00BBCCu);
  EXPECT_EQ(Rgb(target, 6, 7), 0xFFFFFFu);
  EXPECT_EQ(Rgb(target, 1, 3), 0xFFFFFFu);
  EXPECT_EQ(Rgb(target, 13, 13), 0x00BBCCu);
  EXPECT_EQ(Rgb(target, 14, 14), 0xFFFFFFu);
}

TEST_F(SkinPaint, BmpReaderRejectsDamagedFilesAndReadsTopDownOnes) {
  std::string topDown =
      MakeBmp24(2, 2, 0, [](int, int y, uint32_t) { return y == 0 ? 0x110000u : 0x220000u; });
  // Negative height: rows are stored top first.
  const int32_t minusTwo = -2;
  std::memcpy(&topDown[22], &minusTwo, 4);
  const QImage flipped =
      DecodeSkinBmp(reinterpret_cast<const unsigned char*>(topDown.data()), topDown.size());
  ASSERT_FALSE(flipped.isNull());
  EXPECT_EQ(Rgb(flipped, 0, 0), 0x220000u);  // the file's first row is now the top one
  EXPECT_EQ(Rgb(flipped, 1, 1), 0x110000u);

  auto patched = [](size_t at, uint32_t value) {
    std::string bmp = MakeBmp24(4, 4, 0x808080);
    std::memcpy(&bmp[at], &value, 4);
    return bmp;
  };
  const std::string cases[] = {
      MakeBmp24(4, 4, 0x808080).substr(0, 60),  // pixels cut off
      patched(18, 0),                           // no width
      patched(18, 1000000),                     // far more pixels than the file holds
      patched(22, 0x7FFFFFFF),
      patched(10, 0xFFFFFFF0),  // pixel offset past the end
      std::string("BM") + std::string(60, '\xFF'),
      std::string(),
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(&bytes - cases);
    EXPECT_TRUE(
        DecodeSkinBmp(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()).isNull());
  }
}

// Reading part of a file gives exactly that part of the whole picture, for bottom-up and
// top-down 24-bit files (read row by row) and for a form only Qt's reader takes (cut after a
// whole decode); rectangles reaching out of the bitmap are clipped, ones outside it give nothing.
TEST_F(SkinPaint, RegionReadsMatchTheWholePicture) {
  const auto SkinPath = [this](const char* name) { return (folder / "UI" / name).string(); };
  const auto pattern = [](int x, int y, uint32_t) {
    return uint32_t(x * 9) << 16 | uint32_t(y * 7) << 8 | uint32_t(x ^ y);
  };
  std::string topDown = MakeBmp24(23, 17, 0, pattern);
  const QImage bottomUpWhole =
      DecodeSkinBmp(reinterpret_cast<const unsigned char*>(topDown.data()), topDown.size());
  const int32_t minusSeventeen = -17;
  std::memcpy(&topDown[22], &minusSeventeen, 4);
  WriteSkin("bottomup.bmp", MakeBmp24(23, 17, 0, pattern));
  WriteSkin("topdown.bmp", topDown);
  ASSERT_TRUE(bottomUpWhole.convertToFormat(QImage::Format_ARGB32)
                  .save(QString::fromStdString(SkinPath("qt32.bmp")), "BMP"));

  const QRect rects[] = {QRect(0, 0, 23, 17),   QRect(3, 2, 5, 4),   QRect(22, 16, 1, 1),
                         QRect(20, 10, 30, 30), QRect(-4, -3, 8, 6), QRect(23, 0, 5, 5),
                         QRect(0, 17, 5, 5),    QRect(2, 2, 0, 3)};
  for (const char* file : {"bottomup.bmp", "topdown.bmp", "qt32.bmp"}) {
    const QImage whole = ReadSkinBmp(SkinPath(file));
    ASSERT_FALSE(whole.isNull()) << file;
    for (const QRect& wanted : rects) {
      SCOPED_TRACE(std::string(file) + " " + std::to_string(wanted.x()) + "," +
                   std::to_string(wanted.y()) + " " + std::to_string(wanted.width()) + "x" +
                   std::to_string(wanted.height()));
      const SkinBmpRegion region = ReadSkinBmpRegion(SkinPath(file), wanted);
      const QRect expected = wanted.isEmpty() ? QRect() : wanted.intersected(whole.rect());
      EXPECT_EQ(region.source, expected);
      if (expected.isEmpty()) {
        EXPECT_TRUE(region.image.isNull());
        continue;
      }
      ASSERT_EQ(region.image.size(), expected.size());
      for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
          ASSERT_EQ(Rgb(region.image, x, y), Rgb(whole, expected.x() + x, expected.y() + y))
              << x << "," << y;
        }
      }
    }
  }
  EXPECT_TRUE(ReadSkinBmpRegion(SkinPath("missing.bmp"), QRect(0, 0, 5, 5)).image.isNull());

  // Damaged files give nothing, whichever part is asked for, and are never read past their end.
  auto patched = [](size_t at, uint32_t value) {
    std::string bmp = MakeBmp24(40, 30, 0x808080);
    std::memcpy(&bmp[at], &value, 4);
    return bmp;
  };
  const std::string damaged[] = {
      MakeBmp24(40, 30, 0x808080).substr(0, 200),  // rows cut off
      patched(18, 0),                              // no width
      patched(18, 1000000),                        // far more pixels than the file holds
      patched(22, 0x80000000u),                    // the most negative height
      patched(10, 0xFFFFFFF0u),                    // pixel offset past the end
      patched(10, 0x7FFFFFFFu),
      std::string("BM") + std::string(60, '\xFF'),
      std::string("BM"),
  };
  for (const std::string& bytes : damaged) {
    SCOPED_TRACE(&bytes - damaged);
    WriteSkin("damaged.bmp", bytes);
    for (const QRect& wanted : {QRect(0, 0, 40, 30), QRect(39, 29, 1, 1), QRect(5, 5, 10, 10)}) {
      EXPECT_TRUE(ReadSkinBmpRegion(SkinPath("damaged.bmp"), wanted).image.isNull());
    }
  }
}

int pictureHandlerCalls = 0;
int CountsPaints(Editor& /*editor*/, const SkinEventRecord& event, SkinControl& c) {
  if (event.message == SkinMessage::PAINT) ++pictureHandlerCalls;
  return c.state;
}

TEST_F(SkinPaint, APartialUpdateStillRendersEveryControl) {
  SkinControl controls[] = {
      SkinControl{1, {"back.bmp"}, 0, 0, 420, 512, 0x1, ControlKind::IMAGE, 1, nullptr, 0, nullptr},
      Picture(300, 300, ControlKind::CUSTOM, 0, CountsPaints),
      Picture(10, 10, ControlKind::BUTTON, 2)};
  editor.groups = {{controls, 3}};
  SkinWindow window(editor);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  pictureHandlerCalls = 0;
  window.repaint(QRect(10, 10, 10, 10));
  EXPECT_EQ(pictureHandlerCalls, 1);
  editor.groups.clear();
}

long OpenDescriptors() {
  long n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

long ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

TEST_F(SkinPaint, RepeatedPaintsKeepDescriptorsAndMemoryFlat) {
  SkinControl controls[] = {
      SkinControl{1, {"back.bmp"}, 0, 0, 420, 512, 0x1, ControlKind::IMAGE, 1, nullptr, 0, nullptr},
      Picture(20, 0, ControlKind::IMAGE, 1), Picture(40, 0, ControlKind::BUTTON, 2),
      Picture(120, 0, ControlKind::CUSTOM, 0, DrawsGreen)};
  editor.groups = {{controls, 4}};
  SkinWindow window(editor);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  for (int i = 0; i < 50; ++i) window.repaint();
  const long descriptors = OpenDescriptors();
  const long resident = ResidentKilobytes();
  for (int i = 0; i < 1000; ++i) window.repaint();
  EXPECT_EQ(OpenDescriptors(), descriptors);
#if !defined(__SANITIZE_ADDRESS__)
  // (The address sanitizer keeps freed memory in quarantine, and finds leaks itself.)
  EXPECT_LT(ResidentKilobytes() - resident, 4096);  // a leaked back buffer alone is 840 kB a paint
#else
  (void)resident;
#endif
  editor.groups.clear();
}

}  // namespace
}  // namespace vellumor
