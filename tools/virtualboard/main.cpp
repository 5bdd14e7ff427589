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
#include <memory>
#include <vector>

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

// The socket names of the boards: those named on the command line, in order; else `count` boards
// named after the one name (default board.sock): itself for one board, "board1.sock",
// "board2.sock", ... for several, numbered so that the names sort in the boards' order, which
// is the order the program finds them in. Empty, with `error` set, when they cannot be used.
QStringList BoardNames(const QStringList& named, int count, QString& error) {
  QStringList names;
  if (named.size() > 1) {
    if (count != 0 && count != named.size()) {
      error = QStringLiteral("--boards %1 does not match the %2 names given")
                  .arg(count)
                  .arg(named.size());
      return {};
    }
    names = named;
  } else {
    const QString name = named.isEmpty() ? QStringLiteral("board.sock") : named.first();
    if (count <= 1) {
      names = {name};
    } else {
      const QString stem = name.endsWith(QStringLiteral(".sock")) ? name.chopped(5) : name;
      const int width = static_cast<int>(QString::number(count).size());
      for (int i = 1; i <= count; ++i)
        names.push_back(QStringLiteral("%1%2.sock").arg(stem).arg(i, width, 10, QLatin1Char('0')));
    }
  }
  if (names.size() > vellumor::board::kMaxBoards) {
    error = QStringLiteral("one window plays at most %1 boards").arg(vellumor::board::kMaxBoards);
    return {};
  }
  for (const QString& name : names) {
    if (!name.endsWith(QStringLiteral(".sock")) || name.size() <= 5 ||
        name.contains(QLatin1Char('/'))) {
      error = QStringLiteral("the socket name \"%1\" must end in .sock and hold no '/'").arg(name);
      return {};
    }
    if (names.count(name) > 1) {
      error = QStringLiteral("the socket name \"%1\" is given twice").arg(name);
      return {};
    }
  }
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("vellumor-virtual-board"));

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Shows the LEDs of a simulated LED Message Board, or of several side by "
                     "side. Run Vellumor with VELLUMOR_HID_SOCKETS=<folder> to drive them."));
  parser.addHelpOption();
  parser.addPositionalArgument(QStringLiteral("folder"),
                               QStringLiteral("Folder of the board sockets (default %1).")
                                   .arg(vellumor::board::DefaultBoardFolder()));
  QCommandLineOption nameOption(
      {QStringLiteral("n"), QStringLiteral("name")},
      QStringLiteral("Socket file name, ending in .sock (default board.sock). Given several "
                     "times: one board for each, left to right."),
      QStringLiteral("name"));
  QCommandLineOption boardsOption(
      QStringLiteral("boards"),
      QStringLiteral("Play <count> boards side by side (1 to %1), on sockets board1.sock, "
                     "board2.sock, ... (or named after --name).")
          .arg(vellumor::board::kMaxBoards),
      QStringLiteral("count"));
  QCommandLineOption unpluggedOption(QStringLiteral("unplugged"),
                                     QStringLiteral("Start with the boards unplugged."));
  parser.addOption(nameOption);
  parser.addOption(boardsOption);
  parser.addOption(unpluggedOption);
  parser.process(app);

  int count = 0;
  if (parser.isSet(boardsOption)) {
    bool number = false;
    count = parser.value(boardsOption).toInt(&number);
    if (!number || count < 1 || count > vellumor::board::kMaxBoards) {
      std::fprintf(stderr, "vellumor-virtual-board: --boards takes a count from 1 to %d\n",
                   vellumor::board::kMaxBoards);
      return 2;
    }
  }
  QString error;
  const QStringList names = BoardNames(parser.values(nameOption), count, error);
  if (names.isEmpty()) {
    std::fprintf(stderr, "vellumor-virtual-board: %s\n", qPrintable(error));
    return 2;
  }

  const QStringList positional = parser.positionalArguments();
  const QString folder =
      QDir(positional.isEmpty() ? vellumor::board::DefaultBoardFolder() : positional.first())
          .absolutePath();

  std::vector<std::unique_ptr<vellumor::board::BoardServer>> servers;
  std::vector<vellumor::board::BoardServer*> boards;
  for (const QString& name : names) {
    servers.push_back(std::make_unique<vellumor::board::BoardServer>(folder, name));
    boards.push_back(servers.back().get());
    if (!parser.isSet(unpluggedOption) && !servers.back()->Plug(&error)) {
      std::fprintf(stderr, "vellumor-virtual-board: %s\n", qPrintable(error));
      return 1;  // the boards plugged in so far unplug as they go
    }
    std::printf("Virtual board on %s\n", qPrintable(servers.back()->SocketPath()));
  }
  std::printf("Start Vellumor with VELLUMOR_HID_SOCKETS=%s\n", qPrintable(folder));
  if (servers.size() > 1) {
    std::printf(
        "For one sign across the boards, set mode=span (or mirror) under [boards] in "
        "vellumor.conf\n");
  }
  std::fflush(stdout);

  vellumor::board::BoardWindow window(boards);
  window.show();
  QuitOnSignals(app);
  return app.exec();
}
