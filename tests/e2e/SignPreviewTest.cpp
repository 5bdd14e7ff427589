// The preview window of the real program with several boards side by side: in span it grows to
// the whole sign and draws every board's place, each LED where the sign shows it; one board
// keeps the window it always had. The sign's frames are computed here from the font file.
// VELLUMOR_PREVIEW_SHOTS=FOLDER keeps the grabs there (sign-preview-N.png) to look at.
#include <png.h>

#include <cstdlib>
#include <set>

#include "E2eFixtures.h"
#include "ExpectedFrames.h"

namespace vellumor::e2e {
namespace {

using Rows = std::vector<std::string>;  // top row first, '#' lit

// Every step of a leftward scroll of the shipped messages over a sign `width` columns wide.
std::set<Rows> SignSteps(const std::string& font, int width) {
  std::set<Rows> steps;
  for (const char* text : {"Welcome to Vellumor!", "Send me your messages"}) {
    const Strip strip = TextStrip(font, text, width);
    const int columns = static_cast<int>(strip.size() / 8);
    for (int j = 0; j < columns; ++j) {
      Rows rows(7, std::string(static_cast<size_t>(width), '.'));
      for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < width && j + x < columns; ++x) {
          if (strip[static_cast<size_t>(j + x) * 8 + static_cast<size_t>(6 - y)] != 0)
            rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = '#';
        }
      }
      steps.insert(rows);
    }
  }
  return steps;
}

// The LEDs of a grabbed preview whose circles are `pitch` pixels, display column 0 at x = 40 and
// row 0's top at `bottomTop`: the circle's centre is red when lit and white when dark. Empty when
// a centre is neither.
Rows ReadPreview(const std::string& pngFile, int columns, int pitch, int bottomTop) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, pngFile.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  Rows rows(7, std::string(static_cast<size_t>(columns), '?'));
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < columns; ++x) {
      const unsigned px = static_cast<unsigned>(40 + pitch * x + pitch / 2),
                     py = static_cast<unsigned>(bottomTop - pitch * y + pitch / 2);
      if (px >= image.width || py >= image.height) return {};
      const unsigned char* p = &pixels[(py * image.width + px) * 3];
      if (p[0] > 200 && p[1] < 60 && p[2] < 60) {
        rows[static_cast<size_t>(6 - y)][static_cast<size_t>(x)] = '#';
      } else if (p[0] > 200 && p[1] > 200 && p[2] > 200) {
        rows[static_cast<size_t>(6 - y)][static_cast<size_t>(x)] = '.';
      } else {
        return {};
      }
    }
  }
  return rows;
}

class SignPreviewTest : public FastBoardTest {
 protected:
  std::vector<std::unique_ptr<vellumor::testing::SimulatedBoard>> extra_;
};

TEST_F(SignPreviewTest, ThePreviewGrowsToTheWholeSpanSignAndDrawsEveryPlace) {
  const struct Case {
    int boards;
    const char* mode;
    int width, height;     // the window's
    int pitch, bottomTop;  // the circles': their size, and the top of the bottom row's
  } cases[] = {{1, "single", 300, 150, 10, 80},
               {2, "span", 510, 150, 10, 80},
               {3, "span", 720, 150, 10, 80},
               // The widest sign: smaller circles in a window that still fits a common screen.
               {8, "span", 1266, 150, 7, 73}};
  const char* shots = std::getenv("VELLUMOR_PREVIEW_SHOTS");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.boards) + " boards");
    extra_.clear();
    for (int i = 2; i <= c.boards; ++i) {
      extra_.push_back(std::make_unique<vellumor::testing::SimulatedBoard>(
          Board().Folder(), "board" + std::to_string(i) + ".sock"));
    }
    const fs::path conf = Home() / ".config" / "vellumor" / "vellumor.conf";
    fs::create_directories(conf.parent_path());
    std::ofstream(conf, std::ios::trunc) << "[boards]\nmode=" << c.mode << "\n";

    auto& program = StartProgram();
    const std::string window = WaitForMainWindow(20s);
    ASSERT_FALSE(window.empty()) << "the main window did not appear";
    ASSERT_GE(WaitForFrames(DecodeFrames(Board().Reports()).size() + 5, 20s).size(), 5u);
    ASSERT_TRUE(Key(window, "ctrl+z"));
    const std::string preview = WaitForWindow("^Test LED Instrument$", 10s);
    ASSERT_FALSE(preview.empty()) << "Ctrl+Z did not show the preview";

    // The window takes the sign's width once a frame of it came.
    std::vector<WindowInfo> shown;
    const auto deadline = Clock::now() + 10s;
    do {
      shown = VisibleWindows("^Test LED Instrument$");
      if (!shown.empty() && shown[0].width == c.width) break;
      std::this_thread::sleep_for(50ms);
    } while (Clock::now() < deadline);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].width, c.width);
    EXPECT_EQ(shown[0].height, c.height);

    // A grab shows one step of the sign's scroll, every place of it (a grab may catch a paint
    // between two frames' rows, so a few are tried).
    const int columns = 21 * c.boards;
    const std::set<Rows> steps = SignSteps(FontPath(), columns);
    const std::string file =
        (Root() / ("sign-preview-" + std::to_string(c.boards) + ".png")).string();
    Rows seen;
    bool matched = false;
    int lit = 0;
    for (int attempt = 0; attempt < 30 && !(matched && lit > 0); ++attempt) {
      Grab grab;
      ASSERT_TRUE(GrabWindow(preview, grab, file));
      EXPECT_EQ(grab.width, c.width);
      seen = ReadPreview(file, columns, c.pitch, c.bottomTop);
      matched = steps.count(seen) != 0;
      lit = 0;
      for (const std::string& row : seen)
        lit += static_cast<int>(std::count(row.begin(), row.end(), '#'));
      if (!(matched && lit > 0)) std::this_thread::sleep_for(100ms);
    }
    std::string picture;
    for (const std::string& row : seen) picture += row + "\n";
    EXPECT_TRUE(matched) << "the preview shows no step of the sign:\n" << picture;
    EXPECT_GT(lit, 0) << picture;
    if (shots != nullptr)
      fs::copy_file(file, fs::path(shots) / fs::path(file).filename(),
                    fs::copy_options::overwrite_existing);

    program.Stop();
  }
}

}  // namespace
}  // namespace vellumor::e2e
