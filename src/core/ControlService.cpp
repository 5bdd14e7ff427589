#include "core/ControlService.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "control/Request.h"
#include "core/ApplyWorker.h"
#include "live/Fields.h"
#include "model/PlaybackSnapshot.h"
#include "platform/CodePage.h"
#include "platform/ControlSocket.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "playback/Notification.h"
#include "playback/NotificationBuild.h"
#include "playback/Player.h"
#include "preview/PreviewPanel.h"
#include "store/AnimationPlacement.h"
#include "store/MediaCheck.h"
#include "store/MessageStore.h"

namespace vellumor {

using control::Done;
using control::ErrorCode;
using control::Outcome;
using nlohmann::json;

namespace {

// Files removed when the request is done with them.
class RemovedAtEnd {
 public:
  RemovedAtEnd() = default;
  RemovedAtEnd(const RemovedAtEnd&) = delete;
  RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;
  ~RemovedAtEnd() {
    for (const std::string& path : paths_) std::remove(path.c_str());
  }
  void Add(std::string path) { paths_.push_back(std::move(path)); }

 private:
  std::vector<std::string> paths_;
};

Outcome CheckOutcome(const MediaCheck& check, const std::string& where = {}) {
  return Outcome::Fail(
      check.result == MediaCheck::Missing ? ErrorCode::NotFound : ErrorCode::Refused,
      where + check.message);
}

json ShowingJson(const Player::Showing& showing) {
  switch (showing.kind) {
    case Player::Showing::Message:
      return {{"kind", "message"}, {"row", showing.row}};
    case Player::Showing::Notification: {
      json j = {{"kind", "notification"}, {"id", showing.id}};
      j["key"] = showing.key.empty() ? json(nullptr) : json(showing.key);
      return j;
    }
    case Player::Showing::App:
      return {{"kind", "app"}, {"name", showing.key}};
    case Player::Showing::None:
      break;
  }
  return nullptr;
}

const char* ChangeName(QueueChange::Kind kind) {
  switch (kind) {
    case QueueChange::Added:
      return "added";
    case QueueChange::Dropped:
      return "dropped";
    case QueueChange::Started:
      return "started";
    case QueueChange::Ended:
      return "ended";
    case QueueChange::Requeued:
      return "requeued";
  }
  return "added";
}

}  // namespace

ControlService::ControlService(MessageStore& store, ApplyWorker& worker, Player& player,
                               NotificationQueue& queue, PreviewPanel& preview, ControlShell shell)
    : store_(store),
      worker_(worker),
      player_(player),
      queue_(queue),
      preview_(preview),
      shell_(std::move(shell)),
      layer_(*this) {
  player_.SetNotifications(&queue_);
  queue_.SetListener([this](const QueueChange& change) {
    json event = {{"event", "queue"},
                  {"queue", change.waiting},
                  {"change", ChangeName(change.kind)},
                  {"id", change.id}};
    event["key"] = change.key.empty() ? json(nullptr) : json(change.key);
    if (change.reason[0] != '\0') event["reason"] = change.reason;
    if (change.replaced != 0) event["replaced"] = change.replaced;
    layer_.Publish(event);
  });
  player_.SetShowingListener([this](const Player::Showing& showing) {
    layer_.Publish({{"event", "showing"}, {"showing", ShowingJson(showing)}});
  });
  player_.SetPlayingListener([this](bool playing) {
    layer_.Publish({{"event", "playing"}, {"playing", playing}});
  });
  // A sign of boards side by side is one frame as wide as all of them, as the sign shows it.
  preview_.SetFrameObserver([this](const LedBits& bits, const BoardModel& sign) {
    if (layer_.WantsFrames()) layer_.Publish({{"event", "frame"}, {"rows", sign.TextRows(bits)}});
  });
  // Every apply run tells how its save went, before it starts the player.
  saveListener_ = worker_.AddSaveListener([this](const SaveOutcome& outcome) {
    if (outcome.result == SaveOutcome::Result::Skipped) return;
    json event;
    if (outcome.result == SaveOutcome::Result::Saved) {
      event = {{"event", "saved"},
               {"messages", outcome.messages},
               {"save", outcome.run},
               {"copied", outcome.copied},
               {"unchanged", outcome.unchanged}};
      if (!outcome.notCopied.empty()) {
        json files = json::array();
        for (const auto& problem : outcome.notCopied) {
          files.push_back(
              {{"file", Utf8FromCp1252(problem.file)}, {"reason", Utf8FromCp1252(problem.reason)}});
        }
        event["not_copied"] = files;
      }
    } else {
      event = {{"event", "save_failed"},
               {"save", outcome.run},
               {"file", Utf8FromCp1252(outcome.file)},
               {"reason", Utf8FromCp1252(outcome.reason)}};
    }
    {
      MutexLock lock(saveLock_);
      lastSave_ = event;
    }
    layer_.Publish(event);
    if (shell_.saved) {
      const bool ok = outcome.result == SaveOutcome::Result::Saved && outcome.notCopied.empty();
      const int messages = outcome.messages;
      std::string why = outcome.result == SaveOutcome::Result::Saved
                            ? (outcome.notCopied.empty() ? std::string()
                                                         : "a file could not be copied: " +
                                                               outcome.notCopied.front().file)
                            : outcome.reason;
      shell_.post([this, ok, messages, why = std::move(why)] {
        if (shell_.saved) shell_.saved(ok, messages, why);
      });
    }
  });
  NoteBrightness();
}

ControlService::~ControlService() {
  StopServer();
  worker_.RemoveSaveListener(saveListener_);
  preview_.SetFrameObserver(nullptr);
  player_.SetShowingListener(nullptr);
  player_.SetPlayingListener(nullptr);
  queue_.SetListener(nullptr);
  if (rotation_) {
    // The player must not ask a rotation that is gone: it plays no more once the service ends.
    player_.Stop();
    player_.SetInterludes(nullptr);
  }
}

bool ControlService::StartServer(const std::string& socketPath, std::string& error) {
  if (server_) return true;
  ControlServer::Handlers handlers;
  handlers.connected = [this](int client) {
    auto session = std::make_shared<control::CommandLayer::Session>();
    session->events = [this, client](const std::string& event) {
      if (server_) server_->Send(client, event, true);
    };
    MutexLock lock(sessionsLock_);
    sessions_[client] = std::move(session);
  };
  handlers.line = [this](int client, const std::string& line) {
    std::shared_ptr<control::CommandLayer::Session> session;
    {
      MutexLock lock(sessionsLock_);
      const auto it = sessions_.find(client);
      if (it != sessions_.end()) session = it->second;
    }
    layer_.SubmitFrom(session, line, [this, client](const std::string& reply) {
      if (server_) server_->Send(client, reply, false);
    });
  };
  handlers.tooLong = [this](int client) {
    server_->Send(client, control::CommandLayer::TooLongReply(), false);
  };
  handlers.closed = [this](int client) {
    std::shared_ptr<control::CommandLayer::Session> session;
    {
      MutexLock lock(sessionsLock_);
      const auto it = sessions_.find(client);
      if (it == sessions_.end()) return;
      session = it->second;
      sessions_.erase(it);
    }
    layer_.EndSession(*session);
  };
  server_ = std::make_unique<ControlServer>(std::move(handlers));
  if (!server_->Start(socketPath.empty() ? ControlSocketPath() : socketPath, error)) {
    server_.reset();
    return false;
  }
  return true;
}

void ControlService::StopServer() {
  if (!server_) return;
  server_->Stop();
  server_.reset();
}

void ControlService::NoteBrightness() {
  const int level = store_.GetBrightnessLevel();
  brightnessLevel_ = level;
  brightnessCode_ = level == 0   ? store_.LowBrightness()
                    : level == 1 ? store_.MiddleBrightness()
                                 : store_.HighBrightness();
  if (rotation_) rotation_->SetBrightnessCode(brightnessCode_);
}

void ControlService::StartApps(const std::string& fontFile, const std::string& configFile,
                               const std::function<void(const std::string&)>& log) {
  wallClock_ = std::make_unique<live::SystemWallClock>();
  digits_ = std::make_unique<live::DigitFont>();
  std::string error;
  // The digit font lies beside the LED font.
  const size_t slash = fontFile.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : fontFile.substr(0, slash);
  if (!digits_->Load(JoinPath(folder, "VellumorDigits.txt"), error) && log)
    log(error + "; the clock shows nothing");
  apps_ = std::make_unique<live::AppRegistry>(live::AppsStatePath(), *wallClock_, log);
  apps_->Load();
  apps_->SetListener([this] {
    player_.WakeForInterludes();
    layer_.Publish({{"event", "apps"}});
  });
  rotation_ = std::make_unique<live::LiveRotation>(*apps_, *wallClock_, player_.Font(), *digits_,
                                                   store_.ProgramFolder(), player_.Board());
  rotation_->SetRollSpeeds(store_.Snapshot().rollSpeeds);
  NoteBrightness();
  IniFile config;
  if (!configFile.empty() && config.Load(configFile)) {
    for (const char* name : {"clock", "date"}) {
      const std::string on = config.Get("apps", name);
      if (on != "yes" && on != "true" && on != "1") continue;
      live::App app;
      app.name = name;
      app.kind = std::string(name) == "clock" ? live::AppKind::Clock : live::AppKind::Date;
      app.blink = config.Get("apps", "clock_blink") == "yes";
      apps_->Set(app);
    }
  }
  player_.SetInterludes(rotation_.get());
}

void ControlService::AppSet(live::App app, Done done) {
  if (!apps_) return done(Outcome::Fail(ErrorCode::Refused, "this program keeps no apps"));
  for (const std::string& picture : app.pictures) {
    const MediaCheck check = CheckMediaFile(store_.ProgramFolder(), picture, MediaKind::Picture);
    if (!check.ok()) return done(CheckOutcome(check));
  }
  rotation_->SetRollSpeeds(store_.Snapshot().rollSpeeds);
  const std::string name = app.name;
  const std::string why = apps_->Set(std::move(app));
  if (!why.empty()) return done(Outcome::Fail(ErrorCode::BadRequest, why));
  for (const live::App& a : apps_->List()) {
    if (a.name != name) continue;
    layer_.Publish({{"event", "app_set"}, {"app", live::AppToJson(a)}});
    return done(Outcome::Ok({{"app", live::AppToJson(a)}}));
  }
  done(Outcome::Ok({{"app", nullptr}}));  // its lifetime ended at once
}

void ControlService::AppRemove(std::string name, Done done) {
  if (!apps_) return done(Outcome::Fail(ErrorCode::Refused, "this program keeps no apps"));
  if (!apps_->Remove(name))
    return done(Outcome::Fail(ErrorCode::NotFound, "there is no app \"" + name + "\""));
  layer_.Publish({{"event", "app_removed"}, {"name", name}});
  done(Outcome::Ok({{"name", name}}));
}

void ControlService::Apps(Done done) {
  if (!apps_) return done(Outcome::Fail(ErrorCode::Refused, "this program keeps no apps"));
  json list = json::array();
  for (const live::App& a : apps_->List()) list.push_back(live::AppToJson(a));
  done(Outcome::Ok({{"apps", list}}));
}

void ControlService::BoardState(bool present) {
  NoteBrightness();  // the editor may have changed it
  const int state = present ? 1 : 0;
  const int before = connected_.exchange(state);
  if (before != state) layer_.Publish({{"event", present ? "connected" : "disconnected"}});
  // A notification that came while no player thread could take it (the board was away, or a
  // start or stop was under way) is shown now.
  if (present && queue_.Waiting() > 0) player_.WakeForNotifications();
}

bool ControlService::WantsTick(bool present) const {
  return store_.GetBrightnessLevel() != brightnessLevel_ || (present ? 1 : 0) != connected_ ||
         (present && queue_.Waiting() > 0);
}

void ControlService::OnMain(std::function<void()> work) { shell_.post(std::move(work)); }

void ControlService::StoreChanged() {
  if (shell_.storeChanged) shell_.storeChanged();
  layer_.Publish({{"event", "messages"}, {"count", store_.Count()}});
}

void ControlService::Notify(control::NotifyRequest request, Done done) {
  const control::NotifyOptions& o = request.options;
  const std::string& folder = store_.ProgramFolder();
  auto n = std::make_unique<Notification>();
  n->key = o.key;
  n->policy = o.policy;
  n->priority = o.priority;
  n->repeat = o.repeat;
  n->durationMs = o.durationMs;
  if (!o.soundData.empty()) {
    // Kept, under a name its bytes decide, for when the notification shows.
    std::string stored;
    const MediaCheck check =
        KeepMediaBytes(folder, MediaKind::Sound, kNotificationMediaName, o.soundData, stored);
    if (!check.ok()) return done(CheckOutcome(check));
    n->soundPath = ResolveMediaPath(folder, stored);
  } else if (!o.sound.empty()) {
    const std::string stored = StoredFromNativePath(o.sound);
    if (MediaExtension(stored, ".wav") != ".wav") {
      return done(
          Outcome::Fail(ErrorCode::BadRequest, "the sound must be a .wav file: " + o.sound));
    }
    const MediaCheck check = CheckMediaFile(folder, stored, MediaKind::Sound);
    if (!check.ok()) return done(CheckOutcome(check));
    n->soundPath = ResolveMediaPath(folder, stored);
  }

  NotificationContent content;
  content.direction = o.direction;
  content.speed = o.speed;
  content.flash = o.flash;
  content.brightness = brightnessCode_;
  content.maxTextLength = control::kMaxNotificationLength;
  RemovedAtEnd compiledOnly;
  if (request.pictures.empty()) content.text = request.text;
  for (size_t i = 0; i < request.pictures.size(); ++i) {
    if (i < request.pictureData.size() && !request.pictureData[i].empty()) {
      // Pictures sent as bytes are needed only until they are compiled, just below.
      std::string stored;
      const MediaCheck check =
          KeepMediaBytes(folder, MediaKind::Picture,
                         kNotificationMediaName + std::to_string(++notificationPictures_),
                         request.pictureData[i], stored);
      if (!check.ok()) return done(CheckOutcome(check));
      compiledOnly.Add(ResolveMediaPath(folder, stored));
      content.pictures.push_back(stored);
      continue;
    }
    const std::string stored = StoredFromNativePath(request.pictures[i]);
    if (stored.size() > static_cast<size_t>(kMaxPathLength)) {
      return done(Outcome::Fail(ErrorCode::BadRequest,
                                "the picture's path is too long: " + request.pictures[i]));
    }
    const MediaCheck check = CheckMediaFile(folder, stored, MediaKind::Picture);
    if (!check.ok()) return done(CheckOutcome(check));
    content.pictures.push_back(stored);
  }
  if (!content.pictures.empty()) {
    // An animation shows its frames in turn, one screen each, as a picture message plays them;
    // like pictures sent as bytes, they are needed only until they are compiled.
    MessageRecord record{};
    for (size_t i = 0; i < content.pictures.size() && i < static_cast<size_t>(kMaxPictures); ++i)
      CopyField(record.pictures[i].pictureFile, kMaxPathLength, content.pictures[i]);
    const AnimationPlacement frames = PlaceAnimations(folder, record, AnimationFramesFolder());
    for (const std::string& path : frames.framePaths) compiledOnly.Add(path);
    if (!frames.framePaths.empty()) {
      const std::string& first = frames.framePaths.front();
      compiledOnly.Add(first.substr(0, first.find_last_of('/')));
    }
    if (!frames.problems.empty()) {
      return done(Outcome::Fail(ErrorCode::Refused, Utf8FromCp1252(frames.problems.front().text)));
    }
    content.pictures.clear();
    for (const PictureEntry& picture : record.pictures) {
      if (picture.pictureFile[0] != '\0') content.pictures.emplace_back(picture.pictureFile);
    }
  }
  // The speeds are copied out under the store's lock.
  const std::string refused =
      BuildNotification(*n, content, player_.Font(), store_.Snapshot().rollSpeeds, folder,
                        player_.Board(), player_.ScreenColumns());
  if (!refused.empty()) return done(Outcome::Fail(ErrorCode::Refused, refused));
  // The queue lists the pictures as they were sent: an animation counts as one.
  if (!request.pictures.empty())
    n->summary = std::to_string(request.pictures.size()) + " picture(s)";
  if (request.pictures.empty() && wallClock_ && live::HasFields(request.text)) {
    // Its fields are drawn as it shows, which may be a while after it was queued.
    NotificationContent expanded = content;
    expanded.maxTextLength = live::kMaxExpandedBytes;
    n->beforeShow = [text = request.text, expanded, rollSpeeds = store_.Snapshot().rollSpeeds,
                     folder, board = player_.Board(), &font = player_.Font(),
                     &clock = *wallClock_](Notification& shown) mutable {
      const live::FieldValues values{clock.LocalNow(), clock.UptimeSeconds()};
      expanded.text = live::ExpandFields(text, values);
      const std::string summary = shown.summary;
      BuildNotification(shown, expanded, font, rollSpeeds, folder, board);
      shown.summary = summary;
    };
  }

  const std::string key = n->key;
  const uint64_t id = queue_.Push(std::move(n));
  if (id == 0) {
    return done(Outcome::Fail(ErrorCode::Busy, "too many notifications are waiting (" +
                                                   std::to_string(NotificationQueue::kMaxWaiting) +
                                                   ")"));
  }
  if (connected_ == 1) player_.WakeForNotifications();
  json fields = {{"id", id}, {"queue", queue_.Waiting()}};
  fields["key"] = key.empty() ? json(nullptr) : json(key);
  done(Outcome::Ok(std::move(fields)));
}

void ControlService::Dismiss(bool all, std::string key, Done done) {
  const int ended = queue_.Dismiss(all, key);
  done(Outcome::Ok({{"dismissed", ended}, {"queue", queue_.Waiting()}}));
}

json ControlService::MessageJson(int row) const {
  const int type = store_.GetType(row);
  json m = {{"row", row},
            {"type", type == MessageType::BITMAP ? "pictures" : "text"},
            {"direction", control::DirectionName(store_.GetRollDirection(row))},
            {"flash", store_.GetRay(row) == 1}};
  const int step = store_.GetRollSpeedStep(row);
  m["speed"] = step > 0 ? json(step) : json(nullptr);
  const std::string content = store_.ReadText(row, RecordText::Content);
  if (type == MessageType::BITMAP) {
    m["name"] = Utf8FromCp1252(content);
    json pictures = json::array();
    int last = 0;
    for (int slot = 1; slot <= kMaxPictures; ++slot) {
      if (!store_.ReadText(row, RecordText::PictureFile, slot).empty() ||
          !store_.ReadText(row, RecordText::PictureVoiceFile, slot).empty()) {
        last = slot;
      }
    }
    for (int slot = 1; slot <= last; ++slot) {
      pictures.push_back(
          {{"file", DisplayFromStored(store_.ReadText(row, RecordText::PictureFile, slot))},
           {"voice", DisplayFromStored(store_.ReadText(row, RecordText::PictureVoiceFile, slot))}});
    }
    m["pictures"] = pictures;
  } else {
    m["text"] = Utf8FromCp1252(content);
    m["voice"] = DisplayFromStored(store_.ReadText(row, RecordText::VoiceFile));
  }
  return m;
}

void ControlService::Messages(Done done) {
  OnMain([this, done = std::move(done)] {
    json list = json::array();
    for (int row = 1; row <= store_.Count(); ++row) list.push_back(MessageJson(row));
    done(Outcome::Ok({{"messages", list}, {"count", store_.Count()}}));
  });
}

void ControlService::Message(int row, Done done) {
  OnMain([this, row, done = std::move(done)] {
    if (row > store_.Count()) {
      return done(Outcome::Fail(ErrorCode::NotFound, "there is no message " + std::to_string(row) +
                                                         " (the list has " +
                                                         std::to_string(store_.Count()) + ")"));
    }
    done(Outcome::Ok({{"message", MessageJson(row)}}));
  });
}

Outcome ControlService::PrepareMedia(int row, control::MessageChanges& c) {
  const std::string& folder = store_.ProgramFolder();
  bool pruned = false;
  // Bytes become a file of the media folder; every path is then checked, as the editor's are.
  auto prepare = [&](std::string& path, const std::string& data, MediaKind kind, int slot,
                     const std::string& where) -> std::optional<Outcome> {
    MediaCheck check;
    if (!data.empty()) {
      // While no save runs, the files that no message names any more can go (a save reads
      // them from the records it copied).
      if (!pruned && !worker_.IsApplying()) {
        std::vector<std::string> inUse;
        for (int r = 1; r <= kMaxMessages; ++r) {
          inUse.push_back(store_.ReadText(r, RecordText::VoiceFile));
          for (int k = 1; k <= kMaxPictures; ++k) {
            inUse.push_back(store_.ReadText(r, RecordText::PictureFile, k));
            inUse.push_back(store_.ReadText(r, RecordText::PictureVoiceFile, k));
          }
        }
        PruneMediaFolder(folder, inUse);
        pruned = true;
      }
      check = KeepMediaBytes(folder, kind, MediaItemName(kind, row, slot), data, path);
    } else if (!path.empty()) {
      check = CheckMediaFile(folder, path, kind);
    }
    if (!check.ok()) return CheckOutcome(check, where);
    return std::nullopt;
  };
  if (c.voice) {
    if (auto failed = prepare(*c.voice, c.voiceData, MediaKind::Sound, 0, "")) return *failed;
  }
  if (c.pictures) {
    for (size_t i = 0; i < c.pictures->size(); ++i) {
      control::PictureChange& p = (*c.pictures)[i];
      const int slot = static_cast<int>(i + 1);
      const std::string where = "picture " + std::to_string(slot) + ": ";
      if (auto failed = prepare(p.file, p.fileData, MediaKind::Picture, slot, where))
        return *failed;
      if (auto failed = prepare(p.voice, p.voiceData, MediaKind::Sound, slot, where))
        return *failed;
    }
    // An animation fills its slot and the empty ones after it with its frames, as in the editor.
    MessageRecord record{};
    for (size_t i = 0; i < c.pictures->size() && i < static_cast<size_t>(kMaxPictures); ++i)
      CopyField(record.pictures[i].pictureFile, kMaxPathLength, (*c.pictures)[i].file);
    const AnimationPlacement frames = PlaceAnimations(folder, record, AnimationFramesFolder());
    if (!frames.problems.empty()) {
      const Problem& problem = frames.problems.front();
      return Outcome::Fail(ErrorCode::Refused, "picture " + std::to_string(problem.slot) + ": " +
                                                   Utf8FromCp1252(problem.text));
    }
    if (!frames.filled.empty()) {
      c.pictures->resize(std::max(c.pictures->size(), static_cast<size_t>(frames.filled.back())));
      for (const int slot : frames.filled)
        (*c.pictures)[static_cast<size_t>(slot - 1)].file = record.pictures[slot - 1].pictureFile;
    }
  }
  return Outcome::Ok();
}

Outcome ControlService::ApplyChanges(int row, const control::MessageChanges& c) {
  const bool text = store_.GetType(row) == MessageType::TEXT;
  if (c.voice && !text)
    return Outcome::Fail(
        ErrorCode::Refused,
        "a picture message has no voice of its own; give each picture's voice in \"pictures\"");
  if (c.pictures && text)
    return Outcome::Fail(ErrorCode::Refused, "a text message has no pictures");
  if (c.text) store_.WriteText(row, RecordText::Content, 0, *c.text);
  if (c.voice) store_.WriteText(row, RecordText::VoiceFile, 0, *c.voice);
  if (c.pictures) {
    for (int slot = 1; slot <= kMaxPictures; ++slot) {
      const bool given = static_cast<size_t>(slot) <= c.pictures->size();
      store_.WriteText(row, RecordText::PictureFile, slot,
                       given ? (*c.pictures)[slot - 1].file : "");
      store_.WriteText(row, RecordText::PictureVoiceFile, slot,
                       given ? (*c.pictures)[slot - 1].voice : "");
    }
  }
  if (c.direction) store_.SetRollDirection(row, *c.direction + 1);
  if (c.speed) store_.SetRollSpeedStep(row, *c.speed);
  if (c.flash && (store_.GetRay(row) != 0) != *c.flash) store_.ToggleRay(row);
  return Outcome::Ok({{"message", MessageJson(row)}});
}

void ControlService::SetMessage(int row, control::MessageChanges changes, Done done) {
  OnMain([this, row, changes = std::move(changes), done = std::move(done)]() mutable {
    if (row > store_.Count()) {
      return done(Outcome::Fail(ErrorCode::NotFound, "there is no message " + std::to_string(row)));
    }
    const bool text = store_.GetType(row) == MessageType::TEXT;
    // A refused file changes nothing of the message (type mismatches are answered first).
    if (!(changes.voice && !text) && !(changes.pictures && text)) {
      Outcome prepared = PrepareMedia(row, changes);
      if (!prepared.ok) return done(std::move(prepared));
    }
    Outcome outcome = ApplyChanges(row, changes);
    if (outcome.ok) StoreChanged();
    done(std::move(outcome));
  });
}

void ControlService::Add(int type, control::MessageChanges changes, Done done) {
  OnMain([this, type, changes = std::move(changes), done = std::move(done)]() mutable {
    if (store_.Count() >= kMaxMessages) {
      return done(Outcome::Fail(ErrorCode::Refused, "the list is full: it holds 8 messages"));
    }
    if (changes.voice && type != MessageType::TEXT) {
      return done(Outcome::Fail(ErrorCode::Refused, "a picture message has no voice of its own"));
    }
    if (changes.pictures && type == MessageType::TEXT)
      return done(Outcome::Fail(ErrorCode::Refused, "a text message has no pictures"));
    // Checked before the row exists: a refused file adds nothing.
    Outcome prepared = PrepareMedia(store_.Count() + 1, changes);
    if (!prepared.ok) return done(std::move(prepared));
    const int row = store_.AddMessage(type);
    if (row < 0) return done(Outcome::Fail(ErrorCode::Refused, "the message could not be added"));
    Outcome outcome = ApplyChanges(row, changes);
    if (outcome.ok) outcome.fields["row"] = row;
    StoreChanged();
    done(std::move(outcome));
  });
}

void ControlService::Remove(int row, Done done) {
  OnMain([this, row, done = std::move(done)] {
    if (store_.RemoveMessage(row) < 0) {
      return done(Outcome::Fail(ErrorCode::NotFound, "there is no message " + std::to_string(row)));
    }
    StoreChanged();
    done(Outcome::Ok({{"count", store_.Count()}}));
  });
}

void ControlService::Swap(int row, int other, Done done) {
  OnMain([this, row, other, done = std::move(done)] {
    if (row > store_.Count() || other > store_.Count()) {
      return done(
          Outcome::Fail(ErrorCode::NotFound, "both rows must be messages of the list (it has " +
                                                 std::to_string(store_.Count()) + ")"));
    }
    if (row != other) {
      // The message of `row` moves to `other` (the editor's selection, which follows the list,
      // goes with it, as it goes with the message the editor's drag moves).
      store_.SwapRows(row, other);
      StoreChanged();
    }
    done(Outcome::Ok({{"count", store_.Count()}}));
  });
}

void ControlService::Brightness(int level, Done done) {
  OnMain([this, level, done = std::move(done)] {
    const bool changed = store_.GetBrightnessLevel() != level;
    for (int i = 0; i < 3 && store_.GetBrightnessLevel() != level; ++i) store_.CycleBrightness();
    NoteBrightness();
    if (changed) {
      if (shell_.storeChanged) shell_.storeChanged();
      layer_.Publish({{"event", "brightness"}, {"brightness", control::BrightnessName(level)}});
    }
    done(Outcome::Ok({{"brightness", control::BrightnessName(store_.GetBrightnessLevel())}}));
  });
}

void ControlService::Send(Done done) {
  OnMain([this, done = std::move(done)] {
    // The run this Send starts (now, or once a stop under way is done) has a later number
    // than any run before it; a "saved" or "save_failed" of that number or later answers it.
    const uint64_t save = worker_.LastRun() + 1;
    if (shell_.apply) {
      shell_.apply();
    } else {
      worker_.Apply();
    }
    done(Outcome::Ok({{"saving", true}, {"save", save}}));
  });
}

void ControlService::Stop(Done done) {
  OnMain([this, done = std::move(done)] {
    if (shell_.stop) shell_.stop();
    done(Outcome::Ok());
  });
}

void ControlService::Play(Done done) {
  OnMain([this, done = std::move(done)] {
    if (worker_.IsApplying())
      return done(Outcome::Fail(ErrorCode::Busy, "a save is under way; it starts playback itself"));
    // The worker compiles and starts, which may take a moment for pictures: never on this
    // thread, and never waited for.
    if (!worker_.Play()) return done(Outcome::Fail(ErrorCode::Busy, "playback is starting"));
    done(Outcome::Ok());
  });
}

namespace {

json BoardsJson(const std::vector<BoardPlace>& boards) {
  json list = json::array();
  for (const BoardPlace& board : boards) {
    list.push_back(
        {{"key", board.key}, {"place", board.place + 1}, {"connected", board.connected}});
  }
  return list;
}

}  // namespace

void ControlService::Status(Done done) {
  const int level = brightnessLevel_;
  json save = nullptr;
  {
    MutexLock lock(saveLock_);
    if (!lastSave_.is_null()) {
      save = {{"saved", lastSave_["event"] == "saved"}, {"save", lastSave_["save"]}};
      for (const char* field : {"file", "reason", "not_copied"}) {
        if (lastSave_.contains(field)) save[field] = lastSave_[field];
      }
    }
  }
  if (save.is_object() && !save["saved"].get<bool>()) {
    const int retry = shell_.saveRetry ? shell_.saveRetry() : -1;
    save["retry"] = retry >= 0 ? json(retry) : json(nullptr);
  }
  done(Outcome::Ok({{"version", control::kSchemaVersion},
                    {"connected", connected_ == 1},
                    {"stalled", connected_ == 1 && stalled_},
                    {"playing", player_.Playing()},
                    {"showing", ShowingJson(player_.NowShowing())},
                    {"queue", queue_.Waiting()},
                    {"brightness", control::BrightnessName(level)},
                    {"save", save},
                    {"boards", BoardsJson(boards_ ? boards_() : std::vector<BoardPlace>{})}}));
}

void ControlService::Boards(Done done) {
  done(Outcome::Ok({{"mode", BoardModeName(boardMode_)},
                    {"boards", BoardsJson(boards_ ? boards_() : std::vector<BoardPlace>{})}}));
}

void ControlService::Show(Done done) {
  if (!shell_.show)
    return done(Outcome::Fail(ErrorCode::Refused, "this program runs without a window"));
  OnMain([this, done = std::move(done)] {
    shell_.show();
    done(Outcome::Ok());
  });
}

}  // namespace vellumor
