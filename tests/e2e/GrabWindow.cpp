// vellumor_e2e_grab WINDOW [FILE.png]: grabs an X window of the display in DISPLAY, prints its
// size and mean colour ("W H R G B") and saves it when a file is named. The end-to-end tests
// run it as a child process, since one test process cannot hold a Qt connection to every
// test's display.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vellumor_e2e_grab WINDOW [FILE.png]\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  const WId window = static_cast<WId>(std::strtoull(argv[1], nullptr, 0));
  const QImage image = app.primaryScreen()->grabWindow(window).toImage().convertToFormat(QImage::Format_RGB32);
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
  std::printf("%d %d %.1f %.1f %.1f\n", image.width(), image.height(), r / n, g / n, b / n);
  if (argc > 2 && !image.save(QString::fromLocal8Bit(argv[2]))) return 1;
  return 0;
}
