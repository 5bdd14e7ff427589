#include "net/BoardState.h"

#include <nlohmann/json.hpp>

#include "platform/JsonNesting.h"

namespace vellumor {
namespace {

using nlohmann::json;

constexpr size_t kMaxText = 256 * 1024;

json ParseObject(const std::string& text) {
  if (text.size() > kMaxText || !JsonNestingWithin(text)) return json();
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return json();
  return value;
}

std::string Dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

const char* OnOff(bool on) { return on ? "ON" : "OFF"; }

// "idle", "message <row>" or "notification"; "" when `showing` is none of the known forms.
std::string ShowingText(const json& showing) {
  if (showing.is_null()) return "idle";
  if (!showing.is_object()) return "";
  auto kind = showing.find("kind");
  if (kind == showing.end() || !kind->is_string()) return "";
  if (*kind == "message") {
    auto row = showing.find("row");
    if (row != showing.end() && row->is_number_integer()) {
      return "message " + std::to_string(row->get<long long>());
    }
    return "message";
  }
  if (*kind == "notification") return "notification";
  return "";
}

void StatusFields(const json& status, std::vector<StateUpdate>& out) {
  if (auto v = status.find("connected"); v != status.end() && v->is_boolean()) {
    out.push_back({"connected", OnOff(v->get<bool>())});
  }
  if (auto v = status.find("playing"); v != status.end() && v->is_boolean()) {
    out.push_back({"playing", OnOff(v->get<bool>())});
  }
  if (auto v = status.find("showing"); v != status.end()) {
    const std::string text = ShowingText(*v);
    if (!text.empty()) out.push_back({"showing", text});
  }
  if (auto v = status.find("brightness"); v != status.end() && v->is_string()) {
    const std::string level = v->get<std::string>();
    if (level == "low" || level == "middle" || level == "high") {
      out.push_back({"brightness", level});
    }
  }
}

}  // namespace

BoardState::BoardState() = default;

std::string ClassifyText(const std::string& text, std::string* name) {
  const json value = ParseObject(text);
  if (!value.is_object()) return "";
  if (auto event = value.find("event"); event != value.end() && event->is_string()) {
    if (name) *name = event->get<std::string>();
    return "event";
  }
  if (value.contains("ok")) return "reply";
  return "";
}

std::vector<StateUpdate> BoardState::Put(std::vector<StateUpdate> candidates) {
  std::vector<StateUpdate> changed;
  for (StateUpdate& update : candidates) {
    auto it = known_.find(update.suffix);
    if (it != known_.end() && it->second == update.payload) continue;
    known_[update.suffix] = update.payload;
    changed.push_back(std::move(update));
  }
  return changed;
}

std::vector<StateUpdate> BoardState::ApplyStatus(const std::string& text) {
  json status = ParseObject(text);
  if (!status.is_object()) return {};
  if (auto ok = status.find("ok"); ok != status.end() && !(ok->is_boolean() && ok->get<bool>())) {
    return {};
  }
  std::vector<StateUpdate> candidates;
  StatusFields(status, candidates);
  if (status.contains("ok")) {
    status.erase("ok");
    status.erase("request_id");
    candidates.push_back({"status", Dump(status)});
  }
  return Put(std::move(candidates));
}

std::vector<StateUpdate> BoardState::ApplyEvent(const std::string& text) {
  const json event = ParseObject(text);
  if (!event.is_object()) return {};
  auto name = event.find("event");
  if (name == event.end() || !name->is_string()) return {};
  std::vector<StateUpdate> candidates;
  if (*name == "connected") candidates.push_back({"connected", "ON"});
  if (*name == "disconnected") candidates.push_back({"connected", "OFF"});
  json fields = event;
  fields.erase("event");
  // "connected": the board's state, never the event's own name.
  if (*name == "connected" || *name == "disconnected") fields.erase("connected");
  StatusFields(fields, candidates);
  return Put(std::move(candidates));
}

std::vector<StateUpdate> BoardState::ApplyMessages(const std::string& text) {
  const json reply = ParseObject(text);
  if (!reply.is_object()) return {};
  if (auto ok = reply.find("ok"); ok != reply.end() && !(ok->is_boolean() && ok->get<bool>())) {
    return {};
  }
  auto messages = reply.find("messages");
  if (messages == reply.end() || !messages->is_array()) return {};

  std::map<long long, json> slots;
  long long position = kFirstMessageRow;
  for (const json& entry : *messages) {
    long long row = position++;
    json slot = {{"type", "text"}, {"text", ""}};
    if (entry.is_string()) {
      slot["text"] = entry;
    } else if (entry.is_object()) {
      if (auto r = entry.find("row"); r != entry.end() && r->is_number_integer()) {
        row = r->get<long long>();
      }
      for (const char* key : {"text", "content", "name"}) {
        if (auto t = entry.find(key); t != entry.end() && t->is_string()) {
          slot["text"] = *t;
          break;
        }
      }
      if (auto t = entry.find("type"); t != entry.end() && t->is_string()) {
        std::string type = t->get<std::string>();
        for (char& c : type) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        slot["type"] = type;
      }
    } else {
      continue;
    }
    slots[row] = std::move(slot);
  }

  messageRows_.clear();
  rowsKnown_ = true;
  std::vector<StateUpdate> candidates;
  for (int row = kFirstMessageRow; row < kFirstMessageRow + kMessageSlots; ++row) {
    json slot = {{"row", row}, {"type", "none"}, {"text", ""}};
    if (auto it = slots.find(row); it != slots.end()) {
      messageRows_.insert(row);
      slot["type"] = it->second["type"];
      slot["text"] = it->second["text"];
    }
    candidates.push_back({"message/" + std::to_string(row), Dump(slot)});
  }
  return Put(std::move(candidates));
}

std::vector<StateUpdate> BoardState::ApplyApps(const std::string& text) {
  const json reply = ParseObject(text);
  if (!reply.is_object()) return {};
  if (auto ok = reply.find("ok"); ok == reply.end() || !(ok->is_boolean() && ok->get<bool>())) {
    return {};
  }
  auto apps = reply.find("apps");
  if (apps == reply.end() || !apps->is_array()) return {};
  std::set<std::string> names;
  std::vector<StateUpdate> candidates;
  for (const json& app : *apps) {
    if (!app.is_object()) continue;
    auto name = app.find("name");
    if (name == app.end() || !name->is_string()) continue;
    const std::string n = name->get<std::string>();
    // A name becomes a topic level: only the names the program gives apps.
    if (n.empty() || n.size() > 32 ||
        n.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_-") != std::string::npos)
      continue;
    names.insert(n);
    candidates.push_back({"app/" + n, Dump(app)});
  }
  for (const auto& [suffix, payload] : known_) {
    if (suffix.rfind("app/", 0) == 0 && !names.count(suffix.substr(4)))
      candidates.push_back({suffix, ""});
  }
  candidates.push_back({"switch/clock", OnOff(names.count("clock") != 0)});
  candidates.push_back({"switch/date", OnOff(names.count("date") != 0)});
  std::vector<StateUpdate> changed = Put(std::move(candidates));
  for (auto it = known_.begin(); it != known_.end();) {
    it = it->first.rfind("app/", 0) == 0 && it->second.empty() ? known_.erase(it) : std::next(it);
  }
  return changed;
}

std::vector<StateUpdate> BoardState::Snapshot() const {
  std::vector<StateUpdate> all;
  for (const auto& [suffix, payload] : known_) all.push_back({suffix, payload});
  return all;
}

std::vector<std::string> BoardState::AllSuffixes() {
  std::vector<std::string> all = {"connected", "playing", "showing",      "brightness",
                                  "status",    "frame",   "switch/clock", "switch/date"};
  for (int row = kFirstMessageRow; row < kFirstMessageRow + kMessageSlots; ++row) {
    all.push_back("message/" + std::to_string(row));
  }
  return all;
}

}  // namespace vellumor
