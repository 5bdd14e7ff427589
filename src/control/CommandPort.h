// CommandPort: the one way into the command layer that every outside channel uses.
//
// The control socket, the MQTT bridge and anything else that takes orders from outside hand each
// request to a CommandPort as one JSON object in text and get exactly one reply back, also one
// JSON object in text. Neither side parses the other's rules: the command layer alone knows the
// commands, their arguments, their errors and what they do to the store and the player.
//
// Requests carry "command" (the command's name, as in vellumorctl) and may carry "request_id",
// which the reply echoes. A reply has "ok": true with the command's results, or "ok": false with
// "error": {"code": ..., "message": ...}. Events are objects with "event" (connected,
// disconnected, showing, saved, queue, messages, brightness, playing, frame) and never appear
// as replies. docs/control.md and docs/control.schema.json hold the whole schema.
//
// Threads: Submit may be called from any thread and never waits for the GUI, the player or the
// board; `reply` runs once, on any thread, possibly before Submit returns. Event handlers run on
// any thread and must not block (queue the text and return).
#pragma once

#include <functional>
#include <string>

namespace vellumor {

class CommandPort {
 public:
  using ReplyHandler = std::function<void(std::string reply)>;
  using EventHandler = std::function<void(const std::string& event)>;

  virtual ~CommandPort() = default;

  // Runs one request; `reply` receives its reply line (no line break) exactly once.
  virtual void Submit(std::string request, ReplyHandler reply) = 0;

  // The same for a network way in (MQTT): a request up to 4 MiB, whose pictures and sounds come
  // as bytes; it names files of this computer (absolute paths) only when `hostPaths` is true,
  // which only vellumor.conf can make it. A port that knows no difference runs it as Submit.
  virtual void SubmitNetwork(std::string request, bool hostPaths, ReplyHandler reply) {
    (void)hostPaths;
    Submit(std::move(request), std::move(reply));
  }

  // Delivers every later event to `handler` until Unsubscribe; the "frame" events (every frame
  // sent to the board) only when `frames` is true. Returns the subscription's id (> 0).
  virtual int Subscribe(EventHandler handler, bool frames) = 0;
  virtual void Unsubscribe(int id) = 0;
};

}  // namespace vellumor
