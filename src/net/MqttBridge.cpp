#include "net/MqttBridge.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <thread>

#include "net/BoardState.h"
#include "net/FramePng.h"
#include "net/HomeAssistant.h"
#include "net/MqttPayload.h"
#include "platform/Mutex.h"

namespace vellumor {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

void LibraryInit() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

// An encrypted client key is never unlocked by asking on a terminal.
int NoKeyPassword(char*, int, int, void*) { return 0; }

}  // namespace

// How long the state thread lets its inbox fill before it looks.
constexpr milliseconds kInboxSettle{5};

struct MqttBridge::Core : std::enable_shared_from_this<MqttBridge::Core> {
  Core(CommandPort& p, Options o) : port(p), options(std::move(o)) {}

  CommandPort& port;
  const Options options;

  // Guards mosq and open: every call into libmosquitto from outside the network thread takes it,
  // and Stop destroys the client under it, so a late reply finds it closed instead of freed.
  // (mosq itself is made by Start before the threads and read by the network thread without the
  // lock, so only `open` carries the annotation.)
  Mutex clientMutex;
  mosquitto* mosq = nullptr;
  bool open GUARDED_BY(clientMutex) = false;

  std::thread netThread;
  std::atomic<bool> stopping{false};
  std::atomic<bool> connected{false};
  std::atomic<int> attempts{0}, connects{0}, refusals{0};
  // Guards unacknowledged and acknowledgedEarly; waitCv signals stops and acknowledgements.
  Mutex waitMutex;
  std::condition_variable_any waitCv;
  // Tracked publications the broker has not acknowledged.
  std::set<int> unacknowledged GUARDED_BY(waitMutex);
  // Acknowledgements that came before their mid was noted.
  std::set<int> acknowledgedEarly GUARDED_BY(waitMutex);
  std::string refusal;  // network thread only: the broker's reason for refusing this attempt

  // The state thread's inbox. queueMutex guards queue, frameText, lastFrameEvent, frameWaiting,
  // stateStop.
  enum class WorkKind { Connected, Event, Status, Messages, Apps };
  struct Work {
    WorkKind kind;
    std::string text;
  };
  std::thread stateThread;
  Mutex queueMutex;
  std::condition_variable_any queueCv;
  std::deque<Work> queue GUARDED_BY(queueMutex);
  bool queueOverflowed GUARDED_BY(queueMutex) = false;
  std::string frameText GUARDED_BY(queueMutex);
  std::string lastFrameEvent GUARDED_BY(queueMutex);  // the last frame event taken
  bool frameWaiting GUARDED_BY(queueMutex) = false;
  Clock::time_point inboxSince GUARDED_BY(queueMutex){};  // when the inbox stopped being empty
  bool stateStop GUARDED_BY(queueMutex) = false;
  int subscription = 0;

  // State thread only.
  BoardState state;
  FrameRows lastFrame;
  std::string framePng;
  Clock::time_point lastFrameAt{};
  bool statusInFlight = false, statusAgain = false;
  bool messagesInFlight = false, messagesAgain = false;
  bool appsInFlight = false, appsAgain = false;  // a burst of app changes asks once more
  // The message rows whose text entity is announced on this connection; none yet (null), so
  // the first messages reply announces the rows there are and removes the others.
  std::optional<std::set<int>> announcedRows;

  // Guards refusalsLogged: the kinds of refused commands logged so far (any thread).
  Mutex refusalMutex;
  std::set<std::string> refusalsLogged GUARDED_BY(refusalMutex);

  const std::string& prefix() const { return options.config.topicPrefix; }
  std::string Where() const {
    return options.config.host + ":" + std::to_string(options.config.port);
  }

  void Log(const std::string& line) const {
    if (options.log) {
      options.log(line);
    } else {
      std::fprintf(stderr, "Vellumor: %s\n", line.c_str());
    }
  }

  // Queues one publication; false when the client is closed or libmosquitto refuses it.
  // A `tracked` one is remembered until the broker acknowledges it (see WaitForAcknowledged).
  bool Publish(const std::string& topic, const std::string& payload, int qos, bool retain,
               const mosquitto_property* properties = nullptr, bool tracked = false) {
    MutexLock lock(clientMutex);
    if (!open) return false;
    int mid = 0;
    const bool queued =
        mosquitto_publish_v5(mosq, &mid, topic.c_str(), static_cast<int>(payload.size()),
                             payload.data(), qos, retain, properties) == MOSQ_ERR_SUCCESS;
    if (queued && tracked) {
      MutexLock waitLock(waitMutex);
      if (acknowledgedEarly.erase(mid) == 0) unacknowledged.insert(mid);
    }
    return queued;
  }

  void OnPublished(int mid) {
    {
      MutexLock lock(waitMutex);
      if (unacknowledged.erase(mid) == 0 && acknowledgedEarly.size() < 4096) {
        acknowledgedEarly.insert(mid);
      }
    }
    waitCv.notify_all();
  }

  // Waits until the broker has acknowledged every tracked publication, or `bound` passes.
  void WaitForAcknowledged(milliseconds bound) {
    const Clock::time_point deadline = Clock::now() + bound;
    MutexLock lock(waitMutex);
    while (!unacknowledged.empty() && connected &&
           waitCv.wait_until(lock, deadline) != std::cv_status::timeout) {
    }
  }

  void Push(Work work) {
    {
      MutexLock lock(queueMutex);
      if (stateStop) return;
      // Events only say "look again"; when they pile up, one fresh look covers them all.
      if (queue.size() >= 1024) {
        queueOverflowed = true;
        return;
      }
      const bool first = queue.empty() && !queueOverflowed;
      queue.push_back(std::move(work));
      // The first of a burst sets its deadline and wakes the thread; the rest join it.
      if (!first) return;
      inboxSince = Clock::now();
    }
    queueCv.notify_one();
  }

  void OnEvent(const std::string& text) {
    // Frame events come with every frame the board is sent, on the player's thread: they are
    // only recognised here and read on the state thread (PublishFrame checks them whole).
    if (text.find("\"event\":\"frame\"") != std::string::npos) {
      bool wake = false;
      {
        MutexLock lock(queueMutex);
        if (stateStop) return;
        // A frame like the last one changes nothing the bridge publishes: it does not wake it.
        if (text == lastFrameEvent) return;
        lastFrameEvent = text;
        frameText = text;
        // A frame already waiting has its deadline set: the newer one just takes its place,
        // so a playing board wakes the state thread at most once per frame interval.
        wake = !frameWaiting;
        frameWaiting = true;
      }
      if (wake) queueCv.notify_one();
      return;
    }
    Push({WorkKind::Event, text});
  }

  // ---- state thread ----

  void Request(const char* command, WorkKind kind) {
    std::weak_ptr<Core> weak = weak_from_this();
    port.Submit(std::string("{\"command\":\"") + command + "\",\"request_id\":\"mqtt-state\"}",
                [weak, kind](std::string reply) {
                  if (auto core = weak.lock()) core->Push({kind, std::move(reply)});
                });
  }

  void RefreshStatus() {
    if (statusInFlight) {
      statusAgain = true;
      return;
    }
    statusInFlight = true;
    Request("status", WorkKind::Status);
  }

  void RefreshMessages() {
    if (messagesInFlight) {
      messagesAgain = true;
      return;
    }
    messagesInFlight = true;
    Request("messages", WorkKind::Messages);
  }

  void RefreshApps() {
    if (appsInFlight) {
      appsAgain = true;
      return;
    }
    appsInFlight = true;
    Request("apps", WorkKind::Apps);
  }

  void PublishState(const std::vector<StateUpdate>& updates) {
    if (!connected) return;  // the next connection publishes a snapshot
    for (const StateUpdate& update : updates) {
      Publish(prefix() + "/state/" + update.suffix, update.payload, 1, true);
    }
  }

  void PublishFrame(const std::string& text) {
    const nlohmann::json event = nlohmann::json::parse(text, nullptr, false);
    if (!event.is_object()) return;
    auto rows = event.find("rows");
    if (rows == event.end() || !rows->is_array() ||
        rows->size() != static_cast<size_t>(kStandardBoard.rows))
      return;
    FrameRows frame(rows->size());
    for (size_t i = 0; i < frame.size(); ++i) {
      if (!(*rows)[i].is_string()) return;
      frame[i] = (*rows)[i].get<std::string>();
    }
    if (!IsValidFrame(frame) || (frame == lastFrame && !framePng.empty())) return;
    lastFrame = frame;
    framePng = EncodeFramePng(frame);
    lastFrameAt = Clock::now();
    if (connected) Publish(prefix() + "/state/frame", framePng, 0, true);
  }

  DiscoveryDevice Device() const {
    DiscoveryDevice device;
    device.discoveryPrefix = options.config.discoveryPrefix;
    device.topicPrefix = prefix();
    device.deviceId = options.config.deviceId;
    device.name = options.config.name;
    device.version = options.version;
    return device;
  }

  // Announces the text entities of the rows the list has and removes those of rows it no longer
  // has (an empty retained config removes an entity).
  void AnnounceRows() {
    const std::set<int>* rows = state.MessageRows();
    if (!connected || !options.config.discovery || rows == nullptr) return;
    if (announcedRows && *announcedRows == *rows) return;
    const DiscoveryDevice device = Device();
    for (int row = kFirstMessageRow; row < kFirstMessageRow + kMessageSlots; ++row) {
      const bool wanted = rows->count(row) != 0;
      // After a connection every row is said once: the broker may keep the configs of a list
      // that was longer when this board was last connected.
      if (announcedRows && wanted == (announcedRows->count(row) != 0)) continue;
      const DiscoveryMessage message = MessageTextDiscovery(device, row);
      Publish(message.topic, wanted ? message.payload : std::string(), 1, true);
    }
    announcedRows = *rows;
  }

  // Logs a refused command once for each kind of refusal (the command and the error code), so a
  // client that repeats a wrong payload does not fill the log; the reply topic has every one.
  void NoteRefusal(const std::string& name, const std::string& topic, const std::string& reply) {
    if (reply.find("\"ok\":false") == std::string::npos) return;
    const nlohmann::json value = nlohmann::json::parse(reply, nullptr, false);
    if (!value.is_object()) return;
    if (auto ok = value.find("ok"); ok == value.end() || *ok != false) return;
    std::string code = "refused", message;
    if (auto error = value.find("error"); error != value.end() && error->is_object()) {
      if (auto c = error->find("code"); c != error->end() && c->is_string()) code = *c;
      if (auto m = error->find("message"); m != error->end() && m->is_string()) message = *m;
    }
    // Names the client made up are one kind, whatever they are.
    const std::string kind = code == "unknown_command" ? code : name + "/" + code;
    {
      MutexLock lock(refusalMutex);
      if (refusalsLogged.size() >= 64 || !refusalsLogged.insert(kind).second) return;
    }
    std::string line = "MQTT: refused " +
                       (name.empty() ? std::string("a command") : "the " + name + " command") +
                       " on " + topic + " (" + code + "): " + message +
                       ". Further refusals like it are answered on the reply topic only, until "
                       "the configuration changes.";
    // The topic and the message may carry what the client sent: one line, whatever it was.
    for (char& c : line) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    Log(line);
  }

  void OnConnected() {
    Publish(prefix() + "/availability", "online", 1, true);
    announcedRows.reset();
    if (options.config.discovery) {
      for (const DiscoveryMessage& message : DiscoveryMessages(Device())) {
        Publish(message.topic, message.payload, 1, true);
      }
    }
    PublishState(state.Snapshot());
    if (!framePng.empty()) Publish(prefix() + "/state/frame", framePng, 0, true);
    RefreshStatus();
    RefreshMessages();
    RefreshApps();
  }

  void Process(Work& work) {
    switch (work.kind) {
      case WorkKind::Connected:
        OnConnected();
        break;
      case WorkKind::Event: {
        std::string name;
        ClassifyText(work.text, &name);
        PublishState(state.ApplyEvent(work.text));
        RefreshStatus();
        if (name == "messages" || name == "saved") RefreshMessages();
        if (name == "apps") RefreshApps();
        break;
      }
      case WorkKind::Apps:
        appsInFlight = false;
        PublishState(state.ApplyApps(work.text));
        if (appsAgain) {
          appsAgain = false;
          RefreshApps();
        }
        break;
      case WorkKind::Status:
        statusInFlight = false;
        PublishState(state.ApplyStatus(work.text));
        if (statusAgain) {
          statusAgain = false;
          RefreshStatus();
        }
        break;
      case WorkKind::Messages:
        messagesInFlight = false;
        PublishState(state.ApplyMessages(work.text));
        AnnounceRows();
        if (messagesAgain) {
          messagesAgain = false;
          RefreshMessages();
        }
        break;
    }
  }

  void StateLoop() {
    const milliseconds interval(options.frameIntervalMs);
    MutexLock lock(queueMutex);
    while (true) {
      // A waiting frame sets a deadline, and so does the inbox: what it holds is taken
      // kInboxSettle after its first item came, so a notification's burst of events (queued,
      // ended, started, showing) is looked at once, after the board has its first frame, and
      // not while the player is getting there.
      const Clock::time_point now = Clock::now();
      const Clock::time_point frameDue = lastFrameAt + interval;
      const bool frameReady = frameWaiting && now >= frameDue;
      const bool inboxWaiting = !queue.empty() || queueOverflowed;
      const Clock::time_point inboxDue = inboxSince + kInboxSettle;
      if (stateStop) return;
      if (!frameReady && !(inboxWaiting && now >= inboxDue)) {
        if (inboxWaiting && frameWaiting) {
          queueCv.wait_until(lock, std::min(inboxDue, frameDue));
        } else if (inboxWaiting) {
          queueCv.wait_until(lock, inboxDue);
        } else if (frameWaiting) {
          queueCv.wait_until(lock, frameDue);
        } else {
          queueCv.wait(lock);
        }
        continue;
      }
      std::deque<Work> work;
      work.swap(queue);
      const bool overflowed = queueOverflowed;
      queueOverflowed = false;
      std::string frame;
      if (frameReady) {
        frame.swap(frameText);
        frameWaiting = false;
      }
      lock.unlock();
      for (Work& item : work) Process(item);
      if (overflowed) {
        RefreshStatus();
        RefreshMessages();
      }
      if (!frame.empty()) PublishFrame(frame);
      lock.lock();
    }
  }

  // ---- network thread ----

  void OnMessage(const mosquitto_message* message, const mosquitto_property* properties) {
    if (message->retain) return;
    const std::string topic = message->topic ? message->topic : "";
    if (!IsCommandTopic(prefix(), topic)) return;
    const std::string_view payload(static_cast<const char*>(message->payload),
                                   static_cast<size_t>(std::max(message->payloadlen, 0)));
    InboundCommand command = ReadCommand(prefix(), topic, payload);

    std::string replyTo = ReplyTopic(prefix(), command.name);
    std::string correlation;
    bool hasCorrelation = false;
    char* responseTopic = nullptr;
    if (mosquitto_property_read_string(properties, MQTT_PROP_RESPONSE_TOPIC, &responseTopic,
                                       false) != nullptr &&
        responseTopic != nullptr) {
      if (mosquitto_pub_topic_check(responseTopic) == MOSQ_ERR_SUCCESS) replyTo = responseTopic;
      std::free(responseTopic);
      void* data = nullptr;
      uint16_t length = 0;
      if (mosquitto_property_read_binary(properties, MQTT_PROP_CORRELATION_DATA, &data, &length,
                                         false) != nullptr) {
        correlation.assign(static_cast<const char*>(data), length);
        hasCorrelation = true;
        std::free(data);
      }
    }

    std::weak_ptr<Core> weak = weak_from_this();
    auto sendReply = [weak, replyTo, correlation, hasCorrelation, name = command.name,
                      topic](const std::string& reply) {
      auto core = weak.lock();
      if (!core) return;
      core->NoteRefusal(name, topic, reply);
      mosquitto_property* props = nullptr;
      if (hasCorrelation) {
        mosquitto_property_add_binary(&props, MQTT_PROP_CORRELATION_DATA, correlation.data(),
                                      static_cast<uint16_t>(correlation.size()));
      }
      core->Publish(replyTo, reply, 1, false, props);
      mosquitto_property_free_all(&props);
    };
    if (!command.errorReply.empty()) {
      sendReply(command.errorReply);
    } else {
      port.SubmitNetwork(std::move(command.request), options.config.allowHostPaths, sendReply);
    }
  }

  void OnConnect(int reason) {
    if (reason != 0) {
      refusal = mosquitto_reason_string(reason);
      return;
    }
    refusal.clear();
    connected = true;
    ++connects;
    // Retained commands are not run again on every connection.
    const int subscribeOptions = MQTT_SUB_OPT_SEND_RETAIN_NEVER;
    mosquitto_subscribe_v5(mosq, nullptr, CommandFilter(prefix()).c_str(), 1, subscribeOptions,
                           nullptr);
    mosquitto_subscribe_v5(mosq, nullptr, BareCommandTopic(prefix()).c_str(), 1, subscribeOptions,
                           nullptr);
    Push({WorkKind::Connected, ""});
  }

  // Waits `delay` unless a stop comes first; true when stopping.
  bool WaitOrStop(milliseconds delay) {
    MutexLock lock(waitMutex);
    return waitCv.wait_for(lock, delay, [this] { return stopping.load(); });
  }

  void NetLoop() {
    milliseconds retry(options.retryMinMs), refused(options.refusedMinMs);
    std::string lastLogged;
    bool everConnected = false;
    while (!stopping) {
      ++attempts;
      refusal.clear();
      errno = 0;
      int rc = mosquitto_connect_async(mosq, options.config.host.c_str(), options.config.port,
                                       options.config.keepalive);
      int savedErrno = errno;
      bool wasUp = false;
      Clock::time_point stopDeadline{};
      if (rc == MOSQ_ERR_SUCCESS) {
        while (true) {
          // No timer of its own: libmosquitto wakes for the socket, for a publish from another
          // thread (its socket pair) and for the keepalive's ping, whichever comes first; only a
          // stop that waits for the last messages to go out looks at the time more often.
          rc = mosquitto_loop(mosq, stopping ? 100 : options.config.keepalive * 1000, 1);
          savedErrno = errno;
          if (connected && !wasUp) {
            wasUp = true;
            everConnected = true;
            retry = milliseconds(options.retryMinMs);
            refused = milliseconds(options.refusedMinMs);
            if (!lastLogged.empty() || connects == 1) {
              Log("MQTT: connected to " + Where() + " as " + options.config.clientId + ".");
            }
            lastLogged.clear();
          }
          if (rc != MOSQ_ERR_SUCCESS) break;
          if (stopping) {
            // Stop queued its last messages and a DISCONNECT; let them go out, but not forever.
            if (stopDeadline == Clock::time_point{})
              stopDeadline = Clock::now() + milliseconds(1000);
            if (Clock::now() > stopDeadline) break;
          }
        }
      }
      connected = false;
      if (stopping) break;

      std::string reason;
      milliseconds delay;
      if (!refusal.empty() || rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_AUTH) {
        ++refusals;
        reason = !refusal.empty() ? "the broker " + Where() + " refused the connection: " + refusal
                 : rc == MOSQ_ERR_TLS
                     ? "the TLS handshake with " + Where() +
                           " failed (check ca_file, cert_file and the broker's certificate)"
                     : "the broker " + Where() + " refused the credentials";
        delay = refused;
        refused = std::min(refused * 2, milliseconds(options.refusedMaxMs));
      } else {
        const std::string why = rc == MOSQ_ERR_ERRNO && savedErrno != 0
                                    ? std::string(std::strerror(savedErrno))
                                    : std::string(mosquitto_strerror(rc));
        reason = wasUp ? "lost the connection to " + Where() + " (" + why + ")"
                       : "cannot reach the broker " + Where() + " (" + why + ")";
        delay = retry;
        retry = std::min(retry * 2, milliseconds(options.retryMaxMs));
      }
      // One line per kind of failure, not one per attempt.
      const std::string kind = reason.substr(0, reason.find(" ("));
      if (kind != lastLogged) {
        Log("MQTT: " + reason + "; trying again " +
            (delay >= milliseconds(10000)
                 ? "in " + std::to_string(delay.count() / 1000) + " s, then less often"
                 : std::string("shortly")) +
            ".");
        lastLogged = kind;
      }
      (void)everConnected;
      if (WaitOrStop(delay)) break;
    }
  }
};

MqttBridge::MqttBridge(CommandPort& port, Options options)
    : core_(std::make_shared<Core>(port, std::move(options))) {}

MqttBridge::~MqttBridge() { Stop(); }

bool MqttBridge::Start(std::string* error) {
  Core& c = *core_;
  if (c.mosq) return true;
  LibraryInit();
  const MqttConfig& config = c.options.config;
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    if (c.mosq) mosquitto_destroy(c.mosq);
    c.mosq = nullptr;
    return false;
  };
  c.mosq = mosquitto_new(config.clientId.c_str(), true, &c);
  if (!c.mosq) return fail("cannot create the MQTT client");
  mosquitto_int_option(c.mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  mosquitto_threaded_set(c.mosq, true);
  // Commands and replies are small packets each way: without this, Nagle's algorithm and the
  // peer's delayed acknowledgement hold each reply back by tens of milliseconds.
  mosquitto_int_option(c.mosq, MOSQ_OPT_TCP_NODELAY, 1);
  const std::string availability = config.topicPrefix + "/availability";
  if (mosquitto_will_set_v5(c.mosq, availability.c_str(), 7, "offline", 1, true, nullptr) !=
      MOSQ_ERR_SUCCESS) {
    return fail("the topic prefix cannot carry a last will");
  }
  if (!config.username.empty() &&
      mosquitto_username_pw_set(
          c.mosq, config.username.c_str(),
          config.passwordFile.empty() ? nullptr : c.options.password.c_str()) != MOSQ_ERR_SUCCESS) {
    return fail("the user name is not accepted by the MQTT library");
  }
  if (config.tls) {
    const int rc =
        mosquitto_tls_set(c.mosq, config.caFile.empty() ? nullptr : config.caFile.c_str(), nullptr,
                          config.certFile.empty() ? nullptr : config.certFile.c_str(),
                          config.keyFile.empty() ? nullptr : config.keyFile.c_str(), NoKeyPassword);
    if (rc != MOSQ_ERR_SUCCESS) {
      return fail(std::string("TLS: cannot use the certificate files (") + mosquitto_strerror(rc) +
                  ")");
    }
    if (config.caFile.empty()) mosquitto_int_option(c.mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
  }
  mosquitto_connect_v5_callback_set(
      c.mosq, [](mosquitto*, void* self, int reason, int, const mosquitto_property*) {
        static_cast<Core*>(self)->OnConnect(reason);
      });
  mosquitto_publish_v5_callback_set(
      c.mosq, [](mosquitto*, void* self, int mid, int, const mosquitto_property*) {
        static_cast<Core*>(self)->OnPublished(mid);
      });
  mosquitto_message_v5_callback_set(c.mosq,
                                    [](mosquitto*, void* self, const mosquitto_message* message,
                                       const mosquitto_property* properties) {
                                      static_cast<Core*>(self)->OnMessage(message, properties);
                                    });
  {
    MutexLock lock(c.clientMutex);
    c.open = true;
  }
  std::shared_ptr<Core> core = core_;
  c.subscription = c.port.Subscribe([core](const std::string& text) { core->OnEvent(text); }, true);
  c.stateThread = std::thread([core] { core->StateLoop(); });
  c.netThread = std::thread([core] { core->NetLoop(); });
  return true;
}

void MqttBridge::Stop(StopMode mode) {
  Core& c = *core_;
  if (!c.mosq) return;
  if (c.subscription > 0) c.port.Unsubscribe(c.subscription);
  c.subscription = 0;
  {
    MutexLock lock(c.queueMutex);
    c.stateStop = true;
  }
  c.queueCv.notify_all();
  if (c.stateThread.joinable()) c.stateThread.join();

  if (c.connected) {
    const std::string& p = c.prefix();
    // The broker takes a limited number of unacknowledged messages at a time, and the rest wait
    // in the client: the DISCONNECT may only follow once they are all through.
    if (mode == StopMode::Remove) {
      if (c.options.config.discovery) {
        for (const std::string& topic : AllDiscoveryTopics(c.Device())) {
          c.Publish(topic, "", 1, true, nullptr, true);
        }
      }
      for (const std::string& suffix : BoardState::AllSuffixes()) {
        c.Publish(StateTopic(p, suffix), "", 1, true, nullptr, true);
      }
      c.Publish(p + "/availability", "", 1, true, nullptr, true);
    } else {
      c.Publish(p + "/availability", "offline", 1, true, nullptr, true);
    }
    c.WaitForAcknowledged(milliseconds(2000));
  }
  c.stopping = true;
  {
    MutexLock lock(c.clientMutex);
    mosquitto_disconnect(c.mosq);
  }
  { MutexLock lock(c.waitMutex); }
  c.waitCv.notify_all();
  if (c.netThread.joinable()) c.netThread.join();
  MutexLock lock(c.clientMutex);
  c.open = false;
  mosquitto_destroy(c.mosq);
  c.mosq = nullptr;
}

MqttBridge::Counters MqttBridge::GetCounters() const {
  Counters counters;
  counters.connected = core_->connected;
  counters.attempts = core_->attempts;
  counters.connects = core_->connects;
  counters.refusals = core_->refusals;
  return counters;
}

}  // namespace vellumor
