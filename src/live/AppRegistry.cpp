#include "live/AppRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "live/Charts.h"
#include "live/LiveFiles.h"
#include "platform/JsonNesting.h"

namespace vellumor::live {

using nlohmann::json;

namespace {

constexpr size_t kMaxFileBytes = 8 * 1024 * 1024;
constexpr int kFileVersion = 1;
const char* const kKinds[] = {"text", "pictures", "bars", "progress", "clock", "date"};

size_t Characters(const std::string& utf8) {
  return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

bool HasControls(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

json AppJson(const App& a) {
  json j = {{"name", a.name},         {"kind", AppKindName(a.kind)},
            {"lifetime", a.lifetime}, {"position", a.position},
            {"every", a.every},       {"expires_at", a.expiresAt}};
  switch (a.kind) {
    case AppKind::Text:
      j["text"] = a.text;
      break;
    case AppKind::Pictures:
      j["pictures"] = a.pictures;
      break;
    case AppKind::Bars:
      j["values"] = a.values;
      j["max"] = a.max;
      j["label"] = a.label;
      break;
    case AppKind::Progress:
      j["percent"] = a.percent;
      j["label"] = a.label;
      break;
    case AppKind::Clock:
      j["blink"] = a.blink;
      break;
    case AppKind::Date:
      break;
  }
  if (a.kind == AppKind::Text || a.kind == AppKind::Pictures || a.kind == AppKind::Date) {
    j["direction"] = a.direction;
    j["speed"] = a.speed;
    j["flash"] = a.flash;
  }
  return j;
}

// Reads one app of the file; throws a message when a field has the wrong type.
App AppFromJson(const json& j) {
  if (!j.is_object()) throw std::string("an app is not an object");
  App a;
  auto text = [&j](const char* name, std::string& out) {
    const auto it = j.find(name);
    if (it == j.end()) return;
    if (!it->is_string()) throw "\"" + std::string(name) + "\" is not a text";
    out = it->get<std::string>();
  };
  auto integer = [&j](const char* name, auto& out) {
    const auto it = j.find(name);
    if (it == j.end()) return;
    if (!it->is_number_integer()) throw "\"" + std::string(name) + "\" is not a whole number";
    const int64_t v = it->get<int64_t>();
    using T = std::decay_t<decltype(out)>;
    if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        v > static_cast<int64_t>(std::numeric_limits<T>::max()))
      throw "\"" + std::string(name) + "\" is out of range";
    out = static_cast<T>(v);
  };
  auto number = [&j](const char* name, double& out) {
    const auto it = j.find(name);
    if (it == j.end()) return;
    if (!it->is_number()) throw "\"" + std::string(name) + "\" is not a number";
    out = it->get<double>();
  };
  auto boolean = [&j](const char* name, bool& out) {
    const auto it = j.find(name);
    if (it == j.end()) return;
    if (!it->is_boolean()) throw "\"" + std::string(name) + "\" is not true or false";
    out = it->get<bool>();
  };
  text("name", a.name);
  std::string kind = "text";
  text("kind", kind);
  const auto k = std::find(std::begin(kKinds), std::end(kKinds), kind);
  if (k == std::end(kKinds)) throw "\"" + kind + "\" is not a kind of app";
  a.kind = static_cast<AppKind>(k - std::begin(kKinds));
  text("text", a.text);
  text("label", a.label);
  if (const auto it = j.find("pictures"); it != j.end()) {
    if (!it->is_array()) throw std::string("\"pictures\" is not a list");
    for (const json& p : *it) {
      if (!p.is_string()) throw std::string("a picture is not a path");
      a.pictures.push_back(p.get<std::string>());
    }
  }
  if (const auto it = j.find("values"); it != j.end()) {
    if (!it->is_array()) throw std::string("\"values\" is not a list");
    for (const json& v : *it) {
      if (!v.is_number()) throw std::string("a value is not a number");
      a.values.push_back(v.get<double>());
    }
  }
  number("max", a.max);
  number("percent", a.percent);
  boolean("blink", a.blink);
  boolean("flash", a.flash);
  integer("direction", a.direction);
  integer("speed", a.speed);
  integer("lifetime", a.lifetime);
  integer("position", a.position);
  integer("every", a.every);
  integer("expires_at", a.expiresAt);
  return a;
}

}  // namespace

nlohmann::json AppToJson(const App& app) { return AppJson(app); }

std::string AppsStatePath() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
    return std::string(state) + "/vellumor/apps.json";
  if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    return std::string(home) + "/.local/state/vellumor/apps.json";
  return {};
}

std::string ConfigFilePath() {
  if (const char* dirs = std::getenv("CONFIGURATION_DIRECTORY"); dirs && *dirs) {
    const std::string first = std::string(dirs).substr(0, std::string(dirs).find(':'));
    if (!first.empty()) return first + "/vellumor.conf";
  }
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
    return std::string(config) + "/vellumor/vellumor.conf";
  if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    return std::string(home) + "/.config/vellumor/vellumor.conf";
  return {};
}

const char* AppKindName(AppKind kind) {
  const auto i = static_cast<size_t>(kind);
  return i < std::size(kKinds) ? kKinds[i] : "text";
}

bool IsBuiltIn(const std::string& name) { return name == "clock" || name == "date"; }

std::string CheckApp(const App& a) {
  if (a.name.empty() || a.name.size() > kMaxAppNameBytes ||
      !std::all_of(a.name.begin(), a.name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
      }))
    return "an app's name must be 1 to 32 of a-z, 0-9, '_' and '-'";
  if ((a.name == "clock") != (a.kind == AppKind::Clock) ||
      (a.name == "date") != (a.kind == AppKind::Date))
    return "\"clock\" and \"date\" are the built-in apps' names, and only theirs";
  if (a.direction < 0 || a.direction > 4)
    return "the effect must be up, down, left, right or stable";
  if (a.speed < 1 || a.speed > 8) return "\"speed\" must be from 1 to 8";
  if (a.lifetime < 0 || a.lifetime > kMaxLifetimeSeconds)
    return "\"lifetime\" must be from 0 to " + std::to_string(kMaxLifetimeSeconds) + " seconds";
  if (a.position < 0 || a.position > 8) return "\"position\" must be from 1 to 8";
  if (a.every < 1 || a.every > kMaxEvery) return "\"every\" must be from 1 to 1000";
  if (a.expiresAt < 0) return "the expiry is not a time";
  switch (a.kind) {
    case AppKind::Text:
      if (a.text.empty()) return "a text app needs a text";
      if (Characters(a.text) > kMaxAppTextCharacters)
        return "the text is longer than " + std::to_string(kMaxAppTextCharacters) + " characters";
      if (HasControls(a.text)) return "the text holds control characters";
      break;
    case AppKind::Pictures:
      if (a.pictures.empty() || a.pictures.size() > 12)
        return "a pictures app needs 1 to 12 pictures";
      for (const std::string& p : a.pictures)
        if (p.empty() || p.size() > 259 || HasControls(p)) return "a picture's path is not usable";
      break;
    case AppKind::Bars:
      if (a.values.empty() || a.values.size() > kMaxBars) return "bars need 1 to 21 values";
      for (double v : a.values)
        if (!std::isfinite(v)) return "every value of the bars must be a number";
      if (!std::isfinite(a.max) || a.max < 0) return "\"max\" must be a number, 0 or more";
      break;
    case AppKind::Progress:
      if (!(a.percent >= 0 && a.percent <= 100)) return "\"percent\" must be from 0 to 100";
      break;
    case AppKind::Clock:
    case AppKind::Date:
      break;
  }
  if (Characters(a.label) > kMaxLabelCharacters)
    return "the label is longer than " + std::to_string(kMaxLabelCharacters) + " characters";
  if (HasControls(a.label)) return "the label holds control characters";
  return {};
}

bool ParseAppsFile(const std::string& text, std::vector<App>& apps, std::string& error) {
  apps.clear();
  if (!JsonNestingWithin(text)) {
    error = "it nests too deeply to be an apps file";
    return false;
  }
  const json root = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded() || !root.is_object()) {
    error = "it is not a JSON object";
    return false;
  }
  const auto version = root.find("version");
  if (version == root.end() || !version->is_number_integer() ||
      version->get<int64_t>() != kFileVersion) {
    error = "it is not version 1 of the apps file";
    return false;
  }
  const auto list = root.find("apps");
  if (list == root.end() || !list->is_array()) {
    error = "it has no list of apps";
    return false;
  }
  if (list->size() > kMaxApps) {
    error = "it holds more than " + std::to_string(kMaxApps) + " apps";
    return false;
  }
  for (const json& item : *list) {
    App app;
    try {
      app = AppFromJson(item);
    } catch (const std::string& why) {
      error = "app " + std::to_string(apps.size() + 1) + ": " + why;
      apps.clear();
      return false;
    }
    const std::string why = CheckApp(app);
    if (!why.empty()) {
      error = "app " + std::to_string(apps.size() + 1) + ": " + why;
      apps.clear();
      return false;
    }
    if (std::any_of(apps.begin(), apps.end(),
                    [&app](const App& o) { return o.name == app.name; })) {
      error = "the app \"" + app.name + "\" is given twice";
      apps.clear();
      return false;
    }
    apps.push_back(std::move(app));
  }
  return true;
}

std::string AppsFileText(const std::vector<App>& apps) {
  json list = json::array();
  for (const App& a : apps) list.push_back(AppJson(a));
  return json{{"version", kFileVersion}, {"apps", list}}.dump(1, ' ', false,
                                                              json::error_handler_t::replace) +
         "\n";
}

AppRegistry::AppRegistry(std::string path, WallClock& clock, Log log)
    : path_(std::move(path)), clock_(clock), log_(std::move(log)) {
  if (!path_.empty()) writer_ = std::thread(&AppRegistry::Writer, this);
}

AppRegistry::~AppRegistry() {
  {
    MutexLock lock(lock_);
    ending_ = true;
  }
  wake_.notify_all();
  if (writer_.joinable()) writer_.join();
}

void AppRegistry::Load() {
  if (path_.empty()) return;
  std::string text;
  std::vector<App> apps;
  std::string error;
  switch (ReadSmallFile(path_, kMaxFileBytes, text)) {
    case ReadResult::Missing:
      return;
    case ReadResult::TooLarge:
      error = "it is too large";
      break;
    case ReadResult::Failed:
      error = "it cannot be read";
      break;
    case ReadResult::Ok:
      ParseAppsFile(text, apps, error);
      break;
  }
  if (!error.empty()) {
    if (log_)
      log_("The apps file " + path_ + " is damaged (" + error + "); starting with no apps.");
    apps.clear();
  }
  bool dropped;
  {
    MutexLock lock(lock_);
    apps_ = std::move(apps);
    for (App& a : apps_) a.version = nextVersion_++;
    dropped = DropExpiredLocked();
    if (!error.empty()) ChangedLocked();  // the damaged file is replaced once something changes
  }
  if (dropped) Changed();
}

std::string AppRegistry::Set(App app) {
  std::string why = CheckApp(app);
  if (!why.empty()) return why;
  {
    MutexLock lock(lock_);
    app.expiresAt = app.lifetime > 0 ? clock_.EpochSeconds() + app.lifetime : 0;
    app.version = nextVersion_++;
    const auto it = std::find_if(apps_.begin(), apps_.end(),
                                 [&app](const App& a) { return a.name == app.name; });
    if (it != apps_.end()) {
      *it = std::move(app);
    } else {
      if (apps_.size() >= kMaxApps) {
        DropExpiredLocked();
        if (apps_.size() >= kMaxApps)
          return "there are already " + std::to_string(kMaxApps) + " apps; remove one first";
      }
      apps_.push_back(std::move(app));
    }
    ChangedLocked();
  }
  Changed();
  return {};
}

bool AppRegistry::Remove(const std::string& name) {
  {
    MutexLock lock(lock_);
    const auto it =
        std::find_if(apps_.begin(), apps_.end(), [&name](const App& a) { return a.name == name; });
    if (it == apps_.end()) return false;
    apps_.erase(it);
    ChangedLocked();
  }
  Changed();
  return true;
}

std::vector<App> AppRegistry::List() {
  std::vector<App> out;
  bool dropped;
  {
    MutexLock lock(lock_);
    dropped = DropExpiredLocked();
    out = apps_;
  }
  if (dropped) Changed();
  return out;
}

bool AppRegistry::Any() {
  MutexLock lock(lock_);
  return !apps_.empty();
}

std::vector<App> AppRegistry::DueAfter(int row, int lastRow, uint64_t pass) {
  std::vector<App> out;
  bool dropped;
  {
    MutexLock lock(lock_);
    dropped = DropExpiredLocked();
    for (const App& a : apps_) {
      const int after = a.position == 0 ? lastRow : std::min(a.position, lastRow);
      if (after == row && pass % static_cast<uint64_t>(a.every) == 0) out.push_back(a);
    }
  }
  if (dropped) Changed();
  return out;
}

bool AppRegistry::DropExpiredLocked() {
  const int64_t now = clock_.EpochSeconds();
  const auto end = std::remove_if(apps_.begin(), apps_.end(), [now](const App& a) {
    return a.expiresAt != 0 && a.expiresAt <= now;
  });
  if (end == apps_.end()) return false;
  apps_.erase(end, apps_.end());
  ChangedLocked();
  return true;
}

void AppRegistry::ChangedLocked() {
  ++changes_;
  wake_.notify_all();
}

void AppRegistry::Changed() {
  if (listener_) listener_();
}

void AppRegistry::Flush() {
  MutexLock lock(lock_);
  if (path_.empty()) return;
  const uint64_t target = changes_;
  wake_.notify_all();
  writtenChanged_.wait(lock, [&]() REQUIRES(lock_) { return written_ >= target || ending_; });
}

void AppRegistry::Writer() {
  auto last = std::chrono::steady_clock::now() - kWriteInterval;
  MutexLock lock(lock_);
  for (;;) {
    wake_.wait(lock, [&]() REQUIRES(lock_) { return changes_ != written_ || ending_; });
    if (changes_ == written_ && ending_) return;
    // Coalesce: a burst of sets becomes one write, at most one every kWriteInterval.
    const auto due = last + kWriteInterval;
    if (!ending_ && std::chrono::steady_clock::now() < due) {
      wake_.wait_until(lock, due, [&]() REQUIRES(lock_) { return ending_; });
    }
    const uint64_t change = changes_;
    const std::string text = AppsFileText(apps_);
    lock.unlock();
    Write(text);
    last = std::chrono::steady_clock::now();
    lock.lock();
    written_ = change;
    writtenChanged_.notify_all();
  }
}

void AppRegistry::Write(const std::string& text) {
  MutexLock lock(writeLock_);
  std::string error;
  if (!WriteFileAtomically(path_, text, error) && log_)
    log_("The apps cannot be kept across a restart: " + error);
}

}  // namespace vellumor::live
