#include "core/ApplyWorker.h"

#include <algorithm>
#include <chrono>

#include "playback/Player.h"

namespace vellumor {

ApplyWorker::ApplyWorker(MessageStore& store, Player* player) : store_(store) {
  SetPlayer(player);
  thread_ = std::thread([this] { Run(); });
}

ApplyWorker::~ApplyWorker() {
  {
    MutexLock lock(lock_);
    current_ = 0;  // the run in progress starts no player; the queued ones are dropped
    ending_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ApplyWorker::SetPlayer(Player* player) {
  if (player == nullptr) {
    SetPlayerStarter(nullptr);
    return;
  }
  SetPlayerStarter([player](const PlaybackSnapshot& snapshot, const VoiceSource& voices) {
    player->Start(snapshot, &voices);
  });
  SetPlayingProbe([player] { return player->Playing(); });
}

void ApplyWorker::SetPlayerStarter(PlayerStarter starter) {
  MutexLock lock(lock_);
  starter_ = std::move(starter);
}

void ApplyWorker::SetPlayingProbe(std::function<bool()> playing) {
  MutexLock lock(lock_);
  playing_ = std::move(playing);
}

int ApplyWorker::AddSaveListener(SaveListener listener) {
  MutexLock lock(listenersLock_);
  const int id = nextListener_++;
  listeners_.emplace_back(id, std::move(listener));
  return id;
}

void ApplyWorker::RemoveSaveListener(int id) {
  MutexLock lock(listenersLock_);
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                  [id](const auto& entry) { return entry.first == id; }),
                   listeners_.end());
}

void ApplyWorker::NotifySaved(const SaveOutcome& outcome) {
  MutexLock lock(listenersLock_);
  for (const auto& entry : listeners_) entry.second(outcome);
}

void ApplyWorker::Queue(Command command) {
  queue_.push_back(command);
  wake_.notify_all();
}

void ApplyWorker::Apply() {
  StopApply();
  store_.PrepareSend();
  MutexLock lock(lock_);
  if (ending_) return;
  const uint64_t run = ++runs_;
  current_ = run;
  Queue(Command{Command::Kind::Apply, run});
}

void ApplyWorker::StopApply() {
  {
    MutexLock lock(lock_);
    if (current_ == 0) return;
    current_ = 0;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

bool ApplyWorker::Play() {
  MutexLock lock(lock_);
  if (playPending_ || ending_) return false;
  playPending_ = true;
  Queue(Command{Command::Kind::Play, 0});
  return true;
}

void ApplyWorker::PlaySaved() {
  MutexLock lock(lock_);
  if (!ending_) Queue(Command{Command::Kind::PlaySaved, 0});
}

bool ApplyWorker::IsApplying() const {
  MutexLock lock(lock_);
  return current_ != 0;
}

bool ApplyWorker::Stopped(uint64_t run) const {
  MutexLock lock(lock_);
  return current_ != run;
}

void ApplyWorker::Run() {
  for (;;) {
    Command command;
    {
      MutexLock lock(lock_);
      while (queue_.empty() && !ending_) wake_.wait(lock);
      if (ending_) return;
      command = queue_.front();
      queue_.pop_front();
    }
    switch (command.kind) {
      case Command::Kind::Apply:
        RunApply(command.run);
        break;
      case Command::Kind::Play:
        Start(store_.Snapshot());
        {
          MutexLock lock(lock_);
          playPending_ = false;
        }
        break;
      case Command::Kind::PlaySaved:
        Start(store_.SavedSnapshot());
        break;
    }
  }
}

void ApplyWorker::Start(const PlaybackSnapshot& snapshot) {
  PlayerStarter starter;
  {
    MutexLock lock(lock_);
    starter = starter_;
  }
  if (starter) starter(snapshot, store_.Voices());
}

void ApplyWorker::RunApply(uint64_t run) {
  SaveOutcome outcome;
  // A run ended before its save began saves nothing: the run that ended it saves newer messages.
  store_.Save(&outcome, [this, run] { return Stopped(run); });
  outcome.run = run;
  NotifySaved(outcome);
  PlayerStarter starter;
  std::function<bool()> playing;
  {
    MutexLock lock(lock_);
    if (current_ == run) {
      starter = starter_;
      playing = playing_;
    }
  }
  // A failed save never leaves a board dark that has messages: one that plays goes on with what
  // it plays, one that does not plays what can be played.
  if (starter && outcome.result == SaveOutcome::Result::Saved) {
    starter(store_.Snapshot(), store_.Voices());
  } else if (starter && outcome.result != SaveOutcome::Result::Skipped && !(playing && playing())) {
    starter(
        outcome.result == SaveOutcome::Result::Refused ? store_.Snapshot() : store_.SavedSnapshot(),
        store_.Voices());
  }
  MutexLock lock(lock_);
  if (current_ == run) current_ = 0;
}

}  // namespace vellumor
