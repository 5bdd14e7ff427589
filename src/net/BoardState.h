// BoardState: what the bridge publishes, retained, under <prefix>/state/, kept from the command
// layer's status and messages replies and its events. It is fed text and never trusts it: a
// reply or event that is not what it expects changes nothing.
//
//   state/connected    "ON" or "OFF": the board is connected
//   state/playing      "ON" or "OFF": the player runs
//   state/showing      "idle", "message <row>" or "notification"
//   state/brightness   "low", "middle" or "high"
//   state/status       the last status reply's fields as one JSON object (without ok, request_id)
//   state/message/<n>  {"row": n, "type": "text"|"pictures"|"none", "text": ...} for each slot
//                      (a pictures message's text is its name)
//   state/frame        the current frame as a PNG (kept apart: see FramePng.h)
//   state/app/<name>   each app of the rotation as the apps reply lists it (an app removed or
//                      expired: an empty payload, which clears the retained one)
//   state/switch/clock, state/switch/date  "ON" or "OFF": the built-in app is in the rotation
//
// Not thread-safe: one thread (the bridge's state thread) owns it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace vellumor {

// The message slots the bridge shows: rows kFirstMessageRow .. kFirstMessageRow + kMessageSlots-1.
constexpr int kMessageSlots = 8;
constexpr int kFirstMessageRow = 1;

struct StateUpdate {
  std::string suffix;  // the topic below <prefix>/state/
  std::string payload;
};

class BoardState {
 public:
  BoardState();

  // Takes the fields of a status reply (ok true) or of an event that carries some of them;
  // returns the topics whose payload changed.
  std::vector<StateUpdate> ApplyStatus(const std::string& text);

  // Takes a messages reply (ok true, "messages": an array of the slots); returns the changed
  // slot topics.
  std::vector<StateUpdate> ApplyMessages(const std::string& text);
  // Takes an apps reply (ok true, "apps": an array of apps); returns the changed app topics.
  std::vector<StateUpdate> ApplyApps(const std::string& text);

  // Takes an event other than "frame": connected and disconnected change the connection at once,
  // an event with status fields applies them.
  std::vector<StateUpdate> ApplyEvent(const std::string& text);

  // The message rows of the slots (kFirstMessageRow .. kFirstMessageRow + kMessageSlots-1) the
  // list had at the last messages reply; null before the first.
  const std::set<int>* MessageRows() const { return rowsKnown_ ? &messageRows_ : nullptr; }

  // Every topic known so far, for publishing after a (re)connection.
  std::vector<StateUpdate> Snapshot() const;

  // The suffixes of every state topic this class may publish, known or not (for removal).
  static std::vector<std::string> AllSuffixes();

 private:
  std::vector<StateUpdate> Put(std::vector<StateUpdate> candidates);

  std::map<std::string, std::string> known_;
  std::set<int> messageRows_;
  bool rowsKnown_ = false;
};

// The kind of a command-layer text: "reply" (has "ok"), "event" (has "event") or "".
// `name` receives the event's name for events.
std::string ClassifyText(const std::string& text, std::string* name);

}  // namespace vellumor
