// MqttBridge: the MQTT client that makes the command layer reachable through a broker.
//
// It subscribes to <prefix>/cmd/+ and <prefix>/cmd (QoS 1) and hands each message, read by
// MqttPayload, to the CommandPort; the reply goes to <prefix>/reply/<name>, or to the MQTT 5
// response topic with the correlation data when the message names one. It keeps the retained
// state topics of BoardState and the frame PNG up to date from the port's events, publishes
// Home Assistant discovery (HomeAssistant.h) and a retained <prefix>/availability, "online"
// while connected and "offline" after (a last will when the connection breaks).
//
// Threads: libmosquitto runs on the bridge's network thread (connect, read, write, reconnect);
// a state thread turns events and replies into publications. Neither Start, Stop nor any
// handler the bridge gives the CommandPort waits for the network: publishing only queues.
// Reconnection backs off: after a lost connection or an absent broker from 0.25 s doubling up
// to 3 s (so it is back within a few seconds of the broker's return); after the broker refused
// the client (credentials, authorisation, TLS) from 10 s doubling to 5 minutes, each kind of
// failure logged once until a connection succeeds.
//
// Retained messages on the command topics are ignored: a command runs once, when it is sent.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "control/CommandPort.h"
#include "net/MqttConfig.h"

namespace vellumor {

class MqttBridge {
 public:
  using LogFunction = std::function<void(const std::string& line)>;

  struct Options {
    MqttConfig config;
    std::string password;  // from password_file; never logged
    std::string version = "1.0";
    LogFunction log;             // one line per call, any thread; default: standard error
    int frameIntervalMs = 1000;  // at most one frame publication per interval
    int retryMinMs = 250;        // backoff after a lost connection or an absent broker
    int retryMaxMs = 3000;
    int refusedMinMs = 10000;  // backoff after the broker refused the client
    int refusedMaxMs = 300000;
  };

  struct Counters {
    bool connected = false;
    int attempts = 0;  // connection attempts started
    int connects = 0;  // connections the broker accepted
    int refusals = 0;  // connections the broker refused
  };

  MqttBridge(CommandPort& port, Options options);
  ~MqttBridge();  // Stop()
  MqttBridge(const MqttBridge&) = delete;
  MqttBridge& operator=(const MqttBridge&) = delete;

  // Starts the threads; the first connection is made on the network thread. False with `error`
  // when the client cannot be set up (a TLS file missing, the library refusing an option).
  bool Start(std::string* error);

  enum class StopMode {
    Keep,    // publish "offline"; discovery and state stay retained
    Remove,  // clear every retained topic of this board: discovery, state, availability
  };
  // Publishes what `mode` says if connected, disconnects and joins the threads (within about a
  // second). Replies that arrive later are dropped. Safe to call twice.
  void Stop(StopMode mode = StopMode::Keep);

  Counters GetCounters() const;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace vellumor
