// The MQTT bridge as a loadable module: the program loads it only once vellumor.conf names a
// broker, so libmosquitto and the TLS libraries behind it are never mapped in a run without MQTT.
#include "net/MqttModule.h"

#include <type_traits>

#include "net/MqttService.h"

namespace {

static_assert(std::is_same_v<vellumor::MqttModuleLog, vellumor::MqttBridge::LogFunction>,
              "the module's log function must be the bridge's");

class ModuleService final : public vellumor::MqttModuleService {
 public:
  ModuleService(vellumor::CommandPort& port, vellumor::MqttModuleLog log, std::string folder)
      : service_(port, "", std::move(log), std::move(folder)) {}
  void Start() override { service_.Start(); }
  void Stop() override { service_.Stop(); }

 private:
  vellumor::MqttService service_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int VellumorMqttModuleAbi() {
  return vellumor::kMqttModuleAbi;
}

extern "C" __attribute__((visibility("default"))) vellumor::MqttModuleService*
VellumorCreateMqttService(vellumor::CommandPort* port, const vellumor::MqttModuleLog* log,
                          const char* folder) {
  if (port == nullptr || folder == nullptr || *folder == '\0') return nullptr;
  return new ModuleService(*port, log ? *log : vellumor::MqttModuleLog(), folder);
}
