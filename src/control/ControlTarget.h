// ControlTarget: what the command layer asks of the program that takes orders.
//
// The command layer (CommandLayer) parses and checks every request; what reaches a target is
// always well formed: rows 1..8, picture lists of 1..12 paths, the texts of stored messages
// already in the LED font's code page (a notification's text stays UTF-8). The target carries the
// request out with the program's own operations (the message store's, the player's, the
// notification queue's) and answers through `done` exactly once, on any thread, possibly before the
// call returns. A target never waits for the GUI in these calls: it hands the work to the thread
// that owns it and answers from there.
//
// Events (the program's changes that watchers see) go to the EventSink the target was given.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "live/AppRegistry.h"
#include "playback/Notification.h"

namespace vellumor::control {

// The error codes of replies, by their names on the wire.
enum class ErrorCode {
  BadRequest,
  BadJson,
  TooLong,
  UnknownCommand,
  Refused,
  NotFound,
  Busy,
  Internal
};
const char* ErrorCodeName(ErrorCode code);

// One command's result: ok with the fields the reply carries beside "ok" and "request_id", or
// an error with a code and a message in the user's words.
struct Outcome {
  bool ok = true;
  ErrorCode code = ErrorCode::Internal;
  std::string message;
  nlohmann::json fields = nlohmann::json::object();

  static Outcome Ok(nlohmann::json fields = nlohmann::json::object()) {
    Outcome o;
    o.fields = std::move(fields);
    return o;
  }
  static Outcome Fail(ErrorCode code, std::string message) {
    Outcome o;
    o.ok = false;
    o.code = code;
    o.message = std::move(message);
    return o;
  }
};
using Done = std::function<void(Outcome)>;

// How long a notification stays and how it queues.
struct NotifyOptions {
  int direction = 2;  // RollDirection: UP 0, DOWN 1, LEFT 2, RIGHT 3, STABLE 4
  int speed = 7;      // speed step 1..8 of the store's table
  bool flash = false;
  int repeat = 1;         // 1..100 passes, when durationMs is 0
  int durationMs = 0;     // 100..3,600,000 when given
  std::string sound;      // WAV path as given (UTF-8); empty for none
  std::string soundData;  // or the sound's bytes (then `sound` is empty)
  int priority = 0;       // 0..9
  QueuePolicy policy = QueuePolicy::Stack;
  std::string key;  // required by the Key policy (it implies it), at most 64 bytes
};

// The longest notification text, in characters (code points). A notification is not stored, so
// it is not bound by the settings file's 255.
constexpr size_t kMaxNotificationLength = 1000;

// `text` (UTF-8, 1..kMaxNotificationLength characters, line breaks already spaces) or `pictures`
// (1..12 paths as given, UTF-8).
struct NotifyRequest {
  std::string text;
  std::vector<std::string> pictures;
  std::vector<std::string> pictureData;  // per picture: its bytes (its path then empty), or ""
  NotifyOptions options;
};

// A media path is in stored form (Windows-1252, or kept native: platform/Paths.h); a media
// given as bytes (`...Data`, non-empty) has no path yet: the target keeps the bytes in the
// program's media folder and stores that file's path.
struct PictureChange {
  std::string file;   // picture path (absolute or "Resource\..."); empty clears
  std::string voice;  // WAV path; empty for none
  std::string fileData;
  std::string voiceData;
};

// The fields `message_set` (and `add`) may change; those not given stay. Texts are Windows-1252.
struct MessageChanges {
  std::optional<std::string> text;   // TEXT: the text shown; BITMAP: the message's name
  std::optional<std::string> voice;  // TEXT only
  std::string voiceData;             // with `voice` (then empty): the sound's bytes
  std::optional<std::vector<PictureChange>> pictures;  // BITMAP only: slots 1..n, the rest cleared
  std::optional<int> direction;                        // RollDirection
  std::optional<int> speed;                            // 1..8
  std::optional<bool> flash;
  bool Empty() const { return !text && !voice && !pictures && !direction && !speed && !flash; }
};

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Publishes one event object (it has "event"). Any thread; returns at once.
  virtual void Publish(const nlohmann::json& event) = 0;
  // True when some watcher takes "frame" events (building them is then worth it).
  virtual bool WantsFrames() const = 0;
};

class ControlTarget {
 public:
  virtual ~ControlTarget() = default;

  virtual void Notify(NotifyRequest request, Done done) = 0;
  // `all`: every notification; a key: those with that key; neither: the one showing.
  virtual void Dismiss(bool all, std::string key, Done done) = 0;
  virtual void Messages(Done done) = 0;
  virtual void Message(int row, Done done) = 0;
  virtual void SetMessage(int row, MessageChanges changes, Done done) = 0;
  virtual void Add(int type, MessageChanges changes, Done done) = 0;  // TEXT or BITMAP
  virtual void Remove(int row, Done done) = 0;
  virtual void Swap(int row, int other, Done done) = 0;
  virtual void Brightness(int level, Done done) = 0;  // 0 low, 1 middle, 2 high
  virtual void Send(Done done) = 0;
  virtual void Stop(Done done) = 0;
  virtual void Play(Done done) = 0;
  virtual void Status(Done done) = 0;
  virtual void Show(Done done) = 0;
  // The boards present, each with its stable key and its place in the sign, and the mode.
  virtual void Boards(Done done) {
    const Done finish = std::move(done);  // answered once, here
    finish(Outcome::Fail(ErrorCode::Refused, "this program does not list its boards"));
  }

  // Live apps (live/AppRegistry.h): the app is well formed (CheckApp) but its media not yet
  // checked. A target without apps refuses them.
  // NOLINTNEXTLINE(performance-unnecessary-value-param): the overrides keep what they take
  virtual void AppSet(live::App /*app*/, Done done) {
    const Done finish = std::move(done);
    finish(Outcome::Fail(ErrorCode::Refused, "this program keeps no apps"));
  }
  // NOLINTNEXTLINE(performance-unnecessary-value-param): as above
  virtual void AppRemove(std::string /*name*/, Done done) {
    const Done finish = std::move(done);
    finish(Outcome::Fail(ErrorCode::Refused, "this program keeps no apps"));
  }
  virtual void Apps(Done done) {
    const Done finish = std::move(done);  // answered once, here
    finish(Outcome::Fail(ErrorCode::Refused, "this program keeps no apps"));
  }
};

}  // namespace vellumor::control
