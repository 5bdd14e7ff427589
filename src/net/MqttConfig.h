// MqttConfig: where the MQTT bridge's settings live, how they are read, and the device's id.
//
// The bridge is off unless the configuration names a broker: the [mqtt] section of
// vellumor.conf (an INI file read with IniFile) in the configuration folder, which is the first
// folder of $CONFIGURATION_DIRECTORY when a service manager gives one, else
// $XDG_CONFIG_HOME/vellumor, else $HOME/.config/vellumor. Keys (all optional but host):
//
//   host=broker.local         the broker; empty or missing: the bridge is off
//   port=1883                 1..65535; 8883 by default with TLS
//   tls=yes                   implied by ca_file
//   ca_file=ca.pem            CA certificate(s) the broker's certificate must chain to
//   cert_file=client.pem      client certificate, with key_file
//   key_file=client.key
//   username=board            user name for the broker
//   password_file=mqtt.pass   the password: the file's first line; never logged or shown
//   client_id=...             default vellumor-<device id>
//   topic_prefix=...          default vellumor/<device id>
//   discovery=yes             publish Home Assistant discovery topics
//   discovery_prefix=homeassistant
//   name=...                  the device's name in Home Assistant
//   keepalive=30              seconds, 5..3600
//   frame_interval=1          seconds (0.1..3600, decimals allowed) between two pictures of the
//                             frame at most; a picture goes out only when the frame changed
//   allow_host_paths=no       yes: commands may name files of this computer (absolute paths);
//                             otherwise their pictures and sounds come as bytes
//
// Relative file names are taken relative to the configuration folder. Readers never throw: a
// configuration with errors is refused as a whole, each error a sentence naming the key.
#pragma once

#include <string>
#include <vector>

#include "platform/SecretFile.h"

namespace vellumor {

class IniFile;

struct MqttConfig {
  std::string host;  // empty: the bridge is off
  int port = 1883;
  bool tls = false;
  std::string caFile;
  std::string certFile;
  std::string keyFile;
  std::string username;
  std::string passwordFile;
  std::string clientId;
  std::string topicPrefix;
  bool discovery = true;
  std::string discoveryPrefix = "homeassistant";
  std::string name;
  int keepalive = 30;
  int frameIntervalMs = 1000;
  bool allowHostPaths = false;
  std::string deviceId;
};

struct MqttConfigResult {
  bool enabled = false;             // a broker is named and there are no errors
  MqttConfig config;                // defaults filled in from the device id
  std::vector<std::string> errors;  // one sentence each; non-empty means the bridge stays off
};

// Reads the [mqtt] section of `ini`. `deviceId` fills the defaults of client id, topic prefix
// and name; `folder` is the configuration folder that relative file names are resolved against.
MqttConfigResult ReadMqttConfig(const IniFile& ini, const std::string& deviceId,
                                const std::string& folder);

// The configuration folder (see above), without creating it; "" when no variable names one.
std::string MqttConfigFolder();

// The configuration file in `folder`: folder + "/vellumor.conf".
std::string MqttConfigFile(const std::string& folder);

// The device id kept in `folder`/device-id: read when it holds one (8 to 64 lower-case letters
// and digits), else a new random one of 16 hexadecimal digits is written there (the folder
// created, mode 0700). Returns "" and sets `error` when neither works.
std::string LoadOrCreateDeviceId(const std::string& folder, std::string* error);

// True when `path` names a regular file this program may read. It is opened without waiting
// (a pipe in its place would hold whoever opens it until a writer came): the TLS library opens
// the CA, certificate and key files itself, by name, only after this check. False with `error`
// ("PATH: why") otherwise.
bool IsReadableRegularFile(const std::string& path, std::string* error);

// A topic prefix a client may publish under: 1..200 bytes of UTF-8 without "+", "#", NUL,
// a leading or trailing "/" or an empty level.
bool IsValidTopicPrefix(const std::string& prefix);

}  // namespace vellumor
