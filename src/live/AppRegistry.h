// AppRegistry: the named apps that play in the rotation beside the stored messages.
//
// An app is a text (with the effect, speed and flash of a message, and fields: live/Fields.h),
// pictures, a chart (bars or progress, with an optional label that scrolls in first), or one of
// the built-ins: `clock` (the time, standing still, in the compact digit font) and `date`. It
// plays after message `position` (1..8; 0 or a position past the last message: after the last)
// on every `every`-th pass, until `lifetime` seconds after it was last set (0: for ever).
//
// The registry keeps the apps in memory for the player and in a JSON file of the program's state
// folder (never in LED.ini), with each app's expiry as wall-clock time, so an app that expired
// while the program was not running is gone when it starts. Writes are atomic and coalesced: a
// writer thread writes the latest state at most every kWriteInterval, and the destructor writes
// what is still pending. A damaged or hostile file is logged in words and the registry starts
// empty; it never crashes.
//
// Threads: every operation may be called from any thread; the lock is held only for the
// in-memory change, never while the file is written or a listener runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "live/WallClock.h"
#include "platform/Mutex.h"

namespace vellumor::live {

enum class AppKind { Text, Pictures, Bars, Progress, Clock, Date };
const char* AppKindName(AppKind kind);  // "text", "pictures", "bars", "progress", "clock", "date"

constexpr size_t kMaxApps = 200;
constexpr size_t kMaxAppNameBytes = 32;
constexpr size_t kMaxAppTextCharacters = 1000;
constexpr size_t kMaxLabelCharacters = 40;
constexpr int64_t kMaxLifetimeSeconds = 366LL * 24 * 3600;
constexpr int kMaxEvery = 1000;

struct App {
  std::string name;  // 1..32 of a-z, 0-9, '_' and '-'
  AppKind kind = AppKind::Text;
  std::string text;                   // Text: UTF-8, fields allowed
  std::vector<std::string> pictures;  // Pictures: 1..12 stored media paths
  std::vector<double> values;         // Bars: 1..21 values
  double max = 0;                     // Bars: the scale's top; 0: the largest value
  double percent = 0;                 // Progress: 0..100
  std::string label;                  // Bars, Progress: scrolls in first; may be empty
  bool blink = false;                 // Clock: the colon blinks with the seconds
  int direction = 2;                  // RollDirection of a text (LEFT)
  int speed = 7;                      // speed step 1..8
  bool flash = false;
  int64_t lifetime = 0;   // seconds; 0: for ever
  int position = 0;       // 1..8, 0: after the last message
  int every = 1;          // plays on every every-th pass
  int64_t expiresAt = 0;  // epoch seconds, 0: never (set by the registry)
  uint64_t version = 0;   // changes with every set (set by the registry)
};

// A reserved name: the built-in apps.
bool IsBuiltIn(const std::string& name);
// Empty when `app` is well formed, otherwise what is wrong, in words.
std::string CheckApp(const App& app);

// The file's form, for the registry and its fuzz target: apps from the text, or false with
// `error` (the apps list then empty).
bool ParseAppsFile(const std::string& text, std::vector<App>& apps, std::string& error);
std::string AppsFileText(const std::vector<App>& apps);
// One app as the file and the replies show it.
nlohmann::json AppToJson(const App& app);

// Where the apps are kept: $XDG_STATE_HOME/vellumor/apps.json, else
// $HOME/.local/state/vellumor/apps.json; empty when neither is known.
std::string AppsStatePath();
// vellumor.conf, where the built-ins are turned on: the configuration folder's rule of the MQTT
// settings ($CONFIGURATION_DIRECTORY, $XDG_CONFIG_HOME/vellumor, $HOME/.config/vellumor).
std::string ConfigFilePath();

class AppRegistry {
 public:
  static constexpr std::chrono::milliseconds kWriteInterval{500};
  using Log = std::function<void(const std::string&)>;
  using Listener = std::function<void()>;

  // `path` empty: nothing is kept across a restart. `log` (may be empty) takes the file's
  // problems in words.
  AppRegistry(std::string path, WallClock& clock, Log log);
  ~AppRegistry();  // writes what is pending
  AppRegistry(const AppRegistry&) = delete;
  AppRegistry& operator=(const AppRegistry&) = delete;

  // Reads the file (once, before the apps are used); apps already expired are left out.
  void Load() EXCLUDES(lock_);
  // Sets (adds or replaces) an app; its expiry runs from now. Empty, or why it was refused.
  std::string Set(App app) EXCLUDES(lock_);
  bool Remove(const std::string& name) EXCLUDES(lock_);
  // The apps now, in the order they were first set; expired apps are dropped first.
  std::vector<App> List() EXCLUDES(lock_);
  bool Any() EXCLUDES(lock_);
  // The apps due after row `row` of pass `pass` when `lastRow` rows play (see the file's
  // header), in the order they were first set; expired apps are dropped first.
  std::vector<App> DueAfter(int row, int lastRow, uint64_t pass) EXCLUDES(lock_);
  // Told (on the thread of the change) after an app was set, removed or expired. Set it before
  // the registry is used.
  void SetListener(Listener listener) { listener_ = std::move(listener); }
  // Waits until the file holds the state now (tests, shutdown).
  void Flush() EXCLUDES(lock_);

 private:
  bool DropExpiredLocked() REQUIRES(lock_);  // true when one was dropped
  void ChangedLocked() REQUIRES(lock_);
  void Changed() EXCLUDES(lock_);
  void Writer() EXCLUDES(lock_);
  void Write(const std::string& text) EXCLUDES(writeLock_);

  const std::string path_;
  WallClock& clock_;
  Log log_;
  Listener listener_;

  Mutex lock_;
  std::condition_variable_any wake_;
  std::vector<App> apps_ GUARDED_BY(lock_);
  uint64_t nextVersion_ GUARDED_BY(lock_) = 1;
  uint64_t changes_ GUARDED_BY(lock_) = 0;  // in-memory changes so far
  uint64_t written_ GUARDED_BY(lock_) = 0;  // the change the file holds
  bool ending_ GUARDED_BY(lock_) = false;
  std::condition_variable_any writtenChanged_;
  Mutex writeLock_;  // one write of the file at a time
  std::thread writer_;
};

}  // namespace vellumor::live
