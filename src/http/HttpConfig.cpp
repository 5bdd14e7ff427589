#include "http/HttpConfig.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/RegularFile.h"
#include "platform/SecretFile.h"
#include "platform/UniqueFd.h"

namespace vellumor {
namespace {

bool ParseYesNo(const std::string& text, bool& value) {
  std::string lowered;
  for (char c : text) lowered += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (lowered == "yes" || lowered == "true" || lowered == "on" || lowered == "1") {
    value = true;
    return true;
  }
  if (lowered == "no" || lowered == "false" || lowered == "off" || lowered == "0") {
    value = false;
    return true;
  }
  return false;
}

bool ParseNumber(std::string_view text, long low, long high, long& value) {
  if (text.empty() || text.size() > 9) return false;
  long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < low || n > high) return false;
  value = n;
  return true;
}

std::string Resolve(const std::string& folder, const std::string& name) {
  if (name.empty() || name[0] == '/') return name;
  return folder + "/" + name;
}

bool IsToken(const std::string& text) {
  if (text.size() < 32 || text.size() > 128) return false;
  for (char c : text) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return false;
  }
  return true;
}

}  // namespace

bool ParseListenAddress(std::string_view text, std::string& host, int& port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view name = text.substr(0, colon);
  long number = 0;
  if (!ParseNumber(text.substr(colon + 1), 0, 65535, number)) return false;
  if (name.front() == '[') {
    if (name.size() < 3 || name.back() != ']') return false;
    name = name.substr(1, name.size() - 2);
    for (char c : name) {
      const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      if (!hex && c != ':' && c != '.') return false;
    }
  } else {
    for (char c : name) {
      const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      c == '.' || c == '-';
      if (!ok) return false;
    }
  }
  if (name.size() > 253) return false;
  host = std::string(name);
  port = static_cast<int>(number);
  return true;
}

HttpConfigResult ReadHttpConfig(const IniFile& ini, bool enabledByDefault,
                                const std::string& folder) {
  HttpConfigResult result;
  HttpConfig& config = result.config;
  config.enabled = enabledByDefault;
  const std::string enabled = ini.Get("http", "enabled");
  if (!enabled.empty() && !ParseYesNo(enabled, config.enabled)) {
    result.errors.push_back("[http] enabled must be yes or no, not \"" + enabled + "\"");
  }
  const std::string listen = ini.Get("http", "listen");
  if (!listen.empty() && !ParseListenAddress(listen, config.host, config.port)) {
    result.errors.push_back("[http] listen must be HOST:PORT (such as 127.0.0.1:7290), not \"" +
                            listen + "\"");
  }
  config.tlsCertFile = Resolve(folder, ini.Get("http", "tls_cert_file"));
  config.tlsKeyFile = Resolve(folder, ini.Get("http", "tls_key_file"));
  if (config.tlsCertFile.empty() != config.tlsKeyFile.empty()) {
    result.errors.push_back("[http] tls_cert_file and tls_key_file go together: name both");
  }
  const std::string rate = ini.Get("http", "requests_per_second");
  long number = 0;
  if (!rate.empty()) {
    if (ParseNumber(rate, 1, 100000, number)) {
      config.requestsPerSecond = static_cast<int>(number);
    } else {
      result.errors.push_back("[http] requests_per_second must be 1 to 100000, not \"" + rate +
                              "\"");
    }
  }
  return result;
}

HttpConfigResult ReadHttpConfigFile(const std::string& folder, bool enabledByDefault) {
  IniFile ini;
  if (!folder.empty()) ini.Load(SettingsFile(folder));
  return ReadHttpConfig(ini, enabledByDefault, folder);
}

std::string HttpTokenFile(const std::string& folder) { return folder + "/http-token"; }

std::string RandomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  size_t got = 0;
  while (got < bytes) {
    const ssize_t n = getrandom(&raw[got], bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "";
    got += static_cast<size_t>(n);
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : raw) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

std::string LoadOrCreateHttpToken(const std::string& folder, bool create, std::string* error) {
  if (folder.empty()) {
    if (error) *error = "no configuration folder to keep the HTTP token in";
    return "";
  }
  const std::string path = HttpTokenFile(folder);
  std::string existing;
  std::string why;
  if (ReadSecretFile(path, &existing, &why, nullptr)) {
    if (IsToken(existing)) return existing;
    why = path + ": not a token (32 to 128 letters and digits)";
  }
  if (!create) {
    if (error) *error = why;
    return "";
  }
  // A new account may have no ~/.config yet: the missing folders are made, private, as the
  // base directory rules ask.
  if (!MakeFolders(folder, 0700)) {
    if (error) *error = "cannot create " + folder + ": " + std::strerror(errno);
    return "";
  }
  std::string token = RandomHex(32);
  if (token.empty()) {
    if (error) *error = "the system gave no random bytes for the HTTP token";
    return "";
  }
  // Written beside and linked into place: two programs starting at once agree on one token,
  // and nobody ever reads a half-written one.
  const std::string temporary = path + ".tmp" + std::to_string(getpid());
  UniqueFd fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.Valid()) {
    if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
    return "";
  }
  const std::string line = token + "\n";
  const bool written =
      write(fd.Get(), line.data(), line.size()) == static_cast<ssize_t>(line.size());
  fd.Reset();
  if (written && link(temporary.c_str(), path.c_str()) == 0) {
    unlink(temporary.c_str());
    return token;
  }
  const int saved = errno;
  if (ReadSecretFile(path, &existing, nullptr, nullptr) && IsToken(existing)) {
    unlink(temporary.c_str());
    return existing;
  }
  // A broken file is in the way: the new token replaces it.
  if (written && rename(temporary.c_str(), path.c_str()) == 0) return token;
  unlink(temporary.c_str());
  if (error) *error = "cannot write " + path + ": " + std::strerror(saved);
  return "";
}

bool SecretEquals(std::string_view given, std::string_view secret) {
  // Every byte of the secret is looked at whatever the given text is.
  unsigned char differ = given.size() == secret.size() ? 0 : 1;
  for (size_t i = 0; i < secret.size(); ++i) {
    const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    differ |= static_cast<unsigned char>(g ^ static_cast<unsigned char>(secret[i]));
  }
  return differ == 0;
}

std::string HttpLoginUrl(const HttpConfig& config, const std::string& token) {
  std::string host = config.host;
  if (host == "0.0.0.0" || host == "::" || host.empty()) {
    char name[256] = {};
    host = gethostname(name, sizeof name - 1) == 0 && name[0] != '\0' ? name : "localhost";
  }
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return std::string(config.Tls() ? "https" : "http") + "://" + host + ":" +
         std::to_string(config.port) + "/login?token=" + token;
}

std::string HttpServingLine(const HttpConfig& config, int port) {
  HttpConfig shown = config;
  shown.port = port;
  std::string address = HttpLoginUrl(shown, "");
  address.resize(address.find("/login"));
  return "HTTP: serving " + address + "/ (`vellumorctl http url` prints the address to log in)";
}

}  // namespace vellumor
