// HttpConfig: the [http] section of vellumor.conf, the access token and the login address.
//
// Keys (all optional):
//
//   enabled=yes              whether the program serves HTTP; the default is the caller's (yes
//                            for the headless program, no for the window program)
//   listen=127.0.0.1:7290    HOST:PORT ([ADDRESS]:PORT for IPv6); 0.0.0.0 serves every network
//   tls_cert_file=cert.pem   with tls_key_file: HTTPS instead of HTTP
//   tls_key_file=key.pem
//   requests_per_second=50   what one client address may ask for, on average (1..100000); it
//                            may ask four times as much in a burst
//
// Relative file names are taken relative to the configuration folder (the one SettingsFolder
// names). The token every request must carry is kept in that folder's file http-token (mode
// 0600), made at the first start. Readers never throw: a configuration with errors is refused as
// a whole, each error a sentence naming the key.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vellumor {

class IniFile;

struct HttpConfig {
  bool enabled = false;
  std::string host = "127.0.0.1";
  int port = 7290;
  std::string tlsCertFile;
  std::string tlsKeyFile;
  int requestsPerSecond = 50;
  bool Tls() const { return !tlsCertFile.empty(); }
};

struct HttpConfigResult {
  HttpConfig config;
  std::vector<std::string> errors;  // non-empty: the server stays off
};

HttpConfigResult ReadHttpConfig(const IniFile& ini, bool enabledByDefault,
                                const std::string& folder);
// Reads vellumor.conf in `folder` (no file: the defaults).
HttpConfigResult ReadHttpConfigFile(const std::string& folder, bool enabledByDefault);

// "HOST:PORT" or "[ADDRESS]:PORT"; the port 0..65535 (0: any free port, for tests).
bool ParseListenAddress(std::string_view text, std::string& host, int& port);

// The token file in `folder`, read when it holds a token (32 to 128 letters and digits), else
// a new random one of 64 hexadecimal digits written there (the folder created, 0700; the file
// 0600). `create` false only reads. Returns "" and sets `error` when neither works.
std::string LoadOrCreateHttpToken(const std::string& folder, bool create, std::string* error);
std::string HttpTokenFile(const std::string& folder);

// Whether `given` equals `secret`, in a time that does not depend on where they differ.
bool SecretEquals(std::string_view given, std::string_view secret);

// A random string of `bytes` random bytes in hexadecimal (the system's random source).
std::string RandomHex(size_t bytes);

// The address a person opens: http(s)://HOST:PORT/login?token=TOKEN. A wildcard listen address
// (0.0.0.0, ::) is given as this computer's name.
std::string HttpLoginUrl(const HttpConfig& config, const std::string& token);

// The log line said once the server listens on `port`.
std::string HttpServingLine(const HttpConfig& config, int port);

}  // namespace vellumor
