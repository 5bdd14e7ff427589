// HomeAssistant: the retained discovery messages that make a board appear in Home Assistant.
//
// One device per board, identified by the device id (never the host name), with these entities,
// each under <discovery prefix>/<component>/vellumor_<device id>/<object>/config:
//   notify/notify           shows a notification (the notify command)
//   text/message_<n>        the text of message row n (message_set), state from state/message/n,
//                           announced only for the rows the list has
//   button/send             saves the list and plays it (send): the texts show after it
//   select/brightness       low, middle, high (brightness), state from state/brightness
//   switch/playback         play / stop, state from state/playing
//   switch/clock, switch/date  the built-in apps on / off (app_set / app_remove), state from
//                           state/switch/clock and state/switch/date
//   binary_sensor/connected the board's connection (connectivity), state from state/connected
//   sensor/showing          what the board shows, from state/showing
//   image/frame             the current frame, a PNG on state/frame
// Every entity is available while <prefix>/availability is "online".
#pragma once

#include <string>
#include <vector>

namespace vellumor {

struct DiscoveryDevice {
  std::string discoveryPrefix = "homeassistant";
  std::string topicPrefix;  // the bridge's topic prefix
  std::string deviceId;
  std::string name;     // the device's name
  std::string version;  // the program's version
};

struct DiscoveryMessage {
  std::string topic;
  std::string payload;  // a JSON object
};

// The discovery messages of the entities every board has (all but the message texts), in a
// fixed order.
std::vector<DiscoveryMessage> DiscoveryMessages(const DiscoveryDevice& device);

// The text entity of message row `row` (kFirstMessageRow .. kFirstMessageRow + kMessageSlots-1).
DiscoveryMessage MessageTextDiscovery(const DiscoveryDevice& device, int row);

// Every discovery topic the board may have published: the fixed entities' and every row's.
std::vector<std::string> AllDiscoveryTopics(const DiscoveryDevice& device);

// The node id used in the discovery topics: "vellumor_" + the device id.
std::string DiscoveryNodeId(const std::string& deviceId);

}  // namespace vellumor
