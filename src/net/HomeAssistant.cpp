#include "net/HomeAssistant.h"

#include <nlohmann/json.hpp>

#include "net/BoardState.h"

namespace vellumor {
namespace {

using nlohmann::json;

// The command layer's argument names that the templates fill in.
constexpr const char* kNotifyTemplate = "{\"text\": {{ value | tojson }}}";
constexpr const char* kBrightnessTemplate = "{\"level\": {{ value | tojson }}}";

std::string MessageSetTemplate(int row) {
  return "{\"row\": " + std::to_string(row) + ", \"text\": {{ value | tojson }}}";
}

}  // namespace

std::string DiscoveryNodeId(const std::string& deviceId) { return "vellumor_" + deviceId; }

std::vector<DiscoveryMessage> DiscoveryMessages(const DiscoveryDevice& device) {
  const std::string node = DiscoveryNodeId(device.deviceId);
  const std::string& p = device.topicPrefix;
  const json deviceInfo = {{"identifiers", json::array({node})},
                           {"name", device.name},
                           {"manufacturer", "Vellumor"},
                           {"model", "USB LED Message Board (21 x 7)"},
                           {"sw_version", device.version}};

  std::vector<DiscoveryMessage> out;
  auto add = [&](const std::string& component, const std::string& object, const std::string& name,
                 json config) {
    config["name"] = name;
    config["unique_id"] = node + "_" + object;
    config["availability_topic"] = p + "/availability";
    config["payload_available"] = "online";
    config["payload_not_available"] = "offline";
    config["device"] = deviceInfo;
    out.push_back({device.discoveryPrefix + "/" + component + "/" + node + "/" + object + "/config",
                   config.dump(-1, ' ', false, json::error_handler_t::replace)});
  };

  add("notify", "notify", "Notification",
      {{"command_topic", p + "/cmd/notify"}, {"command_template", kNotifyTemplate}, {"qos", 1}});
  for (int row = kFirstMessageRow; row < kFirstMessageRow + kMessageSlots; ++row) {
    const std::string n = std::to_string(row);
    add("text", "message_" + n, "Message " + n,
        {{"command_topic", p + "/cmd/message_set"},
         {"command_template", MessageSetTemplate(row)},
         {"state_topic", p + "/state/message/" + n},
         {"value_template", "{{ value_json.text }}"},
         {"min", 0},
         {"max", 255},
         {"mode", "text"},
         {"qos", 1}});
  }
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
