// vellumor-virtual-board: a stand-in for the LED Message Board, for trying Vellumor without the
// hardware. Start it, then start Vellumor with VELLUMOR_HID_SOCKETS set to the folder it prints.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>

#include "BoardServer.h"
#include "BoardWindow.h"

namespace {

int quitPipe[2] = {-1, -1};

void RequestQuit(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = write(quitPipe[1], &byte, 1);
}

// Ends the event loop on SIGINT and SIGTERM, so that the board unplugs itself and its socket
// file does not outlive it.
void QuitOnSignals(QApplication& app) {
  if (pipe2(quitPipe, O_CLOEXEC) != 0) return;
  auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, &QApplication::quit);
  struct sigaction action {};
  action.sa_handler = RequestQuit;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("vellumor-virtual-board"));

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Shows the LEDs of a simulated LED Message Board. Run Vellumor with "
                     "VELLUMOR_HID_SOCKETS=<folder> to drive it."));
  parser.addHelpOption();
  parser.addPositionalArgument(QStringLiteral("folder"),
                               QStringLiteral("Folder of the board socket (default %1).")
                                   .arg(vellumor::board::DefaultBoardFolder()));
  QCommandLineOption nameOption({QStringLiteral("n"), QStringLiteral("name")},
                                QStringLiteral("Socket file name, ending in .sock."),
                                QStringLiteral("name"), QStringLiteral("board.sock"));
  QCommandLineOption unpluggedOption(QStringLiteral("unplugged"),
                                     QStringLiteral("Start with the board unplugged."));
  parser.addOption(nameOption);
  parser.addOption(unpluggedOption);
  parser.process(app);

  const QStringList positional = parser.positionalArguments();
  const QString folder =
      QDir(positional.isEmpty() ? vellumor::board::DefaultBoardFolder() : positional.first())
          .absolutePath();
  const QString name = parser.value(nameOption);
  if (!name.endsWith(QStringLiteral(".sock")) || name.contains(QLatin1Char('/'))) {
    std::fprintf(stderr,
                 "vellumor-virtual-board: the socket name must end in .sock and hold no '/'\n");
    return 2;
  }

  vellumor::board::BoardServer server(folder, name);
  if (!parser.isSet(unpluggedOption)) {
    QString error;
    if (!server.Plug(&error)) {
      std::fprintf(stderr, "vellumor-virtual-board: %s\n", qPrintable(error));
      return 1;
    }
  }
  std::printf("Virtual board on %s\nStart Vellumor with VELLUMOR_HID_SOCKETS=%s\n",
              qPrintable(server.SocketPath()), qPrintable(folder));
  std::fflush(stdout);

  vellumor::board::BoardWindow window(server);
  window.show();
  QuitOnSignals(app);
  return app.exec();
}
