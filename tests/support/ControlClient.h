// A test's connection to a running program's control socket: requests with their replies, and
// the `watch` events, kept in order, that a test waits on instead of sleeping. Every wait has a
// deadline and wakes on the next line from the program, so nothing spins. The end-to-end tests
// of the window program and of the headless one share it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/ControlSocket.h"

namespace vellumor::testing {

class ControlClient {
 public:
  using json = nlohmann::json;
  using Milliseconds = std::chrono::milliseconds;
  // Returns "" when `line` (a reply or an event) is as it should be, else what is wrong; the
  // second argument is the kind of line: "event", "error_reply" or "reply_<command>".
  using LineCheck = std::function<std::string(const std::string& line, const std::string& kind)>;

  ControlClient() = default;
  // Connects at once (see Connect), for a program whose socket is already up or about to be.
  explicit ControlClient(const std::string& path, Milliseconds timeout = Milliseconds(10000)) {
    Connect(path, timeout);
  }
  ControlClient(const ControlClient&) = delete;
  ControlClient& operator=(const ControlClient&) = delete;

  // Connects to the socket at `path`, trying again until `timeout` passes: a program that has
  // just been started makes its socket a moment later.
  bool Connect(const std::string& path, Milliseconds timeout = Milliseconds(10000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (connection_.Connect(path, error_)) return connected_ = true;
      if (std::chrono::steady_clock::now() >= deadline) return connected_ = false;
      std::this_thread::sleep_for(Milliseconds(50));
    }
  }
  bool Connected() const { return connected_; }
  const std::string& Error() const { return error_; }
  ControlConnection& Connection() { return connection_; }

  // Checks every reply and event read from now on (the tests' schema check).
  void CheckLines(LineCheck check) { check_ = std::move(check); }

  // Sends `request` and returns its reply; events met on the way are kept.
  json Ask(const json& request, Milliseconds timeout = Milliseconds(20000)) {
    return AskLine(request.dump(), request.value("command", ""), timeout);
  }
  json AskLine(const std::string& line, const std::string& command,
               Milliseconds timeout = Milliseconds(20000)) {
    EXPECT_TRUE(connection_.SendLine(line, 5000)) << "could not send " << line.substr(0, 200);
    std::string text;
    while (connection_.ReadLine(text, static_cast<int>(timeout.count()))) {
      const json value = json::parse(text, nullptr, false);
      if (value.is_object() && value.contains("event")) {
        Keep(text, value);
        continue;
      }
      if (check_) {
        EXPECT_EQ(check_(text, value.value("ok", false) ? "reply_" + command : "error_reply"), "");
      }
      return value;
    }
    ADD_FAILURE() << "no reply to " << line.substr(0, 200);
    return json();
  }

  // Asks for the events from now on (`frames`: every frame too). False when it was refused.
  bool Watch(bool frames = false) {
    json request = {{"command", "watch"}};
    if (frames) request["frames"] = true;
    return Ask(request).value("ok", false);
  }

  // Reads events until `done` holds for those kept so far, or the deadline passes.
  bool WaitForEvents(const std::function<bool(const std::vector<json>&)>& done,
                     Milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string text;
    while (!done(events_)) {
      const auto left =
          std::chrono::duration_cast<Milliseconds>(deadline - std::chrono::steady_clock::now())
              .count();
      if (left <= 0 || !connection_.ReadLine(text, static_cast<int>(left))) return done(events_);
      Keep(text, json::parse(text, nullptr, false));
    }
    return true;
  }

  // Waits for an event named `name` (and, when given, with `field` equal to `value`) among those
  // kept from index `from` on; returns it, or null at the deadline. Take `from` from Mark()
  // before the act that should cause it, so that an older event does not count.
  json WaitForEvent(const std::string& name, Milliseconds timeout, size_t from = 0,
                    const std::string& field = {}, const json& value = nullptr) {
    json found;
    WaitForEvents(
        [&](const std::vector<json>& events) {
          for (size_t i = from; i < events.size(); ++i) {
            if (!events[i].is_object() || events[i].value("event", "") != name) continue;
            if (!field.empty() && (!events[i].contains(field) || events[i][field] != value))
              continue;
            found = events[i];
            return true;
          }
          return false;
        },
        timeout);
    return found;
  }

  // Reads every event the program sent before now (one request's round trip: its reply comes
  // after them) and returns how many are kept: the `from` for an event the next act causes.
  size_t Mark() {
    Ask({{"command", "version"}});
    return events_.size();
  }

  // The events kept so far, in the order they came.
  std::vector<json>& Events() { return events_; }
  size_t EventCount() const { return events_.size(); }
  // The names of the kept events, for failure messages.
  std::string EventNames(size_t from = 0) const {
    std::string names;
    for (size_t i = from; i < events_.size(); ++i) {
      names += names.empty() ? "" : " ";
      names += events_[i].is_object() ? events_[i].value("event", std::string("?")) : "?";
    }
    return names;
  }

 private:
  void Keep(const std::string& text, const json& value) {
    if (check_) {
      EXPECT_EQ(check_(text, "event"), "");
    }
    events_.push_back(value);
  }

  ControlConnection connection_;
  bool connected_ = false;
  std::string error_;
  LineCheck check_;
  std::vector<json> events_;
};

}  // namespace vellumor::testing
