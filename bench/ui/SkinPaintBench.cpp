// Measures one full paint of the main screen with every control of the eight rows visible: the
// background, the title bar, the toolbar buttons, eight row strips and their indicators, every
// file read from disk for each draw. Run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <vector>

#include "ui/Editor.h"
#include "ui/Skin.h"
#include "ui/SkinControl.h"
#include "ui/SkinWindow.h"

namespace {

using namespace vellumor;

SkinControl Picture(int x, int y, int w, int h, const char* image) {
  return SkinControl{1, {image}, x, y, w, h, 0, ControlKind::IMAGE, 1, nullptr, 0, nullptr};
}

// The main screen as the painter walks it, each control showing one of its images.
std::vector<SkinControl> MainScreen() {
  std::vector<SkinControl> c = {
      Picture(0, 0, 420, 512, "Main - Background with text.bmp"),
      Picture(0, 0, 420, 21, "Main - menu background.bmp"),
      Picture(18, 35, 42, 46, "Main - Add.bmp"),
      Picture(59, 35, 42, 46, "Main - Remove.bmp"),
      Picture(105, 35, 42, 46, "Main - brightness - middle.bmp"),
      Picture(359, 35, 42, 46, "Main - Send.bmp"),
      Picture(383, 0, 16, 21, "Main - menu minimize.bmp"),
      Picture(400, 0, 16, 21, "Main - menu exit.bmp"),
  };
  for (int k = 0; k < 8; ++k) {
    const bool bitmap = k % 2 == 1;
    c.push_back(Picture(1, 83 + 52 * k, 419, bitmap ? 55 : 54,
                        bitmap ? "Main - Message Bitmap.bmp" : "Main - Message Text selected.bmp"));
  }
  for (int k = 0; k < 8; ++k) {
    const int y = 83 + 52 * k + 27;
    if (k % 2 == 1) {
      c.push_back(Picture(187, y, 36, 15, "Main - box bitmap setting.bmp"));
      c.push_back(Picture(247, y + 2, 35, 15, "Popup - box text style left.bmp"));
      c.push_back(Picture(298, y, 36, 15, "Speed Step 4.bmp"));
      c.push_back(Picture(353, y, 38, 17, "Main - box text flash on.bmp"));
    } else {
      c.push_back(Picture(187, y + 2, 35, 15, "Popup - box text style up.bmp"));
      c.push_back(Picture(236, y, 36, 15, "Speed Step 8.bmp"));
      c.push_back(Picture(350, y, 38, 17, "Main - box text flash off.bmp"));
    }
  }
  return c;
}

void BM_RenderMainScreen(benchmark::State& state) {
  std::vector<SkinControl> controls = MainScreen();
  Editor editor;
  editor.groups = {{controls.data(), int32_t(controls.size())}};
  SetSkinProgramFolder(VELLUMOR_PROGRAM_DIR);
  for (auto _ : state) {
    QImage backBuffer;
    RenderSkin(editor, backBuffer);
    benchmark::DoNotOptimize(backBuffer.constBits());
  }
  state.counters["files"] = double(controls.size());
  editor.groups.clear();
}
BENCHMARK(BM_RenderMainScreen)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The whole paint event of the window: back buffer, every control, the copy to the window.
void BM_PaintMainWindow(benchmark::State& state) {
  std::vector<SkinControl> controls = MainScreen();
  Editor editor;
  editor.groups = {{controls.data(), int32_t(controls.size())}};
  SetSkinProgramFolder(VELLUMOR_PROGRAM_DIR);
  SkinWindow window(editor);
  window.show();
  QApplication::processEvents();
  for (auto _ : state) window.repaint();
  editor.groups.clear();
}
BENCHMARK(BM_PaintMainWindow)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                  : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
