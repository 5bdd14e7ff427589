// Test doubles for the MQTT bridge: a real mosquitto broker of the test's own, a small client
// that records what the broker delivers, and a CommandPort that answers like the command layer.
//
//   MosquittoBroker broker;                  // 127.0.0.1, a free port, its own folder
//   ASSERT_TRUE(broker.Start()) << broker.Log();
//   TestClient client(broker.Port());
//   client.Subscribe("#");
//   client.WaitFor("vellumor/x/availability", "online");
//
// Every wait has a deadline far beyond what the step needs, so only a hang fails on time.
#pragma once

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/CommandPort.h"
#include "support/LoopbackPort.h"
#include "support/TempProgramFolder.h"

namespace vellumor::testing {

using namespace std::chrono_literals;
constexpr auto kHangBound = 20s;

inline bool PortAccepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

// Runs `command` through the shell; true when it exits 0.
inline bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

class MosquittoBroker {
 public:
  static constexpr const char* kProgram = "/usr/sbin/mosquitto";

  MosquittoBroker() : port_(FreeLoopbackPort()) {}
  ~MosquittoBroker() { Stop(); }

  const TempProgramFolder& Folder() const { return folder_; }
  int Port() const { return port_; }
  std::string Log() const { return folder_.Read("mosquitto.log"); }

  // The broker's own default (Nagle's algorithm on), for measuring what it costs.
  void KeepNagle() { noDelay_ = false; }

  // Extra lines for the listener (TLS files, password file); call before Start.
  void AddListenerLines(const std::string& lines) { extra_ += lines; }

  // Adds a user to the broker's password file and turns anonymous access off.
  void AddUser(const std::string& user, const std::string& password) {
    const std::string file = (folder_ / "passwd").string();
    const bool first = !std::filesystem::exists(file);
    Run(std::string("mosquitto_passwd -b ") + (first ? "-c " : "") + file + " " + user + " " +
        password + " >/dev/null 2>&1");
    if (first) extra_ += "password_file " + file + "\nallow_anonymous false\n";
  }

  bool Start() {
    if (access(kProgram, X_OK) != 0) {
      startError_ =
          std::string(kProgram) + " is missing: install mosquitto (scripts/install-deps.sh)";
      return false;
    }
    std::string user = "root";
    if (passwd* entry = getpwuid(getuid())) user = entry->pw_name;
    // set_tcp_nodelay: without it the broker holds small packets back (Nagle), which costs each
    // command and reply some 40 ms on loopback.
    std::string config = "per_listener_settings false\npersistence false\nuser " + user +
                         "\nlog_dest file " + (folder_ / "mosquitto.log").string() +
                         "\nlog_type all\nconnection_messages true\nset_tcp_nodelay " +
                         (noDelay_ ? "true" : "false") + "\n";
    if (extra_.find("allow_anonymous") == std::string::npos) config += "allow_anonymous true\n";
    config += "listener " + std::to_string(port_) + " 127.0.0.1\n" + extra_;
    folder_.Write("mosquitto.conf", config);
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      // Its start-up warnings go to its log with everything else, not into the test output.
      const std::string logPath = (folder_ / "mosquitto.out").string();
      if (FILE* out = std::fopen(logPath.c_str(), "w")) {
        dup2(fileno(out), 1);
        dup2(fileno(out), 2);
      }
      const std::string path = (folder_ / "mosquitto.conf").string();
      execl(kProgram, kProgram, "-c", path.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + kHangBound;
    while (std::chrono::steady_clock::now() < deadline) {
      if (PortAccepts(port_)) return true;
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        startError_ = "mosquitto exited: " + Log();
        return false;
      }
      std::this_thread::sleep_for(20ms);
    }
    startError_ = "mosquitto did not listen in time";
    return false;
  }
  const std::string& StartError() const { return startError_; }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    pid_ = -1;
  }

  pid_t Pid() const { return pid_; }

 private:
  TempProgramFolder folder_;
  int port_;
  pid_t pid_ = -1;
  std::string extra_;
  std::string startError_;
  bool noDelay_ = true;
};

// A client that records every message it receives, in order, with the time it arrived.
class TestClient {
 public:
  struct Message {
    std::string topic;
    std::string payload;
    bool retained = false;
    std::string correlation;
    std::chrono::steady_clock::time_point at;
  };

  explicit TestClient(int port, const std::string& id = "") {
    mosquitto_lib_init();
    const std::string name =
        id.empty() ? "test-" + std::to_string(getpid()) + "-" + std::to_string(Counter()++) : id;
    mosq_ = mosquitto_new(name.c_str(), true, this);
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_v5_callback_set(
        mosq_, [](mosquitto*, void* self, int rc, int, const mosquitto_property*) {
          auto* client = static_cast<TestClient*>(self);
          std::lock_guard<std::mutex> lock(client->mutex_);
          if (rc == 0) {
            client->connected_ = true;
            ++client->generation_;
            client->connectedAt_ = std::chrono::steady_clock::now();
            for (const auto& filter : client->filters_) {
              mosquitto_subscribe(client->mosq_, nullptr, filter.c_str(), 1);
            }
          }
          client->cv_.notify_all();
        });
    mosquitto_subscribe_v5_callback_set(
        mosq_, [](mosquitto*, void* self, int, int, const int*, const mosquitto_property*) {
          auto* client = static_cast<TestClient*>(self);
          std::lock_guard<std::mutex> lock(client->mutex_);
          ++client->subscribed_;
          client->cv_.notify_all();
        });
    mosquitto_message_v5_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* m,
                                                const mosquitto_property* p) {
      auto* client = static_cast<TestClient*>(self);
      Message message;
      message.topic = m->topic;
      message.payload.assign(static_cast<const char*>(m->payload),
                             static_cast<size_t>(m->payloadlen));
      message.retained = m->retain;
      message.at = std::chrono::steady_clock::now();
      void* data = nullptr;
      uint16_t length = 0;
      if (mosquitto_property_read_binary(p, MQTT_PROP_CORRELATION_DATA, &data, &length, false)) {
        message.correlation.assign(static_cast<const char*>(data), length);
        free(data);
      }
      std::lock_guard<std::mutex> lock(client->mutex_);
      client->messages_.push_back(std::move(message));
      client->cv_.notify_all();
    });
    mosquitto_disconnect_v5_callback_set(
        mosq_, [](mosquitto*, void* self, int, const mosquitto_property*) {
          auto* client = static_cast<TestClient*>(self);
          std::lock_guard<std::mutex> lock(client->mutex_);
          client->connected_ = false;
          client->cv_.notify_all();
        });
    mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
    port_ = port;
  }
  ~TestClient() {
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
  }

  mosquitto* Handle() { return mosq_; }

  bool Connect() {
    mosquitto_connect_async(mosq_, "127.0.0.1", port_, 30);
    mosquitto_loop_start(mosq_);
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, kHangBound, [&] { return connected_; });
  }

  // Subscribes (also after every reconnection) and waits for the broker's answer.
  bool Subscribe(const std::string& filter) {
    std::unique_lock<std::mutex> lock(mutex_);
    filters_.push_back(filter);
    const int before = subscribed_;
    mosquitto_subscribe(mosq_, nullptr, filter.c_str(), 1);
    return cv_.wait_for(lock, kHangBound, [&] { return subscribed_ > before; });
  }

  int Publish(const std::string& topic, const std::string& payload, int qos = 1,
              bool retain = false, const std::string& responseTopic = "",
              const std::string& correlation = "") {
    mosquitto_property* props = nullptr;
    if (!responseTopic.empty()) {
      mosquitto_property_add_string(&props, MQTT_PROP_RESPONSE_TOPIC, responseTopic.c_str());
      mosquitto_property_add_binary(&props, MQTT_PROP_CORRELATION_DATA, correlation.data(),
                                    static_cast<uint16_t>(correlation.size()));
    }
    const int rc =
        mosquitto_publish_v5(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                             payload.data(), qos, retain, props);
    mosquitto_property_free_all(&props);
    return rc;
  }

  // Waits for a message on `topic` (with `payload`, unless payload is null) received at or after
  // position `from`; returns it, or an empty topic when none came.
  Message WaitFor(const std::string& topic, const char* payload = nullptr, size_t from = 0,
                  std::chrono::milliseconds bound = kHangBound) {
    std::unique_lock<std::mutex> lock(mutex_);
    Message found;
    cv_.wait_for(lock, bound, [&] {
      for (size_t i = from; i < messages_.size(); ++i) {
        if (messages_[i].topic == topic && (!payload || messages_[i].payload == payload)) {
          found = messages_[i];
          return true;
        }
      }
      return false;
    });
    return found;
  }

  // Waits until `predicate` holds over the messages so far.
  bool WaitUntil(const std::function<bool(const std::vector<Message>&)>& predicate,
                 std::chrono::milliseconds bound = kHangBound) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, bound, [&] { return predicate(messages_); });
  }

  // Waits until this client is connected and has seen `topic` carry `payload` since it last
  // connected (what a careful publisher waits for before it sends again).
  bool WaitConnectedAndSeen(const std::string& topic, const std::string& payload) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, kHangBound, [&] {
      if (!connected_) return false;
      for (auto it = messages_.rbegin(); it != messages_.rend() && it->at >= connectedAt_; ++it) {
        if (it->topic == topic) return it->payload == payload;
      }
      return false;
    });
  }

  std::vector<Message> Messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  size_t Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.size();
  }

  // The last payload seen on `topic`, or "<none>".
  std::string Last(const std::string& topic) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = messages_.rbegin(); it != messages_.rend(); ++it) {
      if (it->topic == topic) return it->payload;
    }
    return "<none>";
  }

 private:
  static int& Counter() {
    static int counter = 0;
    return counter;
  }

  mosquitto* mosq_ = nullptr;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool connected_ = false;
  int generation_ = 0;
  std::chrono::steady_clock::time_point connectedAt_{};
  int subscribed_ = 0;
  std::vector<std::string> filters_;
  std::vector<Message> messages_;
};

// A CommandPort that records requests and answers them like the command layer: status and
// messages from its fields, anything else {"ok": true}, each reply on a thread of its own so the
// bridge cannot rely on replies arriving on its own thread.
class FakeCommandPort : public CommandPort {
 public:
  std::string status = R"({"ok":true,"version":1,"connected":true,"playing":true,)"
                       R"("showing":{"kind":"message","row":1},"queue":0,"brightness":"high"})";
  std::string messages = R"({"ok":true,"messages":[{"row":1,"type":"text","text":"Hello"}]})";

  ~FakeCommandPort() override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& thread : threads_) thread.join();
  }

  void Submit(std::string request, ReplyHandler reply) override {
    std::string answer = R"({"ok":true})";
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
      if (request.find("\"command\":\"status\"") != std::string::npos) answer = status;
      if (request.find("\"command\":\"messages\"") != std::string::npos) answer = messages;
      const auto id = request.find("\"request_id\":");
      if (answer == R"({"ok":true})" && id != std::string::npos) {
        const auto end = request.find_first_of(",}", id);
        answer = "{\"ok\":true," + request.substr(id, end - id) + "}";
      }
      threads_.emplace_back([reply, answer] { reply(answer); });
    }
    cv_.notify_all();
  }

  int Subscribe(EventHandler handler, bool frames) override {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
    frames_ = frames;
    return 1;
  }
  void Unsubscribe(int) override {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = nullptr;
  }

  void Emit(const std::string& event) {
    EventHandler handler;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      handler = handler_;
    }
    if (handler) handler(event);
  }

  std::vector<std::string> Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

  // Waits until at least `count` requests containing `part` have come.
  bool WaitForRequests(const std::string& part, size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, kHangBound, [&] {
      size_t n = 0;
      for (const auto& r : requests_) n += r.find(part) != std::string::npos;
      return n >= count;
    });
  }

  bool WantsFrames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> requests_;
  std::vector<std::thread> threads_;
  EventHandler handler_;
  bool frames_ = false;
};

}  // namespace vellumor::testing
