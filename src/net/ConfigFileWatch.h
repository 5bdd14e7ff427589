// ConfigFileWatch: follows one file of a folder on a thread of its own, which sleeps while
// nothing changes.
//
// The folder is watched rather than the file, because saves replace the file by renaming over
// it. A folder that does not exist yet is not made (a program without that configuration leaves
// no trace in the user's home): the nearest folder above it that exists is watched instead, one
// level deeper each time the next one appears, so that a file written later is still seen.
// Each time the file is written, created, renamed into place or away, or removed, and 150 ms
// have passed without a further change (an editor may write in several steps), `changed` runs
// on the watch's thread; it returns false to end the watch. Stop ends the watch and waits for a
// call in progress; it must not be called from `changed`.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "platform/UniqueFd.h"

namespace vellumor {

class ConfigFileWatch {
 public:
  ConfigFileWatch() = default;
  ~ConfigFileWatch();  // Stop
  ConfigFileWatch(const ConfigFileWatch&) = delete;
  ConfigFileWatch& operator=(const ConfigFileWatch&) = delete;

  // Starts watching `fileName` in `folder`. False, with the reason in `error` and nothing
  // started, when the folder cannot be watched; false also while a watch is running.
  bool Start(const std::string& folder, std::string fileName, std::function<bool()> changed,
             std::string* error);
  // Ends the watch, if any. Safe to call twice.
  void Stop();
  bool Running() const { return thread_.joinable(); }

 private:
  void Run();
  // Watches the folder, or the nearest existing folder above it; true once it is the folder.
  bool Arm();

  std::string folder_;
  std::string fileName_;
  std::string watched_;  // the run's thread only, after Start
  int watch_ = -1;
  std::function<bool()> changed_;
  std::thread thread_;
  // Made by Start before the thread starts, closed by Stop after it has ended.
  UniqueFd inotify_;
  UniqueFd wake_;  // an eventfd that Stop writes to end the watch
};

}  // namespace vellumor
