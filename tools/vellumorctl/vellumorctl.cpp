// vellumorctl: tells the running Vellumor what to show, from scripts and the shell.
//
// Each subcommand becomes one request on the control socket (docs/control.md); the reply is
// printed in words, or as it came with --json. Exit codes: 0 done, 1 the program refused the
// request, 2 bad usage, 3 Vellumor is not running, 4 no answer (the connection failed or broke).
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "HttpCommand.h"
#include "MqttCommand.h"
#include "control/CommandTable.h"

#ifndef VELLUMOR_VERSION
#define VELLUMOR_VERSION "0"
#endif
#include "net/BoardsConfig.h"
#include "net/MqttConfig.h"
#include "platform/ControlSocket.h"

namespace {

using nlohmann::json;

constexpr int kDone = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;
constexpr int kNotRunning = 3;
constexpr int kNoAnswer = 4;

struct Usage {
  std::string message;
};

// The commands of the control protocol the command line takes, as the command table lists them.
std::vector<const vellumor::control::Command*> CommandLineCommands() {
  std::vector<const vellumor::control::Command*> list;
  for (const auto& command : vellumor::control::Commands()) {
    if (command.onCommandLine) list.push_back(&command);
  }
  return list;
}

std::string Overview() {
  std::string text =
      "Usage: vellumorctl [--json] [--socket PATH] [--timeout SECONDS] COMMAND [ARGUMENTS]\n"
      "       vellumorctl --help | --version\n"
      "\n"
      "Tells the running Vellumor what to show on the LED Message Board.\n"
      "\n"
      "Commands:\n";
  const auto line = [&](const std::string& head, const std::string& help) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "  %-17s %s\n", head.c_str(), help.c_str());
    text += buffer;
  };
  for (const auto* command : CommandLineCommands()) {
    line(command->usage.empty() ? command->name : command->name + " " + command->usage,
         command->help);
  }
  line("app set|list|...", "live apps in the rotation: set, list, remove, clock, date");
  line("mqtt [show|set KEY=VALUE...|unset KEY...|remove]", " the MQTT broker, in vellumor.conf");
  line("http url", "print the address that opens the web page, logged in");
  text +=
      "\n"
      "`vellumorctl COMMAND --help` describes a command.\n"
      "Exit codes: 0 done, 1 refused by Vellumor, 2 bad usage, 3 Vellumor is not running,\n"
      "4 no answer from Vellumor.\n";
  return text;
}

const char* const kNotifyOptions =
    "  --effect EFFECT   left (default), right, up, down or stable\n"
    "  --speed STEP      1 (slowest) to 8 (fastest); default 7\n"
    "  --flash           flash while it shows\n"
    "  --repeat N        play it N times (default 1)\n"
    "  --duration S      keep playing it for S seconds instead\n"
    "  --sound WAV       play this sound as it begins\n"
    "  --priority P      0 (default) to 9: higher ones go ahead of lower ones waiting\n"
    "  --stack           wait after the notifications waiting (the default)\n"
    "  --replace         drop every notification waiting first\n"
    "  --key KEY         replace the notification with this key (waiting or showing)\n";

const char* const kSetOptions =
    "  --text TEXT       the text (a picture message: its name)\n"
    "  --voice WAV       the sound of a text message\n"
    "  --picture FILE[=WAV]  a picture (and its sound); repeat for up to 12, in order\n"
    "  --direction DIR   left, right, up, down or stable\n"
    "  --speed STEP      1 (slowest) to 8 (fastest)\n"
    "  --flash on|off    flash or not\n";

const std::map<std::string, std::string>& Help() {
  static const std::map<std::string, std::string> help = {
      {"notify",
       std::string(
           "Usage: vellumorctl notify TEXT [OPTIONS]\n\nShows TEXT on the board now: the "
           "message playing is interrupted at its next step and starts again\nfrom its "
           "beginning afterwards. Notifications wait in turn (first come, first shown).\n\n") +
           kNotifyOptions},
      {"picture",
       std::string(
           "Usage: vellumorctl picture FILE... [OPTIONS]\n\nShows up to 12 pictures (BMP, JPEG, "
           "PNG, GIF or WebP; the top-left 21 x 7\npixels) as a notification.\n\n") +
           kNotifyOptions},
      {"dismiss",
       "Usage: vellumorctl dismiss [KEY] [--all]\n\nEnds the notification showing; with KEY only "
       "one with that key, and drops those\nwaiting with it; with --all every notification.\n"},
      {"messages", "Usage: vellumorctl messages\n\nLists the messages of the editor's list.\n"},
      {"message",
       std::string("Usage: vellumorctl message N\n       vellumorctl message N set [OPTIONS]\n\n"
                   "Shows message N (1 to 8), or changes it as the editor would. The change is\n"
                   "saved and played by `vellumorctl send`.\n\n") +
           kSetOptions},
      {"add",
       std::string("Usage: vellumorctl add text|pictures [OPTIONS]\n\nAdds a message at the end of "
                   "the list (at most 8), with the options of `message N set`.\n\n") +
           kSetOptions},
      {"remove", "Usage: vellumorctl remove N\n\nRemoves message N; those below move up.\n"},
      {"swap", "Usage: vellumorctl swap N M\n\nSwaps messages N and M.\n"},
      {"brightness",
       "Usage: vellumorctl brightness low|middle|high\n\nSets the brightness; the board takes it "
       "at the next send.\n"},
      {"send",
       "Usage: vellumorctl send\n\nSaves the messages (copying their pictures and sounds) and "
       "plays them,\nas the Send button does, and waits until the save is done. Exits with 1 "
       "when the\nsave failed or some pictures or sounds could not be copied (each is named).\n"},
      {"stop",
       "Usage: vellumorctl stop\n\nStops playing the messages (notifications still show).\n"},
      {"play", "Usage: vellumorctl play\n\nPlays the messages again without saving.\n"},
      {"status",
       "Usage: vellumorctl status\n\nTells whether the board is connected, whether the messages "
       "play, "
       "what shows\nand how many notifications wait.\n"},
      {"show", "Usage: vellumorctl show\n\nBrings Vellumor's window to the front.\n"},
      {"boards",
       "Usage: vellumorctl boards\n       vellumorctl boards order KEY...\n\nLists the boards "
       "present with their keys and places in the sign. With order, writes the boards' order\n"
       "(leftmost first) into vellumor.conf's [boards] section; boards not listed follow in port\n"
       "order. Vellumor takes the new order at its next start.\n"},
      {"app",
       "Usage: vellumorctl app set NAME (--text TEXT | --bars V,V,... | --progress P |\n"
       "                                 --picture FILE...) [OPTIONS]\n"
       "       vellumorctl app list\n"
       "       vellumorctl app remove NAME\n"
       "       vellumorctl app clock on|off [--blink]\n"
       "       vellumorctl app date on|off\n\n"
       "An app plays in the rotation beside the messages until its lifetime ends. A text\n"
       "may hold fields drawn as it shows: {time}, {time:%H:%M}, {date},\n"
       "{countdown:2027-12-31T23:59}, {uptime}.\n\n"
       "  --lifetime S      leave the rotation S seconds after the last set (default: never)\n"
       "  --position N      play after message N (default: after the last)\n"
       "  --every N         play on every N-th pass (default 1)\n"
       "  --max M           bars: the top of the scale (default: the largest value)\n"
       "  --label TEXT      bars, progress: a label that scrolls in first\n"
       "  --effect EFFECT   a text: left (default), right, up, down or stable\n"
       "  --speed STEP      1 (slowest) to 8 (fastest); default 7\n"
       "  --flash           flash while it shows\n"
       "  --blink           the clock's colon blinks with the seconds\n"},
      {"watch",
       "Usage: vellumorctl watch [--frames]\n\nPrints every change as it happens until "
       "interrupted: the "
       "board coming and going,\nwhat shows, saves and the notification queue. With --frames "
       "each frame sent to\nthe board is drawn as 7 lines ('#' lit, '.' dark).\n"},
  };
  return help;
}

std::string Absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

int Number(const std::string& text, const char* what) {
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || n < -1000000 || n > 1000000) {
    throw Usage{std::string(what) + " must be a whole number, not \"" + text + "\""};
  }
  return static_cast<int>(n);
}

double Seconds(const std::string& text) {
  char* end = nullptr;
  const double s = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0')
    throw Usage{"--duration must be a number of seconds, not \"" + text + "\""};
  return s;
}

// Reads `--name VALUE` style options from args[i...].
class Options {
 public:
  Options(const std::vector<std::string>& args, size_t from) : args_(args), i_(from) {}
  bool Done() const { return i_ >= args_.size(); }
  const std::string& Peek() const { return args_[i_]; }
  std::string Next() { return args_[i_++]; }
  std::string Value(const std::string& option) {
    if (Done()) throw Usage{option + " needs a value"};
    return Next();
  }

 private:
  const std::vector<std::string>& args_;
  size_t i_;
};

void NotifyOption(const std::string& option, Options& o, json& request) {
  if (option == "--effect") {
    request["effect"] = o.Value(option);
  } else if (option == "--speed") {
    request["speed"] = Number(o.Value(option), "--speed");
  } else if (option == "--flash") {
    request["flash"] = true;
  } else if (option == "--repeat") {
    request["repeat"] = Number(o.Value(option), "--repeat");
  } else if (option == "--duration") {
    request["duration"] = Seconds(o.Value(option));
  } else if (option == "--sound") {
    request["sound"] = Absolute(o.Value(option));
  } else if (option == "--priority") {
    request["priority"] = Number(o.Value(option), "--priority");
  } else if (option == "--replace") {
    request["policy"] = "replace";
  } else if (option == "--stack") {
    request["policy"] = "stack";
  } else if (option == "--key") {
    request["key"] = o.Value(option);
    request["policy"] = "key";
  } else {
    throw Usage{"unknown option " + option};
  }
}

void SetOption(const std::string& option, Options& o, json& request) {
  if (option == "--text") {
    request["text"] = o.Value(option);
  } else if (option == "--voice") {
    request["voice"] = Absolute(o.Value(option));
  } else if (option == "--picture") {
    const std::string value = o.Value(option);
    const size_t eq = value.find('=');
    json picture = {{"file", Absolute(value.substr(0, eq))}};
    if (eq != std::string::npos) picture["voice"] = Absolute(value.substr(eq + 1));
    if (!request.contains("pictures")) request["pictures"] = json::array();
    request["pictures"].push_back(picture);
  } else if (option == "--direction") {
    request["direction"] = o.Value(option);
  } else if (option == "--speed") {
    request["speed"] = Number(o.Value(option), "--speed");
  } else if (option == "--flash") {
    const std::string value = o.Value(option);
    if (value != "on" && value != "off") throw Usage{"--flash takes on or off"};
    request["flash"] = value == "on";
  } else {
    throw Usage{"unknown option " + option};
  }
}

// The commands whose command line is their own (positional words, flags that set another
// field); every other command of the table takes `--ARGUMENT VALUE` and its required arguments
// as words, in order.
bool HasOwnSyntax(const std::string& command) {
  static const std::set<std::string> own = {
      "notify", "picture", "dismiss",    "messages",   "message", "message_set", "add",
      "remove", "swap",    "brightness", "send",       "stop",    "play",        "status",
      "show",   "watch",   "app_set",    "app_remove", "apps"};
  return own.count(command) != 0;
}

std::string OptionName(const std::string& argument) {
  std::string option = "--" + argument;
  std::replace(option.begin(), option.end(), '_', '-');
  return option;
}

std::string ValueWord(const vellumor::control::Argument& a) {
  using vellumor::control::ArgumentType;
  switch (a.type) {
    case ArgumentType::Integer:
      return "N";
    case ArgumentType::Number:
      return a.unit.empty() ? "NUMBER" : "SECONDS";
    case ArgumentType::Boolean:
      return "";
    case ArgumentType::Text:
      return "TEXT";
    case ArgumentType::Choice: {
      std::string list;
      for (const auto& c : a.choices) list += (list.empty() ? "" : "|") + c;
      return list;
    }
    case ArgumentType::Media:
    case ArgumentType::MediaList:
    case ArgumentType::PictureList:
      return "FILE";
    case ArgumentType::NumberList:
      return "NUMBER";
  }
  return "VALUE";
}

bool IsList(const vellumor::control::Argument& a) {
  return a.type == vellumor::control::ArgumentType::MediaList ||
         a.type == vellumor::control::ArgumentType::PictureList ||
         a.type == vellumor::control::ArgumentType::NumberList;
}

std::string GenericHelp(const vellumor::control::Command& command) {
  std::string usage = "Usage: vellumorctl " + command.name;
  std::string options;
  for (const auto& a : command.arguments) {
    if (a.required && a.type != vellumor::control::ArgumentType::Boolean) {
      std::string word = ValueWord(a);
      if (a.type == vellumor::control::ArgumentType::Text) {
        word = a.name;
        std::transform(word.begin(), word.end(), word.begin(), ::toupper);
      }
      usage += " " + word;
    }
    std::string head = OptionName(a.name);
    if (!ValueWord(a).empty()) head += " " + ValueWord(a);
    std::string help = a.help;
    if (a.type == vellumor::control::ArgumentType::Integer ||
        a.type == vellumor::control::ArgumentType::Number) {
      help += " (" + vellumor::control::ToJsonSchema(a)["minimum"].dump() + " to " +
              vellumor::control::ToJsonSchema(a)["maximum"].dump() + ")";
    }
    if (a.required) help += "; required";
    if (IsList(a)) help += "; repeat for more";
    if (!a.defaultText.empty()) help += "; default " + a.defaultText;
    char line[512];
    std::snprintf(line, sizeof line, "  %-17s %s\n", head.c_str(), help.c_str());
    options += line;
  }
  if (!options.empty()) usage += " [OPTIONS]";
  std::string help = command.help;
  if (!help.empty()) help[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(help[0])));
  std::string text = usage + "\n\n" + help + ".\n";
  if (!options.empty()) text += "\n" + options;
  return text;
}

// The help of a command, or null for none.
std::optional<std::string> HelpFor(const std::string& command) {
  const auto it = Help().find(command);
  if (it != Help().end()) return it->second;
  const auto* spec = vellumor::control::FindCommand(command);
  if (spec == nullptr || !spec->onCommandLine) return std::nullopt;
  return GenericHelp(*spec);
}

// `COMMAND [REQUIRED...] [--ARGUMENT VALUE]...` for a command of the table.
json GenericRequest(const vellumor::control::Command& command,
                    const std::vector<std::string>& args) {
  using vellumor::control::ArgumentType;
  json request = {{"command", command.name}};
  const auto set = [&](const vellumor::control::Argument& a, const std::string& value) {
    const std::string option = OptionName(a.name);
    switch (a.type) {
      case ArgumentType::Integer:
        request[a.name] = Number(value, option.c_str());
        break;
      case ArgumentType::Number: {
        char* end = nullptr;
        const double n = std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0')
          throw Usage{option + " must be a number, not \"" + value + "\""};
        request[a.name] = n;
        break;
      }
      case ArgumentType::Media:
        request[a.name] = Absolute(value);
        break;
      case ArgumentType::MediaList:
      case ArgumentType::PictureList:
        if (!request.contains(a.name)) request[a.name] = json::array();
        request[a.name].push_back(Absolute(value));
        break;
      case ArgumentType::NumberList: {
        char* end = nullptr;
        const double n = std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0')
          throw Usage{option + " must be a number, not \"" + value + "\""};
        if (!request.contains(a.name)) request[a.name] = json::array();
        request[a.name].push_back(n);
        break;
      }
      default:
        request[a.name] = value;
    }
  };
  std::vector<const vellumor::control::Argument*> words;  // the required ones, given as words
  for (const auto& a : command.arguments) {
    if (a.required && a.type != ArgumentType::Boolean) words.push_back(&a);
  }
  size_t next = 0;
  bool optionsEnded = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (!optionsEnded && word == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && word.size() > 2 && word[0] == '-' && word[1] == '-') {
      const vellumor::control::Argument* argument = nullptr;
      for (const auto& a : command.arguments) {
        if (OptionName(a.name) == word) argument = &a;
      }
      if (argument == nullptr) throw Usage{"unknown option " + word};
      if (argument->type == ArgumentType::Boolean) {
        request[argument->name] = true;
        continue;
      }
      if (i + 1 >= args.size()) throw Usage{word + " needs a value"};
      set(*argument, args[++i]);
      continue;
    }
    if (next >= words.size()) throw Usage{command.name + ": unexpected \"" + word + "\""};
    set(*words[next++], word);
  }
  for (const auto& a : command.arguments) {
    if (a.required && !request.contains(a.name))
      throw Usage{command.name + " needs " + OptionName(a.name) + " " + ValueWord(a)};
  }
  return request;
}

// The request for a command line (after the global options).
json BuildRequest(const std::vector<std::string>& args) {
  const std::string& command = args[0];
  json request = {{"command", command}};
  Options o(args, 1);
  std::vector<std::string> words;
  const auto collect = [&](const std::function<void(const std::string&)>& option) {
    while (!o.Done()) {
      std::string word = o.Next();
      if (word == "--") {
        while (!o.Done()) words.push_back(o.Next());
      } else if (word.size() > 1 && word[0] == '-' && word[1] == '-') {
        option(word);
      } else {
        words.push_back(word);
      }
    }
  };
  const auto noWords = [&](size_t allowed) {
    if (words.size() > allowed) throw Usage{command + ": unexpected \"" + words[allowed] + "\""};
  };
  if (command == "notify") {
    collect([&](const std::string& w) { NotifyOption(w, o, request); });
    if (words.empty()) throw Usage{"notify needs the TEXT to show"};
    std::string text = words[0];
    for (size_t i = 1; i < words.size(); ++i) text += " " + words[i];
    request["text"] = text;
  } else if (command == "picture") {
    collect([&](const std::string& w) { NotifyOption(w, o, request); });
    if (words.empty()) throw Usage{"picture needs at least one FILE"};
    json files = json::array();
    for (const auto& w : words) files.push_back(Absolute(w));
    request["files"] = files;
  } else if (command == "dismiss") {
    collect([&](const std::string& w) {
      if (w != "--all") throw Usage{"unknown option " + w};
      request["all"] = true;
    });
    noWords(1);
    if (!words.empty()) request["key"] = words[0];
  } else if (command == "message") {
    collect([&](const std::string& w) { SetOption(w, o, request); });
    if (words.empty()) throw Usage{"message needs the row N (1 to 8)"};
    request["row"] = Number(words[0], "N");
    if (words.size() >= 2) {
      if (words[1] != "set") throw Usage{"message N takes only \"set\" after it"};
      noWords(2);
      request["command"] = "message_set";
    } else if (request.size() > 2) {
      throw Usage{"to change message N, write: vellumorctl message N set OPTIONS"};
    }
  } else if (command == "add") {
    collect([&](const std::string& w) { SetOption(w, o, request); });
    noWords(1);
    if (words.empty() || (words[0] != "text" && words[0] != "pictures")) {
      throw Usage{"add needs the kind of message: text or pictures"};
    }
    request["type"] = words[0];
  } else if (command == "remove") {
    collect([&](const std::string& w) { throw Usage{"unknown option " + w}; });
    if (words.size() != 1) throw Usage{"remove needs the row N"};
    request["row"] = Number(words[0], "N");
  } else if (command == "swap") {
    collect([&](const std::string& w) { throw Usage{"unknown option " + w}; });
    if (words.size() != 2) throw Usage{"swap needs two rows N M"};
    request["row"] = Number(words[0], "N");
    request["with"] = Number(words[1], "M");
  } else if (command == "brightness") {
    collect([&](const std::string& w) { throw Usage{"unknown option " + w}; });
    if (words.size() != 1) throw Usage{"brightness needs low, middle or high"};
    request["level"] = words[0];
  } else if (command == "app") {
    json pictures = json::array();
    collect([&](const std::string& w) {
      if (w == "--text") {
        request["text"] = o.Value(w);
      } else if (w == "--bars") {
        json values = json::array();
        std::string list = o.Value(w);
        for (size_t at = 0; at <= list.size();) {
          const size_t comma = std::min(list.find(',', at), list.size());
          const std::string item = list.substr(at, comma - at);
          char* end = nullptr;
          const double v = std::strtod(item.c_str(), &end);
          if (item.empty() || end == nullptr || *end != '\0')
            throw Usage{"--bars takes numbers with commas between: " + list};
          values.push_back(v);
          at = comma + 1;
        }
        request["bars"] = values;
      } else if (w == "--progress" || w == "--max") {
        const std::string text = o.Value(w);
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0') throw Usage{w + " takes a number"};
        request[w.substr(2)] = v;
      } else if (w == "--picture") {
        pictures.push_back(Absolute(o.Value(w)));
      } else if (w == "--label") {
        request["label"] = o.Value(w);
      } else if (w == "--lifetime" || w == "--position" || w == "--every" || w == "--speed") {
        request[w.substr(2)] = Number(o.Value(w), w.c_str());
      } else if (w == "--effect") {
        request["effect"] = o.Value(w);
      } else if (w == "--flash" || w == "--blink") {
        request[w.substr(2)] = true;
      } else {
        throw Usage{"unknown option " + w};
      }
    });
    if (!pictures.empty()) request["pictures"] = pictures;
    const std::string what = words.empty() ? "" : words[0];
    if (what == "list") {
      noWords(1);
      request = {{"command", "apps"}};
    } else if (what == "remove") {
      noWords(2);
      if (words.size() != 2) throw Usage{"app remove needs the app's NAME"};
      request = {{"command", "app_remove"}, {"name", words[1]}};
    } else if (what == "set") {
      noWords(2);
      if (words.size() != 2) throw Usage{"app set needs the app's NAME"};
      request["command"] = "app_set";
      request["name"] = words[1];
    } else if (what == "clock" || what == "date") {
      noWords(2);
      if (words.size() != 2 || (words[1] != "on" && words[1] != "off"))
        throw Usage{"app " + what + " takes on or off"};
      if (words[1] == "off") {
        request = {{"command", "app_remove"}, {"name", what}};
      } else {
        request["command"] = "app_set";
        request["name"] = what;
      }
    } else {
      throw Usage{"app takes set, list, remove, clock or date (see vellumorctl app --help)"};
    }
  } else if (command == "watch") {
    collect([&](const std::string& w) {
      if (w != "--frames") throw Usage{"unknown option " + w};
      request["frames"] = true;
    });
    noWords(0);
  } else if (const auto* spec = vellumor::control::FindCommand(command);
             spec != nullptr && spec->onCommandLine) {
    return GenericRequest(*spec, args);
  } else {
    throw Usage{"unknown command \"" + command + "\" (see vellumorctl --help)"};
  }
  return request;
}

std::string Str(const json& j, const char* name) {
  const auto it = j.find(name);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string ShowingText(const json& showing) {
  if (!showing.is_object()) return "nothing";
  if (Str(showing, "kind") == "message")
    return "message " + std::to_string(showing.value("row", 0));
  std::string text = "notification " + std::to_string(showing.value("id", 0));
  if (showing.contains("key") && showing["key"].is_string())
    text += " (key " + showing["key"].get<std::string>() + ")";
  return text;
}

void PrintMessage(const json& m) {
  std::printf("%d  %-8s %-6s speed %s%s  ", m.value("row", 0), Str(m, "type").c_str(),
              Str(m, "direction").c_str(),
              m.contains("speed") && m["speed"].is_number()
                  ? std::to_string(m["speed"].get<int>()).c_str()
                  : "?",
              m.value("flash", false) ? "  flash" : "");
  if (Str(m, "type") == "pictures") {
    std::printf("%s (%zu pictures)\n", Str(m, "name").c_str(),
                m.contains("pictures") ? m["pictures"].size() : 0u);
  } else {
    std::printf("\"%s\"\n", Str(m, "text").c_str());
  }
}

void PrintReply(const std::string& command, const json& reply) {
  if (command == "notify" || command == "picture") {
    std::printf("Notification %llu queued (%d waiting).\n", reply.value("id", 0ull),
                reply.value("queue", 0));
  } else if (command == "dismiss") {
    std::printf("%d notification(s) ended.\n", reply.value("dismissed", 0));
  } else if (command == "status") {
    std::printf("Board:         %s\n",
                reply.value("connected", false) ? "connected" : "not connected");
    std::printf("Messages:      %s\n", reply.value("playing", false) ? "playing" : "stopped");
    std::printf("Showing:       %s\n", ShowingText(reply.value("showing", json())).c_str());
    std::printf("Waiting:       %d notification(s)\n", reply.value("queue", 0));
    std::printf("Brightness:    %s\n", Str(reply, "brightness").c_str());
    const json boards = reply.value("boards", json::array());
    if (boards.size() > 1) {
      for (const auto& board : boards) {
        std::printf("Board %d:       %s, %s\n", board.value("place", 0), Str(board, "key").c_str(),
                    board.value("connected", false) ? "connected" : "not connected");
      }
    }
  } else if (command == "boards") {
    std::printf("Mode: %s\n", Str(reply, "mode").c_str());
    const json boards = reply.value("boards", json::array());
    if (boards.empty()) std::printf("No board.\n");
    for (const auto& board : boards) {
      std::printf("%d  %s  %s\n", board.value("place", 0), Str(board, "key").c_str(),
                  board.value("connected", false) ? "connected" : "not connected");
    }
  } else if (command == "messages") {
    if (reply.value("count", 0) == 0) std::printf("No messages.\n");
    for (const auto& m : reply.value("messages", json::array())) PrintMessage(m);
  } else if (command == "message" || command == "message_set") {
    PrintMessage(reply.value("message", json::object()));
  } else if (command == "add") {
    std::printf("Message %d added.\n", reply.value("row", 0));
  } else if (command == "brightness") {
    std::printf("Brightness %s (sent with the next send).\n", Str(reply, "brightness").c_str());
  } else if (command == "apps" || command == "app_set" || command == "app_remove") {
    if (reply.contains("apps")) {
      if (reply["apps"].empty()) std::printf("No apps.\n");
      for (const auto& a : reply["apps"]) {
        const long long expires = a.value("expires_at", 0ll);
        std::printf("%-16s %-9s%s\n", Str(a, "name").c_str(), Str(a, "kind").c_str(),
                    expires == 0
                        ? ""
                        : ("  expires in " +
                           std::to_string(std::max(
                               0ll, expires - static_cast<long long>(std::time(nullptr)))) +
                           " s")
                              .c_str());
      }
    } else if (reply.contains("app")) {
      std::printf("App %s set.\n", Str(reply.value("app", json::object()), "name").c_str());
    } else {
      std::printf("App %s removed.\n", Str(reply, "name").c_str());
    }
  } else if (!HasOwnSyntax(command)) {
    for (const auto& item : reply.items()) {
      if (item.key() == "ok" || item.key() == "request_id") continue;
      const std::string value =
          item.value().is_string() ? item.value().get<std::string>() : item.value().dump();
      std::printf("%s: %s\n", item.key().c_str(), value.c_str());
    }
  }
}

void PrintEvent(const json& event) {
  const std::string name = Str(event, "event");
  if (name == "frame") {
    for (const auto& row : event.value("rows", json::array())) {
      if (row.is_string()) std::printf("%s\n", row.get<std::string>().c_str());
    }
    std::printf("\n");
  } else if (name == "showing") {
    std::printf("showing %s\n", ShowingText(event.value("showing", json())).c_str());
  } else if (name == "queue") {
    std::printf("notification %llu %s%s%s, %d waiting\n", event.value("id", 0ull),
                Str(event, "change").c_str(), event.contains("reason") ? " " : "",
                Str(event, "reason").c_str(), event.value("queue", 0));
  } else if (name == "playing") {
    std::printf("%s\n", event.value("playing", false) ? "playing" : "stopped");
  } else if (name == "brightness") {
    std::printf("brightness %s\n", Str(event, "brightness").c_str());
  } else if (name == "messages") {
    std::printf("messages changed (%d)\n", event.value("count", 0));
  } else if (name == "saved") {
    std::printf("saved %d message(s)\n", event.value("messages", 0));
    for (const auto& problem : event.value("not_copied", json::array())) {
      std::printf("  not copied: %s: %s\n", Str(problem, "file").c_str(),
                  Str(problem, "reason").c_str());
    }
  } else if (name == "save_failed") {
    std::printf("not saved: %s: %s\n", Str(event, "file").c_str(), Str(event, "reason").c_str());
  } else {
    std::printf("%s\n", name.c_str());
  }
  std::fflush(stdout);
}

// After `send`: waits for the "saved" or "save_failed" of that send's save (or a later one,
// which saved its messages too), prints it and gives the exit code: 0 when all was saved, 1
// when the save failed or left files out.
int WaitForSave(vellumor::ControlConnection& connection, uint64_t save, bool raw, int timeoutMs) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0 || !connection.ReadLine(line, static_cast<int>(left))) {
      std::fprintf(stderr, "vellumorctl: Vellumor did not say whether the messages were saved\n");
      return kNoAnswer;
    }
    const json event = json::parse(line, nullptr, false);
    if (!event.is_object()) continue;
    const std::string name = Str(event, "event");
    if ((name != "saved" && name != "save_failed") || event.value("save", 0ull) < save) continue;
    if (raw) std::printf("%s\n", line.c_str());
    const bool failed = name == "save_failed";
    const json notCopied = event.value("not_copied", json::array());
    if (!raw) {
      if (failed) {
        std::fprintf(stderr, "vellumorctl: the messages were not saved: %s: %s\n",
                     Str(event, "file").c_str(), Str(event, "reason").c_str());
      } else {
        std::printf("Saved %d message(s); playing them.\n", event.value("messages", 0));
        for (const auto& problem : notCopied) {
          std::fprintf(stderr, "vellumorctl: not copied: %s: %s\n", Str(problem, "file").c_str(),
                       Str(problem, "reason").c_str());
        }
      }
    }
    std::fflush(stdout);
    return failed || !notCopied.empty() ? kRefused : kDone;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool raw = false;
  std::string socketPath = vellumor::ControlSocketPath();
  int timeoutMs = 10000;
  size_t i = 0;
  try {
    for (; i < args.size() && args[i].size() > 1 && args[i][0] == '-'; ++i) {
      const std::string& a = args[i];
      if (a == "--json") {
        raw = true;
      } else if (a == "--socket" && i + 1 < args.size()) {
        socketPath = args[++i];
      } else if (a == "--timeout" && i + 1 < args.size()) {
        timeoutMs = static_cast<int>(Seconds(args[++i]) * 1000);
        if (timeoutMs <= 0) throw Usage{"--timeout must be more than 0 seconds"};
      } else if (a == "--help" || a == "-h") {
        std::fputs(Overview().c_str(), stdout);
        return kDone;
      } else if (a == "--list-commands") {
        // For the shell completions: each command and its line of help.
        for (const auto* command : CommandLineCommands())
          std::printf("%s\t%s\n", command->name.c_str(), command->help.c_str());
        std::printf(
            "app\tlive apps in the rotation\nmqtt\tthe MQTT settings\nhttp\tthe web page "
            "address\nhelp\tdescribe a command\n");
        return kDone;
      } else if (a == "--list-options" && i + 1 < args.size()) {
        // For the shell completions: the options of a command without a syntax of its own.
        const auto* spec = vellumor::control::FindCommand(args[i + 1]);
        if (spec != nullptr && !HasOwnSyntax(spec->name)) {
          for (const auto& argument : spec->arguments)
            std::printf("%s\n", OptionName(argument.name).c_str());
        }
        return kDone;
      } else if (a == "--version") {
        std::printf("vellumorctl %s\n", VELLUMOR_VERSION);
        return kDone;
      } else {
        throw Usage{"unknown option " + a};
      }
    }
    args.erase(args.begin(), args.begin() + static_cast<long>(i));
    // --json may also follow the command ("vellumorctl status --json"); "--" ends the options.
    for (auto it = args.begin(); it != args.end() && *it != "--";) {
      if (*it == "--json") {
        raw = true;
        it = args.erase(it);
      } else {
        ++it;
      }
    }
    if (args.empty()) throw Usage{"no command given"};
    // The boards' order is a setting of vellumor.conf, written here without the program.
    if (args[0] == "boards" && args.size() >= 2 && args[1] == "order") {
      if (args.size() == 2) throw Usage{"boards order needs the boards' keys, leftmost first"};
      std::string error;
      const std::string file = vellumor::MqttConfigFile(vellumor::MqttConfigFolder());
      if (!vellumor::WriteBoardsOrder(file, {args.begin() + 2, args.end()}, error)) {
        std::fprintf(stderr, "vellumorctl: %s\n", error.c_str());
        return kRefused;
      }
      std::printf("Order written to %s; Vellumor takes it at its next start.\n", file.c_str());
      return kDone;
    }
    // The MQTT settings live in a file of their own, which the running program follows.
    if (args[0] == "mqtt") {
      return vellumor::RunMqttCommand({args.begin() + 1, args.end()}, std::cout, std::cerr);
    }
    if (args[0] == "http") {
      return vellumor::RunHttpCommand({args.begin() + 1, args.end()}, std::cout, std::cerr);
    }
    if (args[0] == "help") {
      if (args.size() >= 2 && args[1] == "mqtt") {
        return vellumor::RunMqttCommand({"--help"}, std::cout, std::cerr);
      }
      if (args.size() >= 2 && args[1] == "http") {
        return vellumor::RunHttpCommand({"--help"}, std::cout, std::cerr);
      }
      const auto help = args.size() >= 2 ? HelpFor(args[1]) : std::nullopt;
      std::fputs(help ? help->c_str() : Overview().c_str(), stdout);
      return kDone;
    }
    for (const auto& a : args) {
      const auto help = HelpFor(args[0]);
      if ((a == "--help" || a == "-h") && help) {
        std::fputs(help->c_str(), stdout);
        return kDone;
      }
    }
  } catch (const Usage& usage) {
    std::fprintf(stderr, "vellumorctl: %s\nTry: vellumorctl --help\n", usage.message.c_str());
    return kUsage;
  }

  json request;
  try {
    request = BuildRequest(args);
  } catch (const Usage& usage) {
    std::fprintf(stderr, "vellumorctl: %s\nTry: vellumorctl %s --help\n", usage.message.c_str(),
                 HelpFor(args[0]) ? args[0].c_str() : "");
    return kUsage;
  }
  const std::string command = request["command"].get<std::string>();

  vellumor::ControlConnection connection;
  std::string error;
  if (!connection.Connect(socketPath, error)) {
    std::fprintf(stderr, "vellumorctl: %s\n", error.c_str());
    return connection.NoProgram() ? kNotRunning : kNoAnswer;
  }
  // A send is over once its save is: the events that tell are watched for before it is asked.
  if (command == "send") {
    std::string watching;
    if (!connection.SendLine(R"({"command":"watch"})", timeoutMs) ||
        !connection.ReadLine(watching, timeoutMs)) {
      std::fprintf(stderr, "vellumorctl: Vellumor did not answer\n");
      return kNoAnswer;
    }
  }
  if (!connection.SendLine(request.dump(-1, ' ', false, json::error_handler_t::replace),
                           timeoutMs)) {
    std::fprintf(stderr, "vellumorctl: could not send the request to Vellumor\n");
    return kNoAnswer;
  }
  std::string line;
  json reply;
  // Events seen before the reply (of an earlier save) do not answer this one.
  do {
    if (!connection.ReadLine(line, timeoutMs)) {
      std::fprintf(stderr, "vellumorctl: Vellumor did not answer\n");
      return kNoAnswer;
    }
    reply = json::parse(line, nullptr, false);
  } while (reply.is_object() && reply.contains("event"));
  if (!reply.is_object()) {
    std::fprintf(stderr, "vellumorctl: Vellumor's answer could not be read\n");
    return kNoAnswer;
  }
  if (raw) std::printf("%s\n", line.c_str());
  if (!reply.value("ok", false)) {
    const json err = reply.value("error", json::object());
    if (!raw) std::fprintf(stderr, "vellumorctl: %s\n", Str(err, "message").c_str());
    const std::string code = Str(err, "code");
    // A request Vellumor found malformed is the caller's usage fault as much as a bad option.
    return code == "bad_request" || code == "unknown_command" ? kUsage : kRefused;
  }
  if (!raw) PrintReply(command, reply);
  std::fflush(stdout);
  if (command == "send") return WaitForSave(connection, reply.value("save", 0ull), raw, timeoutMs);
  if (command != "watch") return kDone;

  // Until the program ends or the user interrupts: one event a line.
  while (connection.ReadLine(line, -1)) {
    if (raw) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
      continue;
    }
    const json event = json::parse(line, nullptr, false);
    if (event.is_object()) PrintEvent(event);
  }
  std::fprintf(stderr, "vellumorctl: Vellumor closed the connection\n");
  return kNoAnswer;
}
