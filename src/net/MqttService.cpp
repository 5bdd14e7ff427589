#include "net/MqttService.h"

#include <cstdio>

#include "store/IniFile.h"

namespace vellumor {

std::unique_ptr<MqttBridge> StartMqttFromConfiguration(CommandPort& port,
                                                       const std::string& version,
                                                       MqttBridge::LogFunction log,
                                                       const std::string& folder) {
  auto say = [&](const std::string& line) {
    if (log) {
      log(line);
    } else {
      std::fprintf(stderr, "Vellumor: %s\n", line.c_str());
    }
  };
  const std::string where = folder.empty() ? MqttConfigFolder() : folder;
  if (where.empty()) return nullptr;
  IniFile ini;
  if (!ini.Load(MqttConfigFile(where))) return nullptr;
  if (ini.Get("mqtt", "host").empty()) return nullptr;

  std::string error;
  const std::string deviceId = LoadOrCreateDeviceId(where, &error);
  if (deviceId.empty()) {
    say("MQTT is off: " + error + ".");
    return nullptr;
  }
  MqttConfigResult read = ReadMqttConfig(ini, deviceId, where);
  if (!read.enabled) {
    for (const std::string& line : read.errors) {
      say("MQTT is off: " + MqttConfigFile(where) + ": " + line);
    }
    return nullptr;
  }

  MqttBridge::Options options;
  options.config = read.config;
  options.version = version;
  options.log = log;
  if (!read.config.passwordFile.empty()) {
    std::string warning;
    if (!ReadSecretFile(read.config.passwordFile, &options.password, &error, &warning)) {
      say("MQTT is off: the password file cannot be used: " + error + ".");
      return nullptr;
    }
    if (!warning.empty()) say("MQTT: " + warning);
  }
  auto bridge = std::make_unique<MqttBridge>(port, std::move(options));
  if (!bridge->Start(&error)) {
    say("MQTT is off: " + error + ".");
    return nullptr;
  }
  return bridge;
}

}  // namespace vellumor
