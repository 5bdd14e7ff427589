// The Home Assistant discovery payloads, checked against the MQTT integration's documented
// schema for each component: required keys, the keys' names and types, the device block.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "control/Request.h"
#include "net/BoardState.h"
#include "net/HomeAssistant.h"

namespace vellumor {
namespace {

using nlohmann::json;

DiscoveryDevice Device() {
  DiscoveryDevice device;
  device.topicPrefix = "vellumor/0123456789abcdef";
  device.deviceId = "0123456789abcdef";
  device.name = "Shop window";
  device.version = "1.0";
  return device;
}

// Every entity a board with all its rows has.
std::map<std::string, json> ByTopic() {
  std::map<std::string, json> out;
  for (const auto& message : DiscoveryMessages(Device()))
    out[message.topic] = json::parse(message.payload);
  for (int row = kFirstMessageRow; row < kFirstMessageRow + kMessageSlots; ++row) {
    const DiscoveryMessage message = MessageTextDiscovery(Device(), row);
    out[message.topic] = json::parse(message.payload);
  }
  return out;
}

const json kDevice = json::parse(R"J({"identifiers":["vellumor_0123456789abcdef"],
  "name":"Shop window","manufacturer":"Vellumor","model":"USB LED Message Board (21 x 7)",
  "sw_version":"1.0"})J");

json Common(const std::string& object, const std::string& name) {
  return {{"name", name},
          {"unique_id", "vellumor_0123456789abcdef_" + object},
          {"availability_topic", "vellumor/0123456789abcdef/availability"},
          {"payload_available", "online"},
          {"payload_not_available", "offline"},
          {"device", kDevice}};
}

TEST(DiscoveryTest, EachEntityHasTheDocumentedPayload) {
  const auto all = ByTopic();
  auto topic = [&](const std::string& component, const std::string& object) {
    return "homeassistant/" + component + "/vellumor_0123456789abcdef/" + object + "/config";
  };
  const std::string p = "vellumor/0123456789abcdef";

  json notify = Common("notify", "Notification");
  notify.update({{"command_topic", p + "/cmd/notify"},
                 {"command_template", "{\"text\": {{ value | tojson }}}"},
                 {"qos", 1}});
  json send = Common("send", "Send");
  send.update({{"command_topic", p + "/cmd/send"}, {"payload_press", "{}"}, {"qos", 1}});
  json text3 = Common("message_3", "Message 3 (shown after Send)");
  text3.update({{"command_topic", p + "/cmd/message_set"},
                {"command_template", "{\"row\": 3, \"text\": {{ value | tojson }}}"},
                {"state_topic", p + "/state/message/3"},
                {"value_template", "{{ value_json.text }}"},
                {"min", 0},
                {"max", 255},
                {"mode", "text"},
                {"qos", 1}});
  json select = Common("brightness", "Brightness");
  select.update({{"command_topic", p + "/cmd/brightness"},
                 {"command_template", "{\"level\": {{ value | tojson }}}"},
                 {"state_topic", p + "/state/brightness"},
                 {"options", {"low", "middle", "high"}},
                 {"qos", 1}});
  json sw = Common("playback", "Playback");
  sw.update({{"command_topic", p + "/cmd"},
             {"payload_on", "{\"command\":\"play\"}"},
             {"payload_off", "{\"command\":\"stop\"}"},
             {"state_topic", p + "/state/playing"},
             {"state_on", "ON"},
             {"state_off", "OFF"},
             {"qos", 1}});
  json binary = Common("connected", "Board connected");
  binary.update({{"state_topic", p + "/state/connected"},
                 {"payload_on", "ON"},
                 {"payload_off", "OFF"},
                 {"device_class", "connectivity"}});
  json sensor = Common("showing", "Showing");
  sensor.update({{"state_topic", p + "/state/showing"}});
  json image = Common("frame", "Frame");
  image.update({{"image_topic", p + "/state/frame"}, {"content_type", "image/png"}});

  const std::pair<std::string, json> expected[] = {
      {topic("notify", "notify"), notify},  {topic("button", "send"), send},
      {topic("text", "message_3"), text3},  {topic("select", "brightness"), select},
      {topic("switch", "playback"), sw},    {topic("binary_sensor", "connected"), binary},
      {topic("sensor", "showing"), sensor}, {topic("image", "frame"), image}};
  for (const auto& [name, payload] : expected) {
    ASSERT_TRUE(all.count(name)) << name;
    EXPECT_EQ(all.at(name), payload) << name;
  }
}

TEST(DiscoveryTest, OneDeviceWithUniqueIdsAndOnlyTopicsTheBridgePublishes) {
  const auto all = ByTopic();
  // notify, button, select, three switches, binary_sensor, sensor, image; a text per row.
  EXPECT_EQ(all.size(), 9u + kMessageSlots);
  std::set<std::string> topics;
  for (const auto& [topic, payload] : all) topics.insert(topic);
  const std::vector<std::string> removable = AllDiscoveryTopics(Device());
  EXPECT_EQ(std::set<std::string>(removable.begin(), removable.end()), topics)
      << "removing the board must clear every entity it may have announced";

  std::set<std::string> uniqueIds;
  std::set<std::string> published;
  for (const std::string& suffix : BoardState::AllSuffixes()) {
    published.insert("vellumor/0123456789abcdef/state/" + suffix);
  }
  // What each component requires, from its documented configuration variables.
  const std::map<std::string, std::vector<std::string>> required = {
      {"notify", {"command_topic"}}, {"button", {"command_topic"}},
      {"text", {"command_topic"}},   {"select", {"command_topic", "options"}},
      {"switch", {"command_topic"}}, {"binary_sensor", {"state_topic"}},
      {"sensor", {"state_topic"}},   {"image", {"image_topic"}}};
  // The keys each component documents beside those every entity may have: a key Home
  // Assistant does not know fails its schema and the whole entity with it.
  const std::set<std::string> shared = {"name",
                                        "unique_id",
                                        "availability_topic",
                                        "payload_available",
                                        "payload_not_available",
                                        "device",
                                        "qos",
                                        "icon",
                                        "entity_category"};
  const std::map<std::string, std::set<std::string>> documented = {
      {"notify", {"command_topic", "command_template", "retain"}},
      {"button", {"command_topic", "command_template", "payload_press", "retain", "device_class"}},
      {"text",
       {"command_topic", "command_template", "state_topic", "value_template", "min", "max", "mode",
        "pattern", "retain"}},
      {"select",
       {"command_topic", "command_template", "state_topic", "value_template", "options", "retain"}},
      {"switch",
       {"command_topic", "state_topic", "payload_on", "payload_off", "state_on", "state_off",
        "value_template", "retain", "device_class"}},
      {"binary_sensor", {"state_topic", "payload_on", "payload_off", "device_class"}},
      {"sensor", {"state_topic", "value_template", "device_class", "unit_of_measurement"}},
      {"image", {"image_topic", "content_type"}}};
  for (const auto& [topic, payload] : all) {
    SCOPED_TRACE(topic);
    const std::string component = topic.substr(14, topic.find('/', 14) - 14);
    ASSERT_TRUE(required.count(component));
    for (const std::string& key : required.at(component)) EXPECT_TRUE(payload.contains(key)) << key;
    for (const auto& item : payload.items()) {
      EXPECT_TRUE(shared.count(item.key()) || documented.at(component).count(item.key()))
          << item.key();
    }
    EXPECT_TRUE(uniqueIds.insert(payload["unique_id"].get<std::string>()).second);
    EXPECT_EQ(payload["device"], kDevice);
    for (const char* key : {"state_topic", "image_topic"}) {
      if (payload.contains(key)) {
        EXPECT_TRUE(published.count(payload[key].get<std::string>())) << key;
      }
    }
    // The object id is the unique id's tail, and no id carries anything but the device id.
    const std::string object =
        topic.substr(0, topic.size() - 7).substr(topic.rfind('/', topic.size() - 8) + 1);
    EXPECT_EQ(payload["unique_id"], "vellumor_0123456789abcdef_" + object);
  }
}

// Every request an entity sends (its command template filled with a value it may send, or its
// fixed payloads) is a command of the command table with arguments it takes.
TEST(DiscoveryTest, EveryRequestAnEntitySendsIsACommandTheTableTakes) {
  const std::string cmd = Device().topicPrefix + "/cmd";
  int requests = 0;
  for (const auto& [topic, config] : ByTopic()) {
    if (!config.contains("command_topic")) continue;
    SCOPED_TRACE(topic);
    const std::string commandTopic = config["command_topic"];
    std::vector<std::string> payloads;
    if (config.contains("command_template")) {
      const json value = config.contains("options") ? config["options"][0] : json("Hello");
      std::string payload = config["command_template"];
      const std::string slot = "{{ value | tojson }}";
      payload.replace(payload.find(slot), slot.size(), value.dump());
      payloads.push_back(payload);
    }
    for (const char* key : {"payload_press", "payload_on", "payload_off"}) {
      if (config.contains(key)) payloads.push_back(config[key]);
    }
    ASSERT_FALSE(payloads.empty());
    for (const std::string& payload : payloads) {
      json request = json::parse(payload);
      if (commandTopic != cmd) {
        ASSERT_EQ(commandTopic.rfind(cmd + "/", 0), 0u);
        request["command"] = commandTopic.substr(cmd.size() + 1);
      }
      const control::ParseResult parsed = control::ParseRequest(request.dump());
      EXPECT_TRUE(parsed.ok) << request.dump() << ": " << parsed.message;
      ++requests;
    }
  }
  EXPECT_GE(requests, 5);
}

}  // namespace
}  // namespace vellumor
