// The floor for the start-up figure: the least a Qt 6 program does to paint one frameless
// 420 x 512 window. Like the program, it writes the monotonic time of its first completed paint
// to VELLUMOR_FIRST_PAINT_FILE, so shell_bench.py times both the same way, side by side.
#include <time.h>

#include <QApplication>
#include <QPainter>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace {

class Window final : public QWidget {
 public:
  Window() : QWidget(nullptr, Qt::FramelessWindowHint) { setFixedSize(420, 512); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(40, 40, 48));
    if (painted_) return;
    painted_ = true;
    const char* path = std::getenv("VELLUMOR_FIRST_PAINT_FILE");
    if (path == nullptr || path[0] == '\0') return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (FILE* file = std::fopen(path, "w")) {
      std::fprintf(file, "%lld.%09ld\n", static_cast<long long>(now.tv_sec), now.tv_nsec);
      std::fclose(file);
    }
  }

 private:
  bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Window window;
  window.show();
  return QApplication::exec();
}
