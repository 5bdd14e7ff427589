// Autostart: the entry that starts the program at log-on with the argument "minimize".
//
// One entry per user, named "LED Message Board". On Linux (and other XDG desktops) it is the
// autostart file $XDG_CONFIG_HOME/autostart/vellumor.desktop ($HOME/.config when the variable
// is unset, empty or relative); on Windows the value "LED Message Board" of the current user's
// Run key. Neither operation shows anything; failures leave what was there.
#pragma once

#include <memory>
#include <string>

namespace vellumor {

class Autostart {
 public:
  virtual ~Autostart() = default;

  // Removes the entry. True when an entry existed and has been removed.
  virtual bool Remove() = 0;

  // Creates or replaces the entry so that it starts `executablePath` (native, full path)
  // followed by a blank and "minimize". True when it was written.
  virtual bool Write(const std::string& executablePath) = 0;
};

// The entry of this platform.
std::unique_ptr<Autostart> CreateAutostart();

#if !defined(_WIN32)
// The XDG autostart file the Linux entry uses, as the environment names it now.
std::string XdgAutostartPath();

// One argument of a desktop entry's Exec key, quoted and escaped as desktop entries require
// (the result is the key's raw text, as it stands in the file).
std::string DesktopExecArgument(const std::string& argument);
#endif

}  // namespace vellumor
