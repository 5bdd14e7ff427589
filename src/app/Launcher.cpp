// The Vellumor executable on Linux: a small program that links neither Qt nor anything else and
// only decides which program runs. With --headless it becomes vellumord, the headless program;
// otherwise (a window, --help or --version) the window program, vellumor-window. Both lie beside
// it, in the program folder, and are started with execv: the process (its ID, so systemd's
// Type=notify and a supervisor's view hold), the arguments, argv[0] included (the window's
// class comes from it), and the environment stay as they are. So `Vellumor --headless` maps no
// GUI library at all, and the window pays one exec of this program, which is linked statically
// so that it costs no loading of its own.
//
// The choice follows the command line's own rules (app/headless/CommandLine.h): options are
// single-dash or double-dash words, "--" ends them; --help and --version are answered by the
// window program (its text names Vellumor), whatever else is given.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// The option's name: "--headless" and "-headless" give "headless", "--x=1" gives "x".
bool OptionIs(const char* argument, const char* name) {
  if (argument[0] != '-') return false;
  const char* word = argument + (argument[1] == '-' ? 2 : 1);
  const size_t length = std::strcspn(word, "=");
  return length == std::strlen(name) && std::strncmp(word, name, length) == 0;
}

bool WantsHeadless(int argc, char** argv) {
  bool headless = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "--") == 0) break;
    if (OptionIs(argument, "help") || OptionIs(argument, "h") || OptionIs(argument, "version") ||
        OptionIs(argument, "v")) {
      return false;
    }
    if (std::strcmp(argument, "--headless") == 0 || std::strcmp(argument, "-headless") == 0) {
      headless = true;
    }
  }
  return headless;
}

}  // namespace

int main(int argc, char** argv) {
  static char path[PATH_MAX];
  // Room is left for the longer name that replaces this program's.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 32);
  char* slash = nullptr;
  if (n > 0) {
    path[n] = '\0';
    slash = std::strrchr(path, '/');
  }
  if (slash == nullptr) {
    std::fputs("Vellumor: cannot find the program folder (/proc/self/exe cannot be read).\n",
               stderr);
    return 1;
  }
  const char* program = WantsHeadless(argc, argv) ? "vellumord" : "vellumor-window";
  std::strcpy(slash + 1, program);
  if (argc == 0) {
    static char* const fallback[] = {const_cast<char*>("Vellumor"), nullptr};
    execv(path, fallback);
  } else {
    execv(path, argv);
  }
  std::fprintf(stderr, "Vellumor: cannot start %s: %s. Reinstall Vellumor.\n", path,
               std::strerror(errno));
  return 1;
}
