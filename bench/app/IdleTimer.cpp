// The floor for the idle wakeup figure: a Qt program whose only work is a 100 ms timer, as the
// connection monitor's. idle_wakeups.py counts its threads' wakeups next to the program's.
#include <QApplication>
#include <QTimer>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [] {});
  timer.start(100);
  return QApplication::exec();
}
