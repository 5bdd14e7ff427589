#include "net/MqttConfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/CodePage.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/UniqueFd.h"

namespace vellumor {
namespace {

constexpr const char* kSection = "mqtt";

std::string Lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Reads a yes/no key; "" keeps `fallback`. False when the value is neither.
bool ReadBool(const std::string& value, bool fallback, bool* out) {
  const std::string v = Lowered(value);
  if (v.empty()) {
    *out = fallback;
  } else if (v == "1" || v == "yes" || v == "true" || v == "on") {
    *out = true;
  } else if (v == "0" || v == "no" || v == "false" || v == "off") {
    *out = false;
  } else {
    return false;
  }
  return true;
}

// A whole decimal number in [low, high]; false for anything else.
bool ReadNumber(const std::string& value, int low, int high, int* out) {
  if (value.empty() || value.size() > 9) return false;
  int n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < low || n > high) return false;
  *out = n;
  return true;
}

// A number of seconds with at most three decimals ("1", "0.5", "2.25") as milliseconds in
// [lowMs, highMs]; false for anything else.
bool ReadMilliseconds(const std::string& value, int lowMs, int highMs, int* out) {
  const size_t point = value.find('.');
  const std::string whole = value.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : value.substr(point + 1);
  if (whole.empty() || whole.size() > 6 || fraction.size() > 3) return false;
  if (point != std::string::npos && fraction.empty()) return false;
  std::string digits = whole;
  digits += fraction;
  digits.append(3 - fraction.size(), '0');
  int ms = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    ms = ms * 10 + (c - '0');
  }
  if (ms < lowMs || ms > highMs) return false;
  *out = ms;
  return true;
}

std::string Resolve(const std::string& folder, const std::string& path) {
  if (path.empty() || path[0] == '/' || folder.empty()) return path;
  return folder + "/" + path;
}

bool IsPrintable(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool IsHexId(const std::string& id) {
  if (id.size() < 8 || id.size() > 64) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

}  // namespace

bool IsValidTopicPrefix(const std::string& prefix) {
  if (prefix.empty() || prefix.size() > 200) return false;
  if (prefix.front() == '/' || prefix.back() == '/') return false;
  if (prefix.find("//") != std::string::npos) return false;
  for (unsigned char c : prefix) {
    if (c == '+' || c == '#' || c < 0x20 || c == 0x7F) return false;
  }
  return IsValidUtf8(prefix);
}

MqttConfigResult ReadMqttConfig(const IniFile& ini, const std::string& deviceId,
                                const std::string& folder) {
  MqttConfigResult result;
  MqttConfig& c = result.config;
  auto& errors = result.errors;
  auto get = [&](const char* key) { return ini.Get(kSection, key); };

  c.deviceId = deviceId;
  c.host = get("host");
  if (!IsPrintable(c.host) || c.host.find(' ') != std::string::npos) {
    errors.push_back("host: \"" + c.host + "\" is not a host name or address.");
  }

  const std::string caFile = get("ca_file");
  if (!ReadBool(get("tls"), !caFile.empty(), &c.tls)) {
    errors.push_back("tls: \"" + get("tls") + "\" is neither yes nor no.");
  }
  c.caFile = Resolve(folder, caFile);
  c.certFile = Resolve(folder, get("cert_file"));
  c.keyFile = Resolve(folder, get("key_file"));
  if (c.certFile.empty() != c.keyFile.empty()) {
    errors.push_back("cert_file and key_file: a client certificate needs both.");
  }
  if (!c.certFile.empty() && !c.tls) {
    errors.push_back("cert_file: a client certificate needs tls=yes.");
  }

  c.port = c.tls ? 8883 : 1883;
  const std::string port = get("port");
  if (!port.empty() && !ReadNumber(port, 1, 65535, &c.port)) {
    errors.push_back("port: \"" + port + "\" is not a port number (1 to 65535).");
  }
  const std::string keepalive = get("keepalive");
  if (!keepalive.empty() && !ReadNumber(keepalive, 5, 3600, &c.keepalive)) {
    errors.push_back("keepalive: \"" + keepalive + "\" is not a number of seconds (5 to 3600).");
  }

  const std::string frameInterval = get("frame_interval");
  if (!frameInterval.empty() &&
      !ReadMilliseconds(frameInterval, 100, 3600 * 1000, &c.frameIntervalMs)) {
    errors.push_back("frame_interval: \"" + frameInterval +
                     "\" is not a number of seconds (0.1 to 3600).");
  }

  c.username = get("username");
  if (!IsPrintable(c.username) || !IsValidUtf8(c.username)) {
    errors.push_back("username: it holds control characters or is not UTF-8.");
  }
  c.passwordFile = Resolve(folder, get("password_file"));
  if (!c.passwordFile.empty() && c.username.empty()) {
    errors.push_back("password_file: a password needs a username.");
  }

  c.clientId = get("client_id");
  if (c.clientId.empty()) c.clientId = "vellumor-" + deviceId;
  if (c.clientId.size() > 64 || !IsPrintable(c.clientId) || !IsValidUtf8(c.clientId)) {
    errors.push_back("client_id: at most 64 printable characters.");
  }

  c.topicPrefix = get("topic_prefix");
  if (c.topicPrefix.empty()) c.topicPrefix = "vellumor/" + deviceId;
  if (!IsValidTopicPrefix(c.topicPrefix)) {
    errors.push_back("topic_prefix: \"" + c.topicPrefix +
                     "\" is not a topic prefix (no + or #, no empty level, no / at either end).");
  }

  if (!ReadBool(get("discovery"), true, &c.discovery)) {
    errors.push_back("discovery: \"" + get("discovery") + "\" is neither yes nor no.");
  }
  if (!ReadBool(get("allow_host_paths"), false, &c.allowHostPaths)) {
    errors.push_back("allow_host_paths: \"" + get("allow_host_paths") +
                     "\" is neither yes nor no.");
  }
  const std::string discoveryPrefix = get("discovery_prefix");
  if (!discoveryPrefix.empty()) c.discoveryPrefix = discoveryPrefix;
  if (!IsValidTopicPrefix(c.discoveryPrefix)) {
    errors.push_back("discovery_prefix: \"" + c.discoveryPrefix + "\" is not a topic prefix.");
  }

  c.name = get("name");
  if (c.name.empty()) c.name = "LED Message Board " + deviceId.substr(0, 6);
  if (!IsPrintable(c.name) || !IsValidUtf8(c.name)) {
    errors.push_back("name: it holds control characters or is not UTF-8.");
  }

  if (deviceId.empty()) errors.push_back("device id: none could be read or made.");
  result.enabled = !c.host.empty() && errors.empty();
  return result;
}

std::string MqttConfigFolder() { return SettingsFolder(); }

std::string MqttConfigFile(const std::string& folder) { return SettingsFile(folder); }

std::string LoadOrCreateDeviceId(const std::string& folder, std::string* error) {
  if (folder.empty()) {
    if (error) *error = "no configuration folder to keep the device id in";
    return "";
  }
  const std::string path = folder + "/device-id";
  std::string existing;
  if (ReadSecretFile(path, &existing, nullptr, nullptr) && IsHexId(existing)) return existing;

  // Only the last component is created: a missing parent means the folder is misnamed.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    if (error) *error = "cannot create " + folder + ": " + std::strerror(errno);
    return "";
  }
  std::random_device random;
  std::string id;
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) id += kDigits[random() & 15u];

  // Written beside and renamed into place, so that two programs starting at once agree on one id.
  const std::string temporary = path + ".tmp" + std::to_string(getpid());
  UniqueFd fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd.Valid()) {
    if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
    return "";
  }
  const std::string line = id + "\n";
  const bool written =
      write(fd.Get(), line.data(), line.size()) == static_cast<ssize_t>(line.size());
  fd.Reset();
  if (!written || link(temporary.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    // Someone else kept an id first (or a broken one is in the way): theirs wins when valid.
    if (ReadSecretFile(path, &existing, nullptr, nullptr) && IsHexId(existing)) {
      unlink(temporary.c_str());
      return existing;
    }
    if (written && rename(temporary.c_str(), path.c_str()) == 0) return id;
    unlink(temporary.c_str());
    if (error) *error = "cannot write " + path + ": " + std::strerror(saved);
    return "";
  }
  unlink(temporary.c_str());
  return id;
}

bool IsReadableRegularFile(const std::string& path, std::string* error) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat info {};
  const char* why = nullptr;
  if (!fd.Valid()) {
    why = std::strerror(errno);
  } else if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    why = "not a regular file";
  }
  if (why != nullptr && error != nullptr) *error = path + ": " + why;
  return why == nullptr;
}

}  // namespace vellumor
