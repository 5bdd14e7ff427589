#include "control/CommandTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "control/Request.h"
#include "live/AppRegistry.h"
#include "live/Charts.h"
#include "model/MessageRecord.h"
#include "platform/Base64.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"

#ifndef VELLUMOR_VERSION
#define VELLUMOR_VERSION "0"
#endif

namespace vellumor::control {

using nlohmann::json;
using nlohmann::ordered_json;

const char* ProgramVersion() { return VELLUMOR_VERSION; }

Argument Argument::Required(std::string whenMissing) const {
  Argument a = *this;
  a.required = true;
  a.missing = std::move(whenMissing);
  return a;
}

Argument Argument::Default(std::string text) const {
  Argument a = *this;
  a.defaultText = std::move(text);
  return a;
}

const Argument* Command::Find(std::string_view argument) const {
  for (const Argument& a : arguments) {
    if (a.name == argument) return &a;
  }
  return nullptr;
}

namespace {

Invalid Bad(std::string message) { return Invalid{ErrorCode::BadRequest, std::move(message)}; }

std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// A bound as people write it: 3600, 0.1.
std::string Figure(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// ---- The texts and paths of requests ----

// Control characters would break the settings file's lines and mean nothing on the board.
void CheckNoControls(const std::string& text, std::string_view name) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) throw Bad(Quoted(name) + " must not hold control characters");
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

std::string BoardText(const std::string& utf8, std::string_view name, size_t maxCharacters,
                      bool allowEmpty) {
  CheckNoControls(utf8, name);
  // Stored as "?", the character would be lost without a word; the editor refuses it too.
  if (const char32_t missing = FirstCharacterNotInCp1252(utf8); missing != 0)
    throw Bad(Quoted(name) + ": " + Cp1252RefusalText(missing));
  std::string text = Cp1252FromUtf8(utf8);
  if (text.empty() && !allowEmpty) throw Bad(Quoted(name) + " must not be empty");
  if (text.size() > maxCharacters) {
    throw Bad(Quoted(name) + " is longer than " + std::to_string(maxCharacters) + " characters");
  }
  return text;
}

// Notifications are drawn from UTF-8 (the LED font, then the Unicode font); only stored
// messages are held in the code page.
std::string NotificationText(const std::string& given, std::string_view name,
                             size_t maxCharacters) {
  std::string text = LineBreaksAsSpaces(given);
  CheckNoControls(text, name);
  if (text.empty()) throw Bad(Quoted(name) + " must not be empty");
  if (maxCharacters > 0 && DecodeUtf8(text).size() > maxCharacters) {
    throw Bad(Quoted(name) + " is longer than " + std::to_string(maxCharacters) + " characters");
  }
  return text;
}

std::string PlainText(const std::string& text, const Argument& a) {
  CheckNoControls(text, a.name);
  if (a.low > 0 && text.empty()) throw Bad(Quoted(a.name) + " must not be empty");
  if (a.high > 0 && text.size() > static_cast<size_t>(a.high)) {
    throw Bad(Quoted(a.name) + " is longer than " + Figure(a.high) + " bytes");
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

// ---- The generic checks: one argument against its declaration ----

json CheckValue(const Argument& a, const json& value) {
  switch (a.type) {
    case ArgumentType::Integer: {
      if (!value.is_number_integer() && !value.is_number_unsigned())
        throw Bad(Quoted(a.name) + " must be a whole number");
      const long long n =
          value.is_number_unsigned()
              ? static_cast<long long>(std::min<uint64_t>(value.get<uint64_t>(), 1u << 30))
              : value.get<long long>();
      if (n < a.low || n > a.high) {
        throw Bad(Quoted(a.name) + " must be from " + Figure(a.low) + " to " + Figure(a.high));
      }
      return n;
    }
    case ArgumentType::Number: {
      const std::string unit = a.unit.empty() ? "" : " " + a.unit;
      if (!value.is_number())
        throw Bad(Quoted(a.name) + " must be a number" + (a.unit.empty() ? "" : " of " + a.unit));
      const double n = value.get<double>();
      if (!(n >= a.low && n <= a.high)) {
        throw Bad(Quoted(a.name) + " must be from " + Figure(a.low) + " to " + Figure(a.high) +
                  unit);
      }
      return n;
    }
    case ArgumentType::Boolean:
      if (!value.is_boolean()) throw Bad(Quoted(a.name) + " must be true or false");
      return value;
    case ArgumentType::Text: {
      if (!value.is_string()) throw Bad(Quoted(a.name) + " must be a text");
      const std::string& text = value.get_ref<const std::string&>();
      switch (a.form) {
        case TextForm::Board:
          return BoardText(text, a.name, static_cast<size_t>(a.high), a.low == 0);
        case TextForm::Notification:
          return NotificationText(text, a.name, static_cast<size_t>(a.high));
        case TextForm::Plain:
          return PlainText(text, a);
      }
      return value;
    }
    case ArgumentType::Choice: {
      if (!value.is_string()) throw Bad(Quoted(a.name) + " must be a text");
      const auto& text = value.get_ref<const std::string&>();
      if (std::find(a.choices.begin(), a.choices.end(), text) != a.choices.end()) return value;
      std::string list;
      for (const std::string& choice : a.choices) list += (list.empty() ? "" : ", ") + choice;
      throw Bad(Quoted(a.name) + " must be one of: " + list);
    }
    case ArgumentType::Media:
      if (!value.is_string() && !value.is_object())
        throw Bad(Quoted(a.name) + " must be a path or {\"data\": \"<base64>\"}");
      return value;
    case ArgumentType::MediaList:
    case ArgumentType::PictureList:
    case ArgumentType::NumberList: {
      if (!value.is_array()) throw Bad(Quoted(a.name) + " must be a list");
      if (a.type == ArgumentType::NumberList) {
        for (const json& item : value) {
          if (!item.is_number()) throw Bad("each of " + Quoted(a.name) + " must be a number");
        }
      }
      const std::string items = a.items.empty() ? "items" : a.items;
      if (value.size() < a.low || value.size() > a.high) {
        throw Bad(a.low > 0 ? Quoted(a.name) + " must hold " + Figure(a.low) + " to " +
                                  Figure(a.high) + " " + items
                            : Quoted(a.name) + " holds at most " + Figure(a.high) + " " + items);
      }
      return value;
    }
  }
  return value;
}

// ---- What the commands read beyond their arguments' own checks ----

// `effect` and `direction` share their names; their index is the roll direction's code.
const std::vector<std::string> kDirections = {"up", "down", "left", "right", "stable"};
static_assert(RollDirection::UP == 0 && RollDirection::DOWN == 1 && RollDirection::LEFT == 2 &&
                  RollDirection::RIGHT == 3 && RollDirection::STABLE == 4,
              "kDirections lists the roll directions in the order of their codes");

void ReadNotifyOptions(const Arguments& args, NotifyOptions& options, const ParseOptions& parse) {
  options.direction = args.Choice("effect").value_or(RollDirection::LEFT);
  options.speed = args.Int("speed", options.speed);
  options.flash = args.Bool("flash", false);
  options.repeat = args.Int("repeat", 1);
  if (args.Has("duration")) {
    if (args.Has("repeat")) throw Bad("give either \"repeat\" or \"duration\", not both");
    options.durationMs = static_cast<int>(std::lround(args.Number("duration", 0) * 1000));
  }
  if (const json* sound = args.Get("sound"); sound != nullptr && sound->is_object()) {
    std::string path;
    ReadMedia(parse, *sound, "sound", path, options.soundData);
  } else if (sound != nullptr) {
    options.sound = sound->get<std::string>();
  }
  CheckNoControls(options.sound, "sound");
  if (options.sound.size() > 4096) throw Bad("\"sound\" is too long a path");
  if (!options.sound.empty()) CheckHostPath(parse, StoredFromNativePath(options.sound), "sound");
  options.priority = args.Int("priority", 0);
  if (const auto key = args.Text("key")) options.key = *key;
  if (const auto policy = args.Choice("policy")) {
    options.policy = *policy == 0   ? QueuePolicy::Stack
                     : *policy == 1 ? QueuePolicy::Replace
                                    : QueuePolicy::Key;
  } else if (!options.key.empty()) {
    options.policy = QueuePolicy::Key;
  }
  if (options.policy == QueuePolicy::Key && options.key.empty())
    throw Bad("the key policy needs a \"key\"");
}

void ReadPictureFiles(const Arguments& args, NotifyRequest& notify, const ParseOptions& options) {
  for (const json& file : *args.Get("files")) {
    if (file.is_object()) {
      std::string path;
      std::string bytes;
      ReadMedia(options, file, "files", path, bytes);
      notify.pictures.emplace_back();
      notify.pictureData.push_back(std::move(bytes));
      continue;
    }
    if (!file.is_string() || file.get<std::string>().empty())
      throw Bad("each of \"files\" must be a path or {\"data\": \"<base64>\"}");
    CheckNoControls(file.get<std::string>(), "files");
    if (file.get<std::string>().size() > 4096) throw Bad("a path in \"files\" is too long");
    CheckHostPath(options, StoredFromNativePath(file.get<std::string>()), "files");
    notify.pictures.push_back(file.get<std::string>());
    notify.pictureData.emplace_back();
  }
}

PictureChange ReadPictureChange(const json& item, const ParseOptions& options) {
  PictureChange change;
  if (item.is_string() || (item.is_object() && item.contains("data"))) {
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
  return change;
}

void ReadChanges(const Arguments& args, MessageChanges& changes, const ParseOptions& options) {
  changes.text = args.Text("text");
  if (const json* voice = args.Get("voice")) {
    std::string path;
    ReadMedia(options, *voice, "voice", path, changes.voiceData);
    changes.voice = std::move(path);
  }
  if (const json* pictures = args.Get("pictures")) {
    std::vector<PictureChange> list;
    for (const json& item : *pictures) list.push_back(ReadPictureChange(item, options));
    changes.pictures = std::move(list);
  }
  if (const auto direction = args.Choice("direction")) changes.direction = *direction;
  if (args.Has("speed")) changes.speed = args.Int("speed", 1);
  if (args.Has("flash")) changes.flash = args.Bool("flash", false);
}

// app_set: the app's kind follows from what is given (text, pictures, bars, progress) or its
// name (the built-ins clock and date).
void ReadApp(const Arguments& args, live::App& app, const ParseOptions& options) {
  app.name = *args.Text("name");
  int kinds = 0;
  if (const auto text = args.Text("text")) {
    app.kind = live::AppKind::Text;
    app.text = *text;
    ++kinds;
  }
  if (const json* files = args.Get("pictures")) {
    app.kind = live::AppKind::Pictures;
    for (const json& f : *files) {
      // An app plays for as long as it is set again, across restarts, so its pictures are files
      // of the program folder rather than bytes kept for one showing.
      if (!f.is_string() || f.get<std::string>().empty())
        throw Bad("each of \"pictures\" must be the path of a picture in the program folder");
      const std::string stored = StoredPath(f.get<std::string>(), "pictures");
      CheckHostPath(options, stored, "pictures");
      app.pictures.push_back(stored);
    }
    ++kinds;
  }
  if (const json* values = args.Get("bars")) {
    app.kind = live::AppKind::Bars;
    for (const json& v : *values) app.values.push_back(v.get<double>());
    ++kinds;
  }
  app.max = args.Number("max", 0);
  if (args.Has("progress")) {
    app.kind = live::AppKind::Progress;
    app.percent = args.Number("progress", 0);
    ++kinds;
  }
  app.label = args.Text("label").value_or("");
  app.blink = args.Bool("blink", false);
  if (app.name == "clock" || app.name == "date") {
    if (kinds != 0) throw Bad("the built-in app \"" + app.name + "\" takes no content");
    app.kind = app.name == "clock" ? live::AppKind::Clock : live::AppKind::Date;
  } else if (kinds != 1) {
    throw Bad("app_set needs one of \"text\", \"pictures\", \"bars\" or \"progress\"");
  }
  app.direction = args.Choice("effect").value_or(RollDirection::LEFT);
  app.speed = args.Int("speed", app.speed);
  app.flash = args.Bool("flash", false);
  app.lifetime = args.Int("lifetime", 0);
  app.position = args.Int("position", 0);
  app.every = args.Int("every", 1);
  const std::string why = live::CheckApp(app);
  if (!why.empty()) throw Bad(why);
}

// ---- The declarations ----

Argument Integer(std::string name, int low, int high, std::string help) {
  Argument a;
  a.name = std::move(name);
  a.type = ArgumentType::Integer;
  a.low = low;
  a.high = high;
  a.help = std::move(help);
  return a;
}

Argument Row(std::string name = "row", std::string help = "a message row, 1 to 8") {
  return Integer(std::move(name), 1, kMaxMessages, std::move(help));
}

Argument Flag(std::string name, std::string help) {
  Argument a;
  a.name = std::move(name);
  a.type = ArgumentType::Boolean;
  a.help = std::move(help);
  return a;
}

Argument Text(std::string name, TextForm form, int low, int high, std::string help) {
  Argument a;
  a.name = std::move(name);
  a.type = ArgumentType::Text;
  a.form = form;
  a.low = low;
  a.high = high;
  a.help = std::move(help);
  return a;
}

Argument OneOf(std::string name, std::vector<std::string> choices, std::string help) {
  Argument a;
  a.name = std::move(name);
  a.type = ArgumentType::Choice;
  a.choices = std::move(choices);
  a.help = std::move(help);
  return a;
}

Argument Media(std::string name, std::string help) {
  Argument a;
  a.name = std::move(name);
  a.type = ArgumentType::Media;
  a.help = std::move(help);
  return a;
}

Argument List(std::string name, ArgumentType type, int low, int high, std::string items,
              std::string help) {
  Argument a;
  a.name = std::move(name);
  a.type = type;
  a.low = low;
  a.high = high;
  a.items = std::move(items);
  a.help = std::move(help);
  return a;
}

std::vector<Argument> NotificationArguments() {
  return {
      OneOf("effect", kDirections, "how it moves").Default("left"),
      Integer("speed", 1, kRollSpeedSteps, "1 (slowest) to 8: the step of the speed table")
          .Default("7"),
      Flag("flash", "flash while it shows").Default("false"),
      Integer("repeat", 1, 100, "passes of the effect").Default("1"),
      [] {
        Argument a;
        a.name = "duration";
        a.type = ArgumentType::Number;
        a.low = 0.1;
        a.high = 3600;
        a.unit = "seconds";
        a.help = "passes follow each other until it is over (the pass under way finishes)";
        return a;
      }(),
      Media("sound", "a .wav file started as the notification begins"),
      Integer("priority", 0, 9, "a higher priority waits ahead of lower ones").Default("0"),
      OneOf("policy", {"stack", "replace", "key"}, "how it queues").Default("stack"),
      Text("key", TextForm::Plain, 0, static_cast<int>(kMaxKeyBytes),
           "replaces the notification with the same key; implies policy key"),
  };
}

std::vector<Argument> MessageFields() {
  return {
      Text("text", TextForm::Board, 0, kMaxContentLength,
           "a text message's text, a picture message's name"),
      Media("voice", "a text message's .wav"),
      List("pictures", ArgumentType::PictureList, 0, kMaxPictures, "pictures",
           "a picture message's slots 1..n (the others are cleared), each a picture or "
           "{\"file\", \"voice\"}"),
      OneOf("direction", kDirections, "how it moves"),
      Integer("speed", 1, kRollSpeedSteps, "1 (slowest) to 8"),
      Flag("flash", "flash or not"),
  };
}

std::vector<Argument> Joined(std::vector<Argument> first, const std::vector<Argument>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

std::vector<Command> Declare() {
  std::vector<Command> c;
  c.push_back(
      {"notify", "show a text now, then go back to the messages", "TEXT",
       Joined({Text("text", TextForm::Notification, 1, static_cast<int>(kMaxNotificationLength),
                    "1 to 1,000 characters (a line break shows as a space)")
                   .Required()},
              NotificationArguments()),
       [](const Arguments& args, Request& r, const ParseOptions& o) {
         r.notify.text = *args.Text("text");
         ReadNotifyOptions(args, r.notify.options, o);
       },
       [](ControlTarget& t, Request& r, Done done) {
         t.Notify(std::move(r.notify), std::move(done));
       }});
  c.push_back({"picture", "show up to 12 pictures the same way", "FILE...",
               Joined({List("files", ArgumentType::MediaList, 1, kMaxPictures, "picture paths",
                            "1 to 12 pictures, one screen each")
                           .Required("picture needs \"files\", a list of 1 to 12 picture paths")},
                      NotificationArguments()),
               [](const Arguments& args, Request& r, const ParseOptions& o) {
                 ReadPictureFiles(args, r.notify, o);
                 ReadNotifyOptions(args, r.notify.options, o);
               },
               [](ControlTarget& t, Request& r, Done done) {
                 t.Notify(std::move(r.notify), std::move(done));
               }});
  c.push_back({"dismiss",
               "end the notification showing (all: and every one waiting)",
               "[KEY] [--all]",
               {Flag("all", "every notification").Default("false"),
                Text("key", TextForm::Plain, 0, 0, "only those with this key")},
               [](const Arguments& args, Request& r, const ParseOptions&) {
                 r.all = args.Bool("all", false);
                 r.key = args.Text("key").value_or("");
                 if (r.all && !r.key.empty()) throw Bad("give either \"all\" or \"key\", not both");
               },
               [](ControlTarget& t, Request& r, Done done) {
                 t.Dismiss(r.all, std::move(r.key), std::move(done));
               }});
  c.push_back(
      {"messages", "list the messages", "", {}, nullptr, [](ControlTarget& t, Request&, Done done) {
         t.Messages(std::move(done));
       }});
  c.push_back(
      {"message",
       "show message N, or change it with `message N set ...`",
       "N [set]",
       {Row().Required()},
       [](const Arguments& args, Request& r, const ParseOptions&) { r.row = args.Int("row", 0); },
       [](ControlTarget& t, Request& r, Done done) { t.Message(r.row, std::move(done)); }});
  c.push_back({"message_set", "change message N as the editor would", "N set",
               Joined({Row().Required()}, MessageFields()),
               [](const Arguments& args, Request& r, const ParseOptions& o) {
                 r.row = args.Int("row", 0);
                 ReadChanges(args, r.changes, o);
                 if (r.changes.Empty()) throw Bad("message_set needs at least one field to change");
               },
               [](ControlTarget& t, Request& r, Done done) {
                 t.SetMessage(r.row, std::move(r.changes), std::move(done));
               },
               /*onCommandLine=*/false});
  c.push_back({"add", "add a message at the end of the list", "text|pictures",
               Joined({OneOf("type", {"text", "pictures"}, "the kind of message").Default("text")},
                      MessageFields()),
               [](const Arguments& args, Request& r, const ParseOptions& o) {
                 r.type = args.Choice("type") == 1 ? MessageType::BITMAP : MessageType::TEXT;
                 ReadChanges(args, r.changes, o);
               },
               [](ControlTarget& t, Request& r, Done done) {
                 t.Add(r.type, std::move(r.changes), std::move(done));
               }});
  c.push_back(
      {"remove",
       "remove message N",
       "N",
       {Row().Required()},
       [](const Arguments& args, Request& r, const ParseOptions&) { r.row = args.Int("row", 0); },
       [](ControlTarget& t, Request& r, Done done) { t.Remove(r.row, std::move(done)); }});
  c.push_back(
      {"swap",
       "swap messages N and M",
       "N M",
       {Row().Required(), Row("with", "the other message row, 1 to 8").Required()},
       [](const Arguments& args, Request& r, const ParseOptions&) {
         r.row = args.Int("row", 0);
         r.other = args.Int("with", 0);
       },
       [](ControlTarget& t, Request& r, Done done) { t.Swap(r.row, r.other, std::move(done)); }});
  c.push_back(
      {"brightness",
       "low, middle or high (used from the next send)",
       "LEVEL",
       {OneOf("level", {"low", "middle", "high"}, "the board's brightness")
            .Required("brightness needs \"level\": low, middle or high")},
       [](const Arguments& args, Request& r, const ParseOptions&) {
         r.level = *args.Choice("level");
       },
       [](ControlTarget& t, Request& r, Done done) { t.Brightness(r.level, std::move(done)); }});
  c.push_back({"send",
               "save the messages and play them (the Send button)",
               "",
               {},
               nullptr,
               [](ControlTarget& t, Request&, Done done) { t.Send(std::move(done)); }});
  c.push_back({"stop",
               "stop playing the messages",
               "",
               {},
               nullptr,
               [](ControlTarget& t, Request&, Done done) { t.Stop(std::move(done)); }});
  c.push_back({"play",
               "play the messages again without saving",
               "",
               {},
               nullptr,
               [](ControlTarget& t, Request&, Done done) { t.Play(std::move(done)); }});
  c.push_back({"status",
               "board connected, what shows, notifications waiting",
               "",
               {},
               nullptr,
               [](ControlTarget& t, Request&, Done done) { t.Status(std::move(done)); }});
  c.push_back({"show",
               "bring Vellumor's window to the front",
               "",
               {},
               nullptr,
               [](ControlTarget& t, Request&, Done done) { t.Show(std::move(done)); }});
  c.push_back({"boards",
               "the boards present with their keys and places, and the mode",
               "[order KEY...]",
               {},
               nullptr,
               [](ControlTarget& t, Request&, Done done) { t.Boards(std::move(done)); }});
  c.push_back(
      {"app_set",
       "put an app in the rotation beside the messages, or set it again",
       "NAME",
       {Text("name", TextForm::Plain, 1, static_cast<int>(live::kMaxAppNameBytes),
             "1 to 32 of a-z, 0-9, '_' and '-'; clock and date are the built-ins")
            .Required(),
        Text("text", TextForm::Notification, 1, static_cast<int>(live::kMaxAppTextCharacters),
             "a text, which may hold fields ({time}, {time:%H:%M}, {date}, {countdown:...}, "
             "{uptime})"),
        List("pictures", ArgumentType::MediaList, 1, kMaxPictures, "picture paths",
             "1 to 12 pictures of the program folder, one screen each"),
        List("bars", ArgumentType::NumberList, 1, static_cast<int>(live::kMaxBars), "values",
             "a bar chart: 1 to 21 values, a column each"),
        [] {
          Argument a;
          a.name = "max";
          a.type = ArgumentType::Number;
          a.low = 0;
          a.high = 1e9;
          a.help = "bars: the top of the scale; 0 or none: the largest value";
          return a;
        }(),
        [] {
          Argument a;
          a.name = "progress";
          a.type = ArgumentType::Number;
          a.low = 0;
          a.high = 100;
          a.unit = "percent";
          a.help = "a progress row, 0 to 100 %";
          return a;
        }(),
        Text("label", TextForm::Plain, 0, 0,
             "bars, progress: up to 40 characters that scroll in first"),
        Flag("blink", "the clock: its colon blinks with the seconds").Default("false"),
        OneOf("effect", kDirections, "a text: how it moves").Default("left"),
        Integer("speed", 1, kRollSpeedSteps, "1 (slowest) to 8").Default("7"),
        Flag("flash", "flash while it shows").Default("false"),
        Integer("lifetime", 0, static_cast<int>(live::kMaxLifetimeSeconds),
                "seconds after this set at which it leaves the rotation; 0: never")
            .Default("0"),
        Integer("position", 1, kMaxMessages, "plays after message N")
            .Default("after the last message"),
        Integer("every", 1, live::kMaxEvery, "plays on every N-th pass").Default("1")},
       [](const Arguments& args, Request& r, const ParseOptions& o) { ReadApp(args, r.app, o); },
       [](ControlTarget& t, Request& r, Done done) { t.AppSet(std::move(r.app), std::move(done)); },
       /*onCommandLine=*/false});
  c.push_back(
      {"app_remove",
       "take an app out of the rotation",
       "NAME",
       {Text("name", TextForm::Plain, 1, static_cast<int>(live::kMaxAppNameBytes), "the app's name")
            .Required()},
       [](const Arguments& args, Request& r, const ParseOptions&) {
         r.app.name = *args.Text("name");
       },
       [](ControlTarget& t, Request& r, Done done) {
         t.AppRemove(std::move(r.app.name), std::move(done));
       },
       /*onCommandLine=*/false});
  c.push_back({"apps",
               "list the apps in the rotation",
               "",
               {},
               nullptr,
               [](ControlTarget& t, Request&, Done done) { t.Apps(std::move(done)); },
               /*onCommandLine=*/false});
  c.push_back({"version",
               "the program's version and the protocol's",
               "",
               {},
               nullptr,
               [](ControlTarget&, Request&, Done done) {
                 const Done finish = std::move(done);
                 finish(Outcome::Ok({{"program", "Vellumor"},
                                     {"program_version", ProgramVersion()},
                                     {"protocol", kSchemaVersion}}));
               }});
  c.push_back({"watch",
               "print what happens as it happens (frames: draw the board)",
               "[--frames]",
               {Flag("frames", "also every frame sent to the board").Default("false")},
               [](const Arguments& args, Request& r, const ParseOptions&) {
                 r.frames = args.Bool("frames", false);
               },
               nullptr});
  return c;
}

// ---- The schema ----

ordered_json MediaSchema() {
  return {{"oneOf",
           {{{"type", "string"}},
            {{"description",
              "a file's bytes in base64 (at most 1 MiB decoded), the form a network way in "
              "sends media in"},
             {"type", "object"},
             {"required", {"data"}},
             {"additionalProperties", false},
             {"properties", {{"data", {{"type", "string"}, {"minLength", 1}}}}}}}}};
}

}  // namespace

const json* Arguments::Get(std::string_view name) const {
  const auto it = checked_.find(name);
  return it == checked_.end() || it->is_null() ? nullptr : &*it;
}

int Arguments::Int(std::string_view name, int fallback) const {
  const json* value = Get(name);
  return value == nullptr ? fallback : value->get<int>();
}

double Arguments::Number(std::string_view name, double fallback) const {
  const json* value = Get(name);
  return value == nullptr ? fallback : value->get<double>();
}

bool Arguments::Bool(std::string_view name, bool fallback) const {
  const json* value = Get(name);
  return value == nullptr ? fallback : value->get<bool>();
}

std::optional<std::string> Arguments::Text(std::string_view name) const {
  const json* value = Get(name);
  if (value == nullptr) return std::nullopt;
  return value->get<std::string>();
}

std::optional<int> Arguments::Choice(std::string_view name) const {
  const json* value = Get(name);
  const Argument* argument = command_.Find(name);
  if (value == nullptr || argument == nullptr) return std::nullopt;
  const auto& choices = argument->choices;
  const auto it = std::find(choices.begin(), choices.end(), value->get<std::string>());
  return static_cast<int>(it - choices.begin());
}

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = Declare();
  return commands;
}

const Command* FindCommand(std::string_view name) {
  for (const Command& command : Commands()) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

void ReadArguments(const Command& command, const json& request, Request& out,
                   const ParseOptions& options) {
  out.args = json::object();
  for (const Argument& a : command.arguments) {
    const auto it = request.find(a.name);
    if (it == request.end() || it->is_null()) {
      if (a.required) {
        throw Bad(a.missing.empty() ? command.name + " needs " + Quoted(a.name) : a.missing);
      }
      continue;
    }
    out.args[a.name] = CheckValue(a, *it);
  }
  if (command.read != nullptr) command.read(Arguments(command, out.args), out, options);
  for (const auto& item : request.items()) {
    if (item.key() == "command" || item.key() == "request_id") continue;
    if (command.Find(item.key()) == nullptr)
      throw Bad("unknown argument \"" + item.key() + "\" for " + command.name);
  }
}

ordered_json ToJsonSchema(const Argument& a) {
  ordered_json s;
  switch (a.type) {
    case ArgumentType::Integer:
      s = {{"type", "integer"},
           {"minimum", static_cast<int>(a.low)},
           {"maximum", static_cast<int>(a.high)}};
      break;
    case ArgumentType::Number:
      s = {{"type", "number"}, {"minimum", a.low}, {"maximum", a.high}};
      break;
    case ArgumentType::Boolean:
      s = {{"type", "boolean"}};
      break;
    case ArgumentType::Text:
      s = {{"type", "string"}};
      if (a.low > 0) s["minLength"] = static_cast<int>(a.low);
      if (a.high > 0) s["maxLength"] = static_cast<int>(a.high);
      break;
    case ArgumentType::Choice:
      s = {{"enum", a.choices}};
      break;
    case ArgumentType::Media:
      s = MediaSchema();
      break;
    case ArgumentType::MediaList:
      s = {{"type", "array"},
           {"minItems", static_cast<int>(a.low)},
           {"maxItems", static_cast<int>(a.high)},
           {"items", MediaSchema()}};
      break;
    case ArgumentType::NumberList:
      s = {{"type", "array"},
           {"minItems", static_cast<int>(a.low)},
           {"maxItems", static_cast<int>(a.high)},
           {"items", {{"type", "number"}}}};
      break;
    case ArgumentType::PictureList: {
      const ordered_json slot = {
          {"type", "object"},
          {"properties", {{"file", MediaSchema()}, {"voice", MediaSchema()}}},
          {"additionalProperties", false}};
      s = {{"type", "array"},
           {"maxItems", static_cast<int>(a.high)},
           {"items", {{"oneOf", {MediaSchema()["oneOf"][0], MediaSchema()["oneOf"][1], slot}}}}};
      break;
    }
  }
  std::string description = a.help;
  if (a.type == ArgumentType::Text && a.form == TextForm::Board)
    description += "; in Windows-1252, without line breaks";
  if (!a.defaultText.empty()) description += "; default " + a.defaultText;
  s["description"] = description;
  return s;
}

ordered_json ToJsonSchema(const Command& command) {
  ordered_json properties = ordered_json::object();
  ordered_json required = ordered_json::array();
  for (const Argument& a : command.arguments) {
    properties[a.name] = ToJsonSchema(a);
    if (a.required) required.push_back(a.name);
  }
  ordered_json s = {{"description", command.help}, {"type", "object"}};
  if (!required.empty()) s["required"] = required;
  s["properties"] = properties;
  s["additionalProperties"] = false;
  return s;
}

ordered_json RequestSchema() {
  ordered_json names = ordered_json::array();
  ordered_json cases = ordered_json::array();
  for (const Command& command : Commands()) {
    names.push_back(command.name);
    ordered_json then = ToJsonSchema(command);
    ordered_json properties = {{"command", true}, {"request_id", true}};
    for (const auto& item : then["properties"].items()) properties[item.key()] = item.value();
    then["properties"] = properties;
    cases.push_back(
        {{"if",
          {{"properties", {{"command", {{"const", command.name}}}}}, {"required", {"command"}}}},
         {"then", then}});
  }
  return {{"type", "object"},
          {"required", {"command"}},
          {"properties",
           {{"command", {{"enum", names}}}, {"request_id", {{"$ref", "#/$defs/request_id"}}}}},
          {"allOf", cases}};
}

}  // namespace vellumor::control
