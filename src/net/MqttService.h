// MqttService: the one call a shell makes to run the MQTT bridge when it is configured.
//
// Reads vellumor.conf from the configuration folder (MqttConfig.h). Without a [mqtt] host the
// bridge is off and nothing is created, not even the device id. Otherwise the device id is read
// or made, the password read from its file (a warning logged when other users can read it), and
// the bridge started; configuration errors are logged, one line each, and leave it off.
#pragma once

#include <memory>
#include <string>

#include "net/MqttBridge.h"

namespace vellumor {

class CommandPort;

// The running bridge, or null when MQTT is off or cannot start (logged through `log`).
// `folder` "" means MqttConfigFolder().
std::unique_ptr<MqttBridge> StartMqttFromConfiguration(CommandPort& port,
                                                       const std::string& version,
                                                       MqttBridge::LogFunction log,
                                                       const std::string& folder = "");

}  // namespace vellumor
