#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Autostart.h"
#include "platform/RegularFile.h"

namespace vellumor {
namespace {

class XdgAutostart final : public Autostart {
 public:
  bool Remove() override {
    const std::string path = XdgAutostartPath();
    return !path.empty() && unlink(path.c_str()) == 0;
  }

  bool Write(const std::string& executablePath) override {
    const std::string path = XdgAutostartPath();
    if (path.empty()) return false;
    const std::string folder = path.substr(0, path.rfind('/'));
    if (!MakeFolders(folder, 0700)) return false;

    const std::string text =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=LED Message Board\n"
        "Exec=" +
        DesktopExecArgument(executablePath) +
        " minimize\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";

    // Through a temporary file, so a full disk never leaves a half-written entry.
    const std::string temporary = path + ".new";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
      std::remove(temporary.c_str());
      return false;
    }
    return true;
  }
};

}  // namespace

std::string XdgAutostartPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string folder;
  if (config != nullptr && config[0] == '/') {
    folder = config;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return {};
    folder = std::string(home) + "/.config";
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/autostart/vellumor.desktop";
}

std::string DesktopExecArgument(const std::string& argument) {
  static const std::string kReserved = " \t\n\"'\\><~|&;$*?#()`";
  const bool quote = argument.empty() || argument.find_first_of(kReserved) != std::string::npos;
  std::string arg;
  for (char c : argument) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) arg += '\\';
    if (c == '%') arg += '%';  // a literal percent sign is doubled in Exec
    arg += c;
  }
  if (quote) arg = '"' + arg + '"';
  // The value itself is a string of the desktop entry: its backslashes, and control characters
  // that a path may hold, are escaped once more.
  std::string raw;
  for (char c : arg) {
    switch (c) {
      case '\\':
        raw += "\\\\";
        break;
      case '\n':
        raw += "\\n";
        break;
      case '\t':
        raw += "\\t";
        break;
      case '\r':
        raw += "\\r";
        break;
      default:
        raw += c;
    }
  }
  return raw;
}

std::unique_ptr<Autostart> CreateAutostart() { return std::make_unique<XdgAutostart>(); }

}  // namespace vellumor
