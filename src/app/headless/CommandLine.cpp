#include "app/headless/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>
#include <cstring>

#ifndef VELLUMOR_VERSION
#define VELLUMOR_VERSION "0"
#endif

namespace vellumor {
namespace {

struct Parser {
  QCommandLineParser parser;
  QCommandLineOption headless{QStringLiteral("headless"),
                              QStringLiteral("Run without a window: play LED.ini on the board, log "
                                             "every message and take each question's default.")};
  QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                          QStringLiteral("Show this help and exit.")};
  QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                             QStringLiteral("Show the version and exit.")};

  explicit Parser(bool headlessProgram) {
    parser.setApplicationDescription(
        headlessProgram
            ? QStringLiteral("Plays the messages of LED.ini on the USB LED Message Board, "
                             "without a window.")
            : QStringLiteral("Composes messages and streams them to the USB LED Message "
                             "Board."));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(headless);
    parser.addOption(help);
    parser.addOption(version);
    if (!headlessProgram) {
      parser.addPositionalArgument(QStringLiteral("minimize"),
                                   QStringLiteral("Start with only the tray icon showing."),
                                   QStringLiteral("[minimize]"));
    }
  }
};

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv, bool headlessProgram) {
  // The service's own start (nothing, or --headless as the launcher hands it over) is read
  // without Qt's parser, whose first use alone takes a tenth of a millisecond or more.
  if (argc <= 2) {
    const bool none = argc <= 1;
    if (none || (argv[1] != nullptr && std::strcmp(argv[1], "--headless") == 0)) {
      CommandLine result;
      result.headless = headlessProgram || !none;
      return result;
    }
  }
  QStringList arguments;
  for (int i = 0; i < argc; ++i)
    arguments << QString::fromLocal8Bit(argv[i] != nullptr ? argv[i] : "");
  if (arguments.isEmpty()) arguments << QStringLiteral("Vellumor");
  Parser p(headlessProgram);
  const bool parsed = p.parser.parse(arguments);

  CommandLine result;
  result.headless = headlessProgram || p.parser.isSet(p.headless);
  if (p.parser.isSet(p.help)) {
    result.action = CommandLine::Action::Help;
  } else if (p.parser.isSet(p.version)) {
    result.action = CommandLine::Action::Version;
  } else if (result.headless) {
    // Nothing but the options is meant for a program without a window.
    if (!parsed) {
      result.action = CommandLine::Action::Refuse;
      result.error = p.parser.errorText().toStdString();
    } else if (!p.parser.positionalArguments().isEmpty()) {
      result.action = CommandLine::Action::Refuse;
      result.error =
          "Unexpected argument '" + p.parser.positionalArguments().front().toStdString() + "'.";
    }
  }
  return result;
}

std::string CommandLineHelp(const std::string& programName, bool headlessProgram) {
  Parser p(headlessProgram);
  std::string text = p.parser.helpText().toStdString();
  // helpText names the running executable; a caller without an application object gets none.
  const std::string usage = "Usage: ";
  if (text.compare(0, usage.size(), usage) == 0) {
    const size_t end = text.find(' ', usage.size());
    if (end != std::string::npos) text.replace(usage.size(), end - usage.size(), programName);
  }
  return text;
}

std::string VersionText() { return std::string("Vellumor ") + VELLUMOR_VERSION + "\n"; }

}  // namespace vellumor
