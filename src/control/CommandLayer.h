// CommandLayer: the one command layer behind every way in (socket, MQTT, tests).
//
// Submit parses and checks a request (Request.h), hands it to the ControlTarget and turns the
// outcome into the reply line; errors found here (bad JSON, an unknown command or argument, a
// value out of range) are answered at once, without the target. Events the target publishes
// go to every subscriber as lines of their own; "frame" events only to those that asked.
//
// "watch" subscribes a connection to the events, so it needs a connection that takes events:
// SubmitFrom with a Session. Through plain Submit it is refused (use Subscribe).
//
// Threads: every function may be called from any thread. Handlers run on the thread that
// publishes, with the subscriber list locked, so that after Unsubscribe returns no event
// reaches that handler; they must return at once.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "control/CommandPort.h"
#include "control/ControlTarget.h"
#include "platform/Mutex.h"

namespace vellumor::control {

class CommandLayer final : public CommandPort, public EventSink {
 public:
  explicit CommandLayer(ControlTarget& target);
  ~CommandLayer() override;

  void Submit(std::string request, ReplyHandler reply) override;
  void SubmitNetwork(std::string request, bool hostPaths, ReplyHandler reply) override;
  int Subscribe(EventHandler handler, bool frames) override EXCLUDES(subscribersLock_);
  void Unsubscribe(int id) override EXCLUDES(subscribersLock_);

  // One connection's events: "watch" on it subscribes `events` (once; a second watch changes
  // only whether frames come). End it when the connection closes.
  struct Session {
    EventHandler events;
    int subscription = 0;  // guarded by the layer's subscriber lock
  };
  void SubmitFrom(const std::shared_ptr<Session>& session, const std::string& request,
                  ReplyHandler reply) EXCLUDES(subscribersLock_);
  void EndSession(Session& session) EXCLUDES(subscribersLock_);

  void Publish(const nlohmann::json& event) override EXCLUDES(subscribersLock_);
  bool WantsFrames() const override EXCLUDES(subscribersLock_);

  // The reply to a line longer than kMaxRequestBytes, for a reader that did not keep it.
  static std::string TooLongReply();

 private:
  void Dispatch(struct Request& request, ReplyHandler reply);

  ControlTarget& target_;
  // Guards the fields below and each Session's subscription (which, being another object's,
  // the annotations cannot name).
  mutable Mutex subscribersLock_;
  struct Subscriber {
    EventHandler handler;
    bool frames;
  };
  std::map<int, Subscriber> subscribers_ GUARDED_BY(subscribersLock_);
  int nextId_ GUARDED_BY(subscribersLock_) = 1;
  int frameSubscribers_ GUARDED_BY(subscribersLock_) = 0;
};

}  // namespace vellumor::control
