#include "control/Request.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "platform/Base64.h"
#include "platform/CodePage.h"
#include "platform/JsonNesting.h"
#include "platform/Paths.h"
#include "render/CompiledMessage.h"
#include "store/MessageRecord.h"

namespace vellumor::control {

using nlohmann::json;

const char* ErrorCodeName(ErrorCode code) {
  switch (code) {
    case ErrorCode::BadRequest:
      return "bad_request";
    case ErrorCode::BadJson:
      return "bad_json";
    case ErrorCode::TooLong:
      return "too_long";
    case ErrorCode::UnknownCommand:
      return "unknown_command";
    case ErrorCode::Refused:
      return "refused";
    case ErrorCode::NotFound:
      return "not_found";
    case ErrorCode::Busy:
      return "busy";
    case ErrorCode::Internal:
      return "internal";
  }
  return "internal";
}

const char* DirectionName(int direction) {
  switch (direction) {
    case RollDirection::UP:
      return "up";
    case RollDirection::DOWN:
      return "down";
    case RollDirection::LEFT:
      return "left";
    case RollDirection::RIGHT:
      return "right";
    default:
      return "stable";
  }
}

const char* BrightnessName(int level) {
  switch (level) {
    case 0:
      return "low";
    case 1:
      return "middle";
    default:
      return "high";
  }
}

namespace {

// A failed check: the code and the message in the user's words.
struct Invalid {
  ErrorCode code;
  std::string message;
};

Invalid Bad(std::string message) { return Invalid{ErrorCode::BadRequest, std::move(message)}; }

// The arguments of one request, read by name; every name read is remembered, so that a name
// the command does not know is reported.
class Arguments {
 public:
  Arguments(const json& object, const std::string& command) : object_(object), command_(command) {}

  const json* Get(const char* name) {
    known_.push_back(name);
    const auto it = object_.find(name);
    return it == object_.end() || it->is_null() ? nullptr : &*it;
  }

  bool Has(const char* name) { return Get(name) != nullptr; }

  int Int(const char* name, int low, int high, int fallback, bool required = false) {
    const json* value = Get(name);
    if (value == nullptr) {
      if (required) throw Bad(command_ + " needs \"" + name + "\"");
      return fallback;
    }
    if (!value->is_number_integer() && !value->is_number_unsigned()) {
      throw Bad("\"" + std::string(name) + "\" must be a whole number");
    }
    const long long n =
        value->is_number_unsigned()
            ? static_cast<long long>(std::min<uint64_t>(value->get<uint64_t>(), 1u << 30))
            : value->get<long long>();
    if (n < low || n > high) {
      throw Bad("\"" + std::string(name) + "\" must be from " + std::to_string(low) + " to " +
                std::to_string(high));
    }
    return static_cast<int>(n);
  }

  bool Bool(const char* name, bool fallback) {
    const json* value = Get(name);
    if (value == nullptr) return fallback;
    if (!value->is_boolean()) throw Bad("\"" + std::string(name) + "\" must be true or false");
    return value->get<bool>();
  }

  std::optional<std::string> String(const char* name) {
    const json* value = Get(name);
    if (value == nullptr) return std::nullopt;
    if (!value->is_string()) throw Bad("\"" + std::string(name) + "\" must be a text");
    return value->get<std::string>();
  }

  // One of `choices`, as its index.
  std::optional<int> Choice(const char* name, std::initializer_list<const char*> choices) {
    const auto text = String(name);
    if (!text) return std::nullopt;
    int i = 0;
    std::string list;
    for (const char* choice : choices) {
      if (*text == choice) return i;
      list += (i == 0 ? "" : ", ") + std::string(choice);
      ++i;
    }
    throw Bad("\"" + std::string(name) + "\" must be one of: " + list);
  }

  const json* Array(const char* name) {
    const json* value = Get(name);
    if (value != nullptr && !value->is_array())
      throw Bad("\"" + std::string(name) + "\" must be a list");
    return value;
  }

  void RejectUnknown() const {
    for (const auto& item : object_.items()) {
      if (item.key() == "command" || item.key() == "request_id") continue;
      if (std::find(known_.begin(), known_.end(), item.key()) == known_.end()) {
        throw Bad("unknown argument \"" + item.key() + "\" for " + command_);
      }
    }
  }

 private:
  const json& object_;
  const std::string& command_;
  std::vector<std::string> known_;
};

// Control characters would break the settings file's lines and mean nothing on the board.
void CheckNoControls(const std::string& text, const char* name) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F)
      throw Bad("\"" + std::string(name) + "\" must not hold control characters");
  }
}

// A line break (CRLF, LF or CR) as one space: a notification is one line on the board, as the
// store makes a stored text one line.
std::string LineBreaksAsSpaces(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i] == '\r' || text[i] == '\n' ? ' ' : text[i];
  }
  return out;
}

std::string BoardText(const std::string& utf8, const char* name, size_t maxCharacters,
                      bool allowEmpty) {
  CheckNoControls(utf8, name);
  // Stored as "?", the character would be lost without a word; the editor refuses it too.
  if (const char32_t missing = FirstCharacterNotInCp1252(utf8); missing != 0)
    throw Bad("\"" + std::string(name) + "\": " + Cp1252RefusalText(missing));
  std::string text = Cp1252FromUtf8(utf8);
  if (text.empty() && !allowEmpty) throw Bad("\"" + std::string(name) + "\" must not be empty");
  if (text.size() > maxCharacters) {
    throw Bad("\"" + std::string(name) + "\" is longer than " + std::to_string(maxCharacters) +
              " characters");
  }
  return text;
}

// A path as the store keeps it (Windows-1252, or kept native when the code page cannot hold
// it), at most 259 bytes in that form.
std::string StoredPath(const std::string& utf8, const char* name) {
  CheckNoControls(utf8, name);
  std::string stored = StoredFromNativePath(utf8);
  if (stored.size() > static_cast<size_t>(kMaxPathLength))
    throw Bad("a path in \"" + std::string(name) + "\" is longer than 259 characters");
  return stored;
}

const char* const kNoHostPaths =
    " names a file of this computer, which this way in may not (send the file's bytes as "
    "{\"data\": \"<base64>\"}, or allow it with allow_host_paths=yes in vellumor.conf)";

// A path given by a sender that may not name this computer's files: only a relative path, which
// stays inside the program folder (the media check sees to that), or none.
void CheckHostPath(const ParseOptions& options, const std::string& stored, const char* name) {
  if (!options.hostPaths && IsAbsoluteStoredPath(stored))
    throw Bad("\"" + std::string(name) + "\"" + kNoHostPaths);
}

// A media value: a path, or {"data": "<base64>"}, the file's bytes.
void ReadMedia(const ParseOptions& options, const json& value, const char* name, std::string& path,
               std::string& data) {
  if (value.is_string()) {
    path = StoredPath(value.get<std::string>(), name);
    CheckHostPath(options, path, name);
    return;
  }
  if (!value.is_object())
    throw Bad("\"" + std::string(name) + "\" must be a path or {\"data\": \"<base64>\"}");
  for (const auto& field : value.items()) {
    if (field.key() != "data")
      throw Bad("unknown field \"" + field.key() + "\" in \"" + name + "\"");
  }
  const auto it = value.find("data");
  if (it == value.end() || !it->is_string())
    throw Bad("\"" + std::string(name) + "\" needs \"data\", the file's bytes in base64");
  if (!DecodeBase64(it->get<std::string>(), kMaxMediaBytes, data) || data.empty()) {
    data.clear();
    throw Bad("\"data\" in \"" + std::string(name) +
              "\" must be the file's bytes in base64, at most " +
              std::to_string(kMaxMediaBytes / 1024) + " KiB");
  }
}

int Direction(Arguments& args, const char* name, int fallback) {
  const auto choice = args.Choice(name, {"up", "down", "left", "right", "stable"});
  return choice ? *choice : fallback;
}

void ReadNotifyOptions(Arguments& args, NotifyOptions& options, const ParseOptions& parse) {
  options.direction = Direction(args, "effect", RollDirection::LEFT);
  options.speed = args.Int("speed", 1, 8, options.speed);
  options.flash = args.Bool("flash", false);
  const bool hasRepeat = args.Has("repeat");
  options.repeat = args.Int("repeat", 1, 100, 1);
  if (const json* duration = args.Get("duration")) {
    if (hasRepeat) throw Bad("give either \"repeat\" or \"duration\", not both");
    if (!duration->is_number()) throw Bad("\"duration\" must be a number of seconds");
    const double seconds = duration->get<double>();
    if (!(seconds >= 0.1 && seconds <= 3600))
      throw Bad("\"duration\" must be from 0.1 to 3600 seconds");
    options.durationMs = static_cast<int>(std::lround(seconds * 1000));
  }
  if (const json* sound = args.Get("sound"); sound != nullptr && sound->is_object()) {
    std::string path;
    ReadMedia(parse, *sound, "sound", path, options.soundData);
  } else if (const auto text = args.String("sound")) {
    options.sound = *text;
  }
  CheckNoControls(options.sound, "sound");
  if (options.sound.size() > 4096) throw Bad("\"sound\" is too long a path");
  if (!options.sound.empty()) CheckHostPath(parse, StoredFromNativePath(options.sound), "sound");
  options.priority = args.Int("priority", 0, 9, 0);
  const auto policy = args.Choice("policy", {"stack", "replace", "key"});
  if (const auto key = args.String("key")) options.key = *key;
  CheckNoControls(options.key, "key");
  if (options.key.size() > kMaxKeyBytes) throw Bad("\"key\" is longer than 64 bytes");
  if (policy) {
    options.policy = *policy == 0   ? QueuePolicy::Stack
                     : *policy == 1 ? QueuePolicy::Replace
                                    : QueuePolicy::Key;
  } else if (!options.key.empty()) {
    options.policy = QueuePolicy::Key;
  }
  if (options.policy == QueuePolicy::Key && options.key.empty())
    throw Bad("the key policy needs a \"key\"");
}

std::vector<std::string> PictureFiles(Arguments& args, const ParseOptions& options,
                                      std::vector<std::string>& pictureData) {
  const json* files = args.Array("files");
  if (files == nullptr) throw Bad("picture needs \"files\", a list of 1 to 12 picture paths");
  if (files->empty() || files->size() > static_cast<size_t>(kMaxPictures)) {
    throw Bad("\"files\" must hold 1 to 12 picture paths");
  }
  std::vector<std::string> paths;
  for (const json& file : *files) {
    if (file.is_object()) {
      std::string path;
      std::string bytes;
      ReadMedia(options, file, "files", path, bytes);
      paths.emplace_back();
      pictureData.push_back(std::move(bytes));
      continue;
    }
    if (!file.is_string() || file.get<std::string>().empty())
      throw Bad("each of \"files\" must be a path or {\"data\": \"<base64>\"}");
    CheckNoControls(file.get<std::string>(), "files");
    if (file.get<std::string>().size() > 4096) throw Bad("a path in \"files\" is too long");
    CheckHostPath(options, StoredFromNativePath(file.get<std::string>()), "files");
    paths.push_back(file.get<std::string>());
    pictureData.emplace_back();
  }
  return paths;
}

void ReadChanges(Arguments& args, MessageChanges& changes, const ParseOptions& options) {
  if (const auto text = args.String("text"))
    changes.text = BoardText(*text, "text", kMaxContentLength, true);
  if (const json* voice = args.Get("voice")) {
    std::string path;
    std::string data;
    ReadMedia(options, *voice, "voice", path, data);
    changes.voice = std::move(path);
    changes.voiceData = std::move(data);
  }
  if (const json* pictures = args.Array("pictures")) {
    if (pictures->size() > static_cast<size_t>(kMaxPictures))
      throw Bad("\"pictures\" holds at most 12 pictures");
    std::vector<PictureChange> list;
    for (const json& item : *pictures) {
      PictureChange change;
      if (item.is_string()) {
        ReadMedia(options, item, "pictures", change.file, change.fileData);
      } else if (item.is_object() && item.contains("data")) {
        ReadMedia(options, item, "pictures", change.file, change.fileData);
      } else if (item.is_object()) {
        for (const auto& field : item.items()) {
          if (field.key() != "file" && field.key() != "voice") {
            throw Bad("unknown field \"" + field.key() + "\" in \"pictures\"");
          }
          if (!field.value().is_string() && !field.value().is_object())
            throw Bad("\"" + field.key() + "\" in \"pictures\" must be a path or {\"data\": ...}");
        }
        if (const auto file = item.find("file"); file != item.end())
          ReadMedia(options, *file, "pictures", change.file, change.fileData);
        if (const auto voice = item.find("voice"); voice != item.end())
          ReadMedia(options, *voice, "pictures", change.voice, change.voiceData);
      } else {
        throw Bad("each of \"pictures\" must be a path or {\"file\": ..., \"voice\": ...}");
      }
      list.push_back(std::move(change));
    }
    changes.pictures = std::move(list);
  }
  if (args.Has("direction")) changes.direction = Direction(args, "direction", RollDirection::LEFT);
  if (args.Has("speed")) changes.speed = args.Int("speed", 1, 8, 1);
  if (args.Has("flash")) changes.flash = args.Bool("flash", false);
}

// app_set: the app's kind follows from what is given (text, pictures, bars, progress) or its
// name (the built-ins clock and date).
void ReadApp(Arguments& args, live::App& app, const ParseOptions& options) {
  const auto name = args.String("name");
  if (!name) throw Bad("app_set needs \"name\"");
  app.name = *name;
  int kinds = 0;
  if (const auto text = args.String("text")) {
    app.kind = live::AppKind::Text;
    app.text = LineBreaksAsSpaces(*text);
    CheckNoControls(app.text, "text");
    ++kinds;
  }
  if (const json* files = args.Array("pictures")) {
    app.kind = live::AppKind::Pictures;
    for (const json& f : *files) {
      if (!f.is_string() || f.get<std::string>().empty())
        throw Bad("each of \"pictures\" must be a path");
      CheckNoControls(f.get<std::string>(), "pictures");
      const std::string stored = StoredFromNativePath(f.get<std::string>());
      CheckHostPath(options, stored, "pictures");
      app.pictures.push_back(stored);
    }
    ++kinds;
  }
  if (const json* values = args.Array("bars")) {
    app.kind = live::AppKind::Bars;
    for (const json& v : *values) {
      if (!v.is_number()) throw Bad("each of \"bars\" must be a number");
      app.values.push_back(v.get<double>());
    }
    ++kinds;
  }
  if (const json* max = args.Get("max")) {
    if (!max->is_number()) throw Bad("\"max\" must be a number");
    app.max = max->get<double>();
  }
  if (const json* percent = args.Get("progress")) {
    if (!percent->is_number()) throw Bad("\"progress\" must be a number from 0 to 100");
    app.kind = live::AppKind::Progress;
    app.percent = percent->get<double>();
    ++kinds;
  }
  if (const auto label = args.String("label")) app.label = *label;
  app.blink = args.Bool("blink", false);
  if (app.name == "clock" || app.name == "date") {
    if (kinds != 0) throw Bad("the built-in app \"" + app.name + "\" takes no content");
    app.kind = app.name == "clock" ? live::AppKind::Clock : live::AppKind::Date;
  } else if (kinds != 1) {
    throw Bad("app_set needs one of \"text\", \"pictures\", \"bars\" or \"progress\"");
  }
  app.direction = Direction(args, "effect", RollDirection::LEFT);
  app.speed = args.Int("speed", 1, 8, app.speed);
  app.flash = args.Bool("flash", false);
  app.lifetime = args.Int("lifetime", 0, static_cast<int>(live::kMaxLifetimeSeconds), 0);
  app.position = args.Int("position", 1, kMaxMessages, 0);
  app.every = args.Int("every", 1, live::kMaxEvery, 1);
  const std::string why = live::CheckApp(app);
  if (!why.empty()) throw Bad(why);
}

void ReadArguments(const json& object, Request& r, const ParseOptions& options) {
  Arguments args(object, r.command);
  const std::string& c = r.command;
  if (c == "notify") {
    const auto given = args.String("text");
    if (!given) throw Bad("notify needs \"text\"");
    // Notifications are drawn from UTF-8 (the LED font, then the Unicode font); only stored
    // messages are held in the code page.
    const std::string text = LineBreaksAsSpaces(*given);
    CheckNoControls(text, "text");
    if (text.empty()) throw Bad("\"text\" must not be empty");
    if (DecodeUtf8(text).size() > kMaxNotificationLength) {
      throw Bad("\"text\" is longer than " + std::to_string(kMaxNotificationLength) +
                " characters");
    }
    r.notify.text = text;
    ReadNotifyOptions(args, r.notify.options, options);
  } else if (c == "picture") {
    r.notify.pictures = PictureFiles(args, options, r.notify.pictureData);
    ReadNotifyOptions(args, r.notify.options, options);
  } else if (c == "dismiss") {
    r.all = args.Bool("all", false);
    if (const auto key = args.String("key")) r.key = *key;
    if (r.all && !r.key.empty()) throw Bad("give either \"all\" or \"key\", not both");
  } else if (c == "message" || c == "remove") {
    r.row = args.Int("row", 1, kMaxMessages, 0, true);
  } else if (c == "message_set") {
    r.row = args.Int("row", 1, kMaxMessages, 0, true);
    ReadChanges(args, r.changes, options);
    if (r.changes.Empty()) throw Bad("message_set needs at least one field to change");
  } else if (c == "add") {
    const auto type = args.Choice("type", {"text", "pictures"});
    r.type = type && *type == 1 ? MessageType::BITMAP : MessageType::TEXT;
    ReadChanges(args, r.changes, options);
  } else if (c == "swap") {
    r.row = args.Int("row", 1, kMaxMessages, 0, true);
    r.other = args.Int("with", 1, kMaxMessages, 0, true);
  } else if (c == "brightness") {
    const auto level = args.Choice("level", {"low", "middle", "high"});
    if (!level) throw Bad("brightness needs \"level\": low, middle or high");
    r.level = *level;
  } else if (c == "watch") {
    r.frames = args.Bool("frames", false);
  } else if (c == "app_set") {
    ReadApp(args, r.app, options);
  } else if (c == "app_remove") {
    const auto name = args.String("name");
    if (!name || name->empty()) throw Bad("app_remove needs \"name\"");
    r.app.name = *name;
  } else if (c == "apps" || c == "messages" || c == "send" || c == "stop" || c == "play" ||
             c == "status" || c == "show") {
  } else {
    throw Invalid{ErrorCode::UnknownCommand, "unknown command \"" + c + "\""};
  }
  args.RejectUnknown();
}

}  // namespace

ParseResult ParseRequest(std::string_view line, const ParseOptions& options) {
  ParseResult result;
  if (line.size() > options.maxBytes) {
    result.code = ErrorCode::TooLong;
    result.message = "the request is longer than " + std::to_string(options.maxBytes) + " bytes";
    return result;
  }
  if (!JsonNestingWithin(line)) {
    result.code = ErrorCode::BadJson;
    result.message = "the request nests arrays or objects more than " +
                     std::to_string(kMaxJsonNesting) + " levels deep";
    return result;
  }
  json object = json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
  if (object.is_discarded()) {
    result.code = ErrorCode::BadJson;
    result.message = "the request is not valid JSON (one object per line, UTF-8)";
    return result;
  }
  if (!object.is_object()) {
    result.message = "a request must be a JSON object";
    return result;
  }
  if (const auto id = object.find("request_id"); id != object.end()) result.request.requestId = *id;
  const auto command = object.find("command");
  if (command == object.end() || !command->is_string()) {
    result.message = "a request needs \"command\", the command's name";
    return result;
  }
  result.request.command = command->get<std::string>();
  try {
    ReadArguments(object, result.request, options);
  } catch (const Invalid& invalid) {
    result.code = invalid.code;
    result.message = invalid.message;
    return result;
  }
  result.ok = true;
  return result;
}

std::string ReplyText(const json& requestId, const Outcome& outcome) {
  json reply = json::object();
  reply["ok"] = outcome.ok;
  reply["request_id"] = requestId;
  if (outcome.ok) {
    for (const auto& item : outcome.fields.items()) {
      if (item.key() != "ok" && item.key() != "request_id") reply[item.key()] = item.value();
    }
  } else {
    reply["error"] = {{"code", ErrorCodeName(outcome.code)}, {"message", outcome.message}};
  }
  // Texts from the board's code page are valid UTF-8 by now; anything else is replaced rather
  // than thrown about.
  return reply.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace vellumor::control
