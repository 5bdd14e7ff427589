// The entry points of the loadable MQTT module (see LazyMqttService.h). The module exports, with
// C linkage, an ABI number that must equal kMqttModuleAbi and a function that makes one running
// MqttService behind MqttModuleService, with `new` (the caller owns and deletes it; module and
// program share the C++ runtime). The number changes whenever anything declared here does, or
// CommandPort's layout.
#pragma once

#include <functional>
#include <string>

namespace vellumor {

class CommandPort;

// What the program sees of the service in the module: MqttService's Start and Stop.
class MqttModuleService {
 public:
  virtual ~MqttModuleService() = default;
  virtual void Start() = 0;
  virtual void Stop() = 0;
};

// One line to log; empty means standard error (as MqttService's).
using MqttModuleLog = std::function<void(const std::string& line)>;

}  // namespace vellumor

extern "C" {
int VellumorMqttModuleAbi();
// `folder` is the configuration folder (never empty).
vellumor::MqttModuleService* VellumorCreateMqttService(vellumor::CommandPort* port,
                                                       const vellumor::MqttModuleLog* log,
                                                       const char* folder);
}

namespace vellumor {

constexpr int kMqttModuleAbi = 2;
constexpr const char* kMqttModuleAbiSymbol = "VellumorMqttModuleAbi";
constexpr const char* kMqttModuleCreateSymbol = "VellumorCreateMqttService";

}  // namespace vellumor
