// vellumord: the headless shell as a program of its own, for machines without a desktop. It
// links QtCore and nothing of Qt's GUI.
#include <QCoreApplication>
#include <cstdio>

#include "app/headless/CommandLine.h"
#include "app/headless/HeadlessShell.h"

int main(int argc, char** argv) {
  using namespace vellumor;
  const CommandLine commandLine = ParseCommandLine(argc, argv, true);
  if (commandLine.action == CommandLine::Action::Help) {
    std::fputs(CommandLineHelp("vellumord", true).c_str(), stdout);
    return 0;
  }
  if (commandLine.action == CommandLine::Action::Version) {
    std::fputs(VersionText().c_str(), stdout);
    return 0;
  }
  return RunHeadless(argc, argv, true);
}
