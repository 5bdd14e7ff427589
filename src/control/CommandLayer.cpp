#include "control/CommandLayer.h"

#include "control/CommandTable.h"
#include "control/Request.h"

namespace vellumor::control {

using nlohmann::json;

CommandLayer::CommandLayer(ControlTarget& target) : target_(target) {}

CommandLayer::~CommandLayer() = default;

std::string CommandLayer::TooLongReply() {
  return ReplyText(
      nullptr,
      Outcome::Fail(ErrorCode::TooLong, "the request is longer than 65536 bytes; it was ignored"));
}

void CommandLayer::Submit(std::string request, ReplyHandler reply) {
  SubmitFrom(nullptr, request, std::move(reply));
}

void CommandLayer::SubmitNetwork(std::string request, bool hostPaths, ReplyHandler reply) {
  ParseOptions options;
  options.maxBytes = kMaxNetworkRequestBytes;
  options.hostPaths = hostPaths;
  ParseResult parsed = ParseRequest(request, options);
  if (!parsed.ok) {
    reply(ReplyText(parsed.request.requestId, Outcome::Fail(parsed.code, parsed.message)));
    return;
  }
  if (parsed.request.command == "watch") {
    reply(
        ReplyText(parsed.request.requestId,
                  Outcome::Fail(ErrorCode::Refused, "watch needs a connection that takes events")));
    return;
  }
  Dispatch(parsed.request, std::move(reply));
}

void CommandLayer::SubmitFrom(const std::shared_ptr<Session>& session, const std::string& text,
                              ReplyHandler reply) {
  ParseResult parsed = ParseRequest(text);
  if (!parsed.ok) {
    reply(ReplyText(parsed.request.requestId, Outcome::Fail(parsed.code, parsed.message)));
    return;
  }
  Request& request = parsed.request;
  if (request.command == "watch") {
    if (!session) {
      reply(ReplyText(
          request.requestId,
          Outcome::Fail(ErrorCode::Refused, "watch needs a connection that takes events")));
      return;
    }
    const std::string answer =
        ReplyText(request.requestId, Outcome::Ok({{"watching", true}, {"frames", request.frames}}));
    // The reply goes out under the lock events are published under, so that no event reaches
    // the connection before the reply that says it is watching.
    MutexLock lock(subscribersLock_);
    if (session->subscription == 0) {
      session->subscription = nextId_++;
      subscribers_[session->subscription] = Subscriber{session->events, request.frames};
      frameSubscribers_ += request.frames ? 1 : 0;
    } else {
      Subscriber& s = subscribers_[session->subscription];
      frameSubscribers_ += (request.frames ? 1 : 0) - (s.frames ? 1 : 0);
      s.frames = request.frames;
    }
    reply(answer);
    return;
  }
  Dispatch(request, std::move(reply));
}

void CommandLayer::Dispatch(Request& r, ReplyHandler reply) {
  // The reply is built where the target answers; the id travels with it.
  Done done = [reply = std::move(reply), id = r.requestId](const Outcome& outcome) {
    reply(ReplyText(id, outcome));
  };
  if (r.spec->run == nullptr) {
    done(Outcome::Fail(ErrorCode::Refused, r.command + " needs a connection that takes events"));
    return;
  }
  try {
    r.spec->run(target_, r, std::move(done));
  } catch (const std::exception& e) {
    // A target that cannot even take the request (no memory, no thread) answers here; a `done`
    // already moved into it is then its own to call.
    if (done) done(Outcome::Fail(ErrorCode::Internal, e.what()));
  }
}

int CommandLayer::Subscribe(EventHandler handler, bool frames) {
  MutexLock lock(subscribersLock_);
  const int id = nextId_++;
  subscribers_[id] = Subscriber{std::move(handler), frames};
  frameSubscribers_ += frames ? 1 : 0;
  return id;
}

void CommandLayer::Unsubscribe(int id) {
  MutexLock lock(subscribersLock_);
  const auto it = subscribers_.find(id);
  if (it == subscribers_.end()) return;
  frameSubscribers_ -= it->second.frames ? 1 : 0;
  subscribers_.erase(it);
}

void CommandLayer::EndSession(Session& session) {
  MutexLock lock(subscribersLock_);
  if (session.subscription == 0) return;
  const auto it = subscribers_.find(session.subscription);
  if (it != subscribers_.end()) {
    frameSubscribers_ -= it->second.frames ? 1 : 0;
    subscribers_.erase(it);
  }
  session.subscription = 0;
}

void CommandLayer::Publish(const json& event) {
  const bool frame = event.value("event", "") == "frame";
  std::string text;
  MutexLock lock(subscribersLock_);
  for (const auto& [id, subscriber] : subscribers_) {
    if (frame && !subscriber.frames) continue;
    if (text.empty()) text = event.dump(-1, ' ', false, json::error_handler_t::replace);
    subscriber.handler(text);
  }
}

bool CommandLayer::WantsFrames() const {
  MutexLock lock(subscribersLock_);
  return frameSubscribers_ > 0;
}

}  // namespace vellumor::control
