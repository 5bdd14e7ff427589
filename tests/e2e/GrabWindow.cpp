// vellumor_e2e_grab WINDOW [FILE.png] [--compare X Y BITMAP [WIDTH HEIGHT]]...: grabs an X window
// of the display in DISPLAY, prints its size and mean colour ("W H R G B") and saves it when a
// file is named. Each --compare adds " D" to the line: how many pixels of the window at X, Y
// differ from the bitmap's (its top-left WIDTH x HEIGHT, or all of it), so a test can tell
// whether a skin file is on screen where it belongs. The end-to-end tests run it as a child
// process, since one test process cannot hold a Qt connection to every test's display.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Pixels that differ, counting those that lie outside the grab; -1 when the bitmap is unreadable.
long Differences(const QImage& grab, int x, int y, const QImage& bitmap, int width, int height) {
  if (bitmap.isNull()) return -1;
  width = width > 0 ? std::min(width, bitmap.width()) : bitmap.width();
  height = height > 0 ? std::min(height, bitmap.height()) : bitmap.height();
  long differ = 0;
  for (int by = 0; by < height; ++by) {
    for (int bx = 0; bx < width; ++bx) {
      const QPoint at(x + bx, y + by);
      if (!grab.rect().contains(at) ||
          (grab.pixel(at) & 0xFFFFFF) != (bitmap.pixel(bx, by) & 0xFFFFFF)) {
        ++differ;
      }
    }
  }
  return differ;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(
        stderr,
        "usage: vellumor_e2e_grab WINDOW [FILE.png] [--compare X Y BITMAP [WIDTH HEIGHT]]...\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  const WId window = static_cast<WId>(std::strtoull(argv[1], nullptr, 0));
  const QImage image =
      app.primaryScreen()->grabWindow(window).toImage().convertToFormat(QImage::Format_RGB32);
  if (image.isNull()) return 1;
  double r = 0, g = 0, b = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      r += qRed(pixel);
      g += qGreen(pixel);
      b += qBlue(pixel);
    }
  }
  const double n = static_cast<double>(image.width()) * image.height();
  std::string line;
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "%d %d %.1f %.1f %.1f", image.width(), image.height(), r / n,
                g / n, b / n);
  line = buffer;
  int i = 2;
  if (i < argc && std::strcmp(argv[i], "--compare") != 0) {
    if (!image.save(QString::fromLocal8Bit(argv[i]))) return 1;
    ++i;
  }
  while (i < argc) {
    if (std::strcmp(argv[i], "--compare") != 0 || i + 3 >= argc) {
      std::fprintf(stderr, "vellumor_e2e_grab: --compare X Y BITMAP [WIDTH HEIGHT]\n");
      return 2;
    }
    const int x = std::atoi(argv[i + 1]);
    const int y = std::atoi(argv[i + 2]);
    const QImage bitmap =
        QImage(QString::fromLocal8Bit(argv[i + 3])).convertToFormat(QImage::Format_RGB32);
    i += 4;
    int width = 0, height = 0;
    if (i + 1 < argc && std::strcmp(argv[i], "--compare") != 0) {
      width = std::atoi(argv[i]);
      height = std::atoi(argv[i + 1]);
      i += 2;
    }
    std::snprintf(buffer, sizeof buffer, " %ld", Differences(image, x, y, bitmap, width, height));
    line += buffer;
  }
  std::printf("%s\n", line.c_str());
  return 0;
}
