#include "net/HomeAssistant.h"

#include <nlohmann/json.hpp>

#include "model/BoardModel.h"
#include "net/BoardState.h"
#include "net/MqttPayload.h"

namespace vellumor {
namespace {

using nlohmann::json;

// The command layer's argument names that the templates fill in.
constexpr const char* kNotifyTemplate = "{\"text\": {{ value | tojson }}}";
constexpr const char* kBrightnessTemplate = "{\"level\": {{ value | tojson }}}";

std::string MessageSetTemplate(int row) {
  return "{\"row\": " + std::to_string(row) + ", \"text\": {{ value | tojson }}}";
}

json DeviceInfo(const DiscoveryDevice& device) {
  return {{"identifiers", json::array({DiscoveryNodeId(device.deviceId)})},
          {"name", device.name},
          {"manufacturer", "Vellumor"},
          {"model", "USB LED Message Board (" + std::to_string(kStandardBoard.columns) + " x " +
                        std::to_string(kStandardBoard.rows) + ")"},
          {"sw_version", device.version}};
}

std::string ConfigTopic(const DiscoveryDevice& device, const std::string& component,
                        const std::string& object) {
  return device.discoveryPrefix + "/" + component + "/" + DiscoveryNodeId(device.deviceId) + "/" +
         object + "/config";
}

// One entity's discovery message: `config` with the keys every entity of the board shares.
DiscoveryMessage Entity(const DiscoveryDevice& device, const std::string& component,
                        const std::string& object, const std::string& name, json config) {
  const std::string& p = device.topicPrefix;
  config["name"] = name;
  config["unique_id"] = DiscoveryNodeId(device.deviceId) + "_" + object;
  config["availability_topic"] = p + "/availability";
  config["payload_available"] = "online";
  config["payload_not_available"] = "offline";
  config["device"] = DeviceInfo(device);
  return {ConfigTopic(device, component, object),
          config.dump(-1, ' ', false, json::error_handler_t::replace)};
}

}  // namespace

std::string DiscoveryNodeId(const std::string& deviceId) { return "vellumor_" + deviceId; }

DiscoveryMessage MessageTextDiscovery(const DiscoveryDevice& device, int row) {
  const std::string& p = device.topicPrefix;
  const std::string n = std::to_string(row);
  // A text changes the list only; the name says so where Home Assistant shows it.
  return Entity(device, "text", "message_" + n, "Message " + n + " (shown after Send)",
                {{"command_topic", p + "/cmd/message_set"},
                 {"command_template", MessageSetTemplate(row)},
                 {"state_topic", StateTopic(p, "message/" + n)},
                 {"value_template", "{{ value_json.text }}"},
                 {"min", 0},
                 {"max", 255},
                 {"mode", "text"},
                 {"qos", 1}});
}

std::vector<std::string> AllDiscoveryTopics(const DiscoveryDevice& device) {
  std::vector<std::string> topics;
  for (const DiscoveryMessage& message : DiscoveryMessages(device)) topics.push_back(message.topic);
  for (int row = kFirstMessageRow; row < kFirstMessageRow + kMessageSlots; ++row) {
    topics.push_back(ConfigTopic(device, "text", "message_" + std::to_string(row)));
  }
  return topics;
}

std::vector<DiscoveryMessage> DiscoveryMessages(const DiscoveryDevice& device) {
  const std::string& p = device.topicPrefix;
  std::vector<DiscoveryMessage> out;
  auto add = [&](const std::string& component, const std::string& object, const std::string& name,
                 json config) {
    out.push_back(Entity(device, component, object, name, std::move(config)));
  };

  add("notify", "notify", "Notification",
      {{"command_topic", p + "/cmd/notify"}, {"command_template", kNotifyTemplate}, {"qos", 1}});
  add("button", "send", "Send",
      {{"command_topic", p + "/cmd/send"}, {"payload_press", "{}"}, {"qos", 1}});
  add("select", "brightness", "Brightness",
      {{"command_topic", p + "/cmd/brightness"},
       {"command_template", kBrightnessTemplate},
       {"state_topic", p + "/state/brightness"},
       {"options", json::array({"low", "middle", "high"})},
       {"qos", 1}});
  add("switch", "playback", "Playback",
      {{"command_topic", p + "/cmd"},
       {"payload_on", "{\"command\":\"play\"}"},
       {"payload_off", "{\"command\":\"stop\"}"},
       {"state_topic", p + "/state/playing"},
       {"state_on", "ON"},
       {"state_off", "OFF"},
       {"qos", 1}});
  // The built-in apps, on and off by setting and removing them.
  for (const auto& [object, name] : {std::pair<const char*, const char*>{"clock", "Clock"},
                                     std::pair<const char*, const char*>{"date", "Date"}}) {
    add("switch", object, name,
        {{"command_topic", p + "/cmd"},
         {"payload_on", std::string("{\"command\":\"app_set\",\"name\":\"") + object + "\"}"},
         {"payload_off", std::string("{\"command\":\"app_remove\",\"name\":\"") + object + "\"}"},
         {"state_topic", p + "/state/switch/" + object},
         {"state_on", "ON"},
         {"state_off", "OFF"},
         {"qos", 1}});
  }
  add("binary_sensor", "connected", "Board connected",
      {{"state_topic", p + "/state/connected"},
       {"payload_on", "ON"},
       {"payload_off", "OFF"},
       {"device_class", "connectivity"}});
  add("sensor", "showing", "Showing", {{"state_topic", p + "/state/showing"}});
  add("image", "frame", "Frame",
      {{"image_topic", p + "/state/frame"}, {"content_type", "image/png"}});
  return out;
}

}  // namespace vellumor
