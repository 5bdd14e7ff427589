#include "MqttCommand.h"

#include <sys/stat.h>

#include <algorithm>

#include "net/MqttConfig.h"
#include "platform/IniFile.h"

namespace vellumor {
namespace {

const char* const kKeys[] = {"host",
                             "port",
                             "tls",
                             "ca_file",
                             "cert_file",
                             "key_file",
                             "username",
                             "password_file",
                             "client_id",
                             "topic_prefix",
                             "discovery",
                             "discovery_prefix",
                             "name",
                             "keepalive",
                             "frame_interval",
                             "allow_host_paths"};

bool IsKey(const std::string& key) {
  return std::find(std::begin(kKeys), std::end(kKeys), key) != std::end(kKeys);
}

// Milliseconds as seconds the way the file takes them: "1", "0.5", "2.25".
std::string Seconds(int ms) {
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text;
}

void Usage(std::ostream& err) {
  err << "usage: vellumorctl mqtt [show]\n"
         "       vellumorctl mqtt set KEY=VALUE...\n"
         "       vellumorctl mqtt unset KEY...\n"
         "       vellumorctl mqtt remove\n"
         "keys:";
  for (const char* key : kKeys) err << ' ' << key;
  err << "\n";
}

void Help(std::ostream& out, const std::string& folder) {
  Usage(out);
  out << "\nShows or changes the [mqtt] section of "
      << (folder.empty() ? std::string("vellumor.conf") : MqttConfigFile(folder))
      << "\n(see vellumor.conf(5)). The whole configuration is checked before anything is\n"
         "saved, and a running Vellumor follows the file by itself. `remove` turns MQTT off.\n"
         "A password is never given here: write it to a file (chmod 600) and set\n"
         "password_file=FILE.\n";
}

int Show(const IniFile& ini, const std::string& folder, std::ostream& out) {
  const std::string file = MqttConfigFile(folder);
  std::string deviceId;
  // Shown, never made: only a program that connects needs one.
  std::string error;
  ReadSecretFile(folder + "/device-id", &deviceId, &error, nullptr);
  const MqttConfigResult read =
      ReadMqttConfig(ini, deviceId.empty() ? "<device id>" : deviceId, folder);
  out << "file: " << file << "\n";
  out << "device_id: " << (deviceId.empty() ? "(made when MQTT first starts)" : deviceId) << "\n";
  if (ini.Get("mqtt", "host").empty()) {
    out << "mqtt: off (no host)\n";
    return 0;
  }
  const MqttConfig& c = read.config;
  out << "mqtt: " << (read.errors.empty() ? "on" : "off (errors below)") << "\n";
  out << "host: " << c.host << "\nport: " << c.port << "\ntls: " << (c.tls ? "yes" : "no") << "\n";
  if (!c.caFile.empty()) out << "ca_file: " << c.caFile << "\n";
  if (!c.certFile.empty())
    out << "cert_file: " << c.certFile << "\nkey_file: " << c.keyFile << "\n";
  if (!c.username.empty()) out << "username: " << c.username << "\n";
  if (!c.passwordFile.empty()) {
    out << "password_file: " << c.passwordFile;
    std::string secret, warning;
    if (!ReadSecretFile(c.passwordFile, &secret, &error, &warning)) {
      out << " (cannot be used: " << error << ")";
    } else if (!warning.empty()) {
      out << " (other users can read it: chmod 600 it)";
    }
    out << "\n";
  }
  out << "client_id: " << c.clientId << "\ntopic_prefix: " << c.topicPrefix
      << "\ndiscovery: " << (c.discovery ? "yes" : "no")
      << "\ndiscovery_prefix: " << c.discoveryPrefix << "\nname: " << c.name
      << "\nkeepalive: " << c.keepalive << "\nframe_interval: " << Seconds(c.frameIntervalMs)
      << "\nallow_host_paths: " << (c.allowHostPaths ? "yes" : "no") << "\n";
  for (const std::string& line : read.errors) out << "error: " << line << "\n";
  return 0;
}

}  // namespace

int RunMqttCommand(const std::vector<std::string>& words, std::ostream& out, std::ostream& err,
                   const std::string& folderIn) {
  const std::string folder = folderIn.empty() ? MqttConfigFolder() : folderIn;
  for (const std::string& word : words) {
    if (word == "--help" || word == "-h") {
      Help(out, folder);
      return 0;
    }
  }
  if (folder.empty()) {
    err << "vellumorctl mqtt: no configuration folder (set HOME or XDG_CONFIG_HOME)\n";
    return 2;
  }
  const std::string file = MqttConfigFile(folder);
  IniFile ini;
  ini.Load(file);
  const std::string verb = words.empty() ? "show" : words[0];
  if (verb == "show" && words.size() <= 1) return Show(ini, folder, out);

  if (verb == "set" && words.size() >= 2) {
    for (size_t i = 1; i < words.size(); ++i) {
      const size_t equals = words[i].find('=');
      const std::string key = words[i].substr(0, equals);
      if (key == "password") {
        err << "vellumorctl mqtt: a password is never given on the command line; write it to a "
               "file (chmod 600) and set password_file=FILE\n";
        return 2;
      }
      if (equals == std::string::npos || !IsKey(key)) {
        err << "vellumorctl mqtt: \"" << words[i] << "\" is not KEY=VALUE with a known key\n";
        Usage(err);
        return 2;
      }
      const std::string value = words[i].substr(equals + 1);
      if (value.size() > IniFile::kMaxValueLength ||
          value.find_first_of("\r\n") != std::string::npos) {
        err << "vellumorctl mqtt: the value of " << key << " is longer than "
            << IniFile::kMaxValueLength << " bytes or has a line break\n";
        return 2;
      }
      ini.Set("mqtt", key, value);
    }
  } else if (verb == "unset" && words.size() >= 2) {
    for (size_t i = 1; i < words.size(); ++i) {
      if (!IsKey(words[i])) {
        err << "vellumorctl mqtt: no key is named \"" << words[i] << "\"\n";
        return 2;
      }
      ini.Set("mqtt", words[i], "");
    }
  } else if (verb == "remove" && words.size() == 1) {
    ini.Set("mqtt", "host", "");
  } else {
    Usage(err);
    return 2;
  }

  // The whole configuration must still read; nothing is saved otherwise.
  const MqttConfigResult read = ReadMqttConfig(ini, "0000000000000000", folder);
  if (!read.errors.empty()) {
    for (const std::string& line : read.errors) err << "vellumorctl mqtt: " << line << "\n";
    err << "vellumorctl mqtt: nothing was changed\n";
    return 2;
  }
  // A fresh account (or the system service's state folder) may have no .config yet.
  for (size_t slash = folder.find('/', 1); slash != std::string::npos;
       slash = folder.find('/', slash + 1)) {
    mkdir(folder.substr(0, slash).c_str(), 0700);
  }
  mkdir(folder.c_str(), 0700);
  if (!ini.Save(file)) {
    err << "vellumorctl mqtt: cannot save " << file << "\n";
    return 1;
  }
  if (verb == "remove") {
    out << "MQTT is off; a running Vellumor removes this board from the broker and Home "
           "Assistant.\n";
  }
  return 0;
}

}  // namespace vellumor
