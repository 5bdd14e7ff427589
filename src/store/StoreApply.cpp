// MessageStore: construction, destruction and the apply run (Send).
//
// A run is a detached thread. Stopping is cooperative: StopApply marks the run's ticket stopped
// and forgets it; the run still finishes the save it is in, so LED.ini and TempResource stay
// consistent, and then ends without starting the player. A run reads the mark under the gate
// lock just before it starts the player, and StopApply takes that lock only to set the mark, so
// StopApply never waits for the player start (which compiles, and may take a while): a run
// that reads the mark after StopApply has set it starts nothing, and one that read it before
// completes its start. The starts of the runs follow one another under the start lock, so a
// start still in progress from a stopped run ends before the next run's start: the newest run's
// playback is always the one that stays.
//
// Every run, stopped or not, is counted in the shared state until its last access to the store.
// The destructor waits for that count to reach zero: at program exit a run still saving must not
// touch a destroyed store. Nothing a run does waits for the user: what went wrong goes to the
// shell's report, which only hands it on.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <system_error>
#include <thread>

#include "playback/Player.h"
#include "store/MessageStore.h"

namespace vellumor {

struct MessageStore::ApplyTicket {
  uint64_t number = 0;
  Mutex gate;  // held only for a moment
  bool stopped GUARDED_BY(gate) = false;

  bool Stopped() EXCLUDES(gate) {
    MutexLock lock(gate);
    return stopped;
  }
};

struct MessageStore::ApplyShared {
  Mutex startLock;  // held by a run for the whole player start; runs only

  Mutex runsLock;
  std::condition_variable_any runsEnded;
  int liveRuns GUARDED_BY(runsLock) = 0;
};

// The store's voice paths, for the player's cues.
class MessageStore::StoreVoices final : public VoiceSource {
 public:
  explicit StoreVoices(const MessageStore& store) : store_(store) {}

  void CopyVoicePath(int index, int voiceNumber, char (&out)[kPathSize]) const override {
    out[0] = '\0';
    if (index < 0 || index >= kMaxMessages || voiceNumber < 0 || voiceNumber > kMaxPictures) return;
    MutexLock lock(store_.storeLock_);
    const MessageRecord& record = store_.records[index];
    const char* path =
        voiceNumber == 0 ? record.voiceFile : record.pictures[voiceNumber - 1].voiceFile;
    std::memcpy(out, path, kPathSize);
  }

 private:
  const MessageStore& store_;
};

MessageStore::MessageStore(std::string programFolder, ProblemReport report, Player* player)
    : voices_(std::make_unique<StoreVoices>(*this)),
      programFolder_(std::move(programFolder)),
      report_(std::move(report)),
      applyShared_(std::make_shared<ApplyShared>()) {
  SetPlayer(player);
  Load();
}

MessageStore::~MessageStore() {
  StopApply();
  MutexLock lock(applyShared_->runsLock);
  while (applyShared_->liveRuns != 0) applyShared_->runsEnded.wait(lock);
}

void MessageStore::SetPlayer(Player* player) {
  if (player == nullptr) {
    SetPlayerStarter(nullptr);
    return;
  }
  SetPlayerStarter([player](const PlaybackSnapshot& snapshot, const VoiceSource& voices) {
    player->Start(snapshot, &voices);
  });
  SetPlayingProbe([player] { return player->Playing(); });
}

void MessageStore::SetPlayingProbe(std::function<bool()> playing) {
  MutexLock lock(applyLock_);
  playing_ = std::move(playing);
}

int MessageStore::AddSaveListener(SaveListener listener) {
  MutexLock lock(listenersLock_);
  const int id = nextListener_++;
  saveListeners_.emplace_back(id, std::move(listener));
  return id;
}

void MessageStore::RemoveSaveListener(int id) {
  MutexLock lock(listenersLock_);
  saveListeners_.erase(std::remove_if(saveListeners_.begin(), saveListeners_.end(),
                                      [id](const auto& entry) { return entry.first == id; }),
                       saveListeners_.end());
}

void MessageStore::NotifySaved(const SaveOutcome& outcome) {
  MutexLock lock(listenersLock_);
  for (const auto& entry : saveListeners_) entry.second(outcome);
}

PlaybackSnapshot MessageStore::Snapshot() const {
  PlaybackSnapshot snapshot;
  MutexLock lock(storeLock_);
  snapshot.count = count;
  std::copy(std::begin(records), std::end(records), snapshot.records.begin());
  std::copy(std::begin(rollSpeeds), std::end(rollSpeeds), snapshot.rollSpeeds.begin());
  return snapshot;
}

const VoiceSource& MessageStore::Voices() const { return *voices_; }

void MessageStore::SetPlayerStarter(PlayerStarter starter) {
  MutexLock lock(applyLock_);
  starter_ = std::move(starter);
}

bool MessageStore::IsApplying() const {
  MutexLock lock(applyLock_);
  return applyTicket_ != nullptr;
}

void MessageStore::Apply() {
  StopApply();
  {
    MutexLock lock(storeLock_);
    const int32_t code = BrightnessCodeOf(brightnessLevel);
    for (int row = 1; row <= count; ++row) {
      MessageRecord& record = records[row - 1];
      record.brightness = code;
      if (record.type == MessageType::BITMAP) record.pictureCount = 0;
    }
  }

  auto ticket = std::make_shared<ApplyTicket>();
  ticket->number = ++runs_;
  {
    MutexLock lock(applyLock_);
    applyTicket_ = ticket;
  }
  std::shared_ptr<ApplyShared> shared = applyShared_;
  {
    MutexLock lock(shared->runsLock);
    ++shared->liveRuns;
  }
  auto runEnded = [shared] {
    MutexLock lock(shared->runsLock);
    --shared->liveRuns;
    shared->runsEnded.notify_all();
  };
  try {
    std::thread([this, ticket, runEnded] {
      ApplyRun(ticket);
      // The last touch of shared state; the store may be destroyed as soon as the count drops.
      runEnded();
    }).detach();
  } catch (const std::system_error&) {
    // No thread, no run: nothing is saved or started, as when the run could not be created.
    runEnded();
    MutexLock lock(applyLock_);
    if (applyTicket_ == ticket) applyTicket_.reset();
  }
}

void MessageStore::ApplyRun(const std::shared_ptr<ApplyTicket>& ticket) {
  SaveOutcome outcome;
  const SaveOutcome::Result result = SaveOnce([&ticket] { return ticket->Stopped(); }, outcome);
  outcome.run = ticket->number;
  NotifySaved(outcome);
  if (result != SaveOutcome::Result::Skipped) {
    MutexLock start(applyShared_->startLock);
    if (!ticket->Stopped()) {
      PlayerStarter starter;
      std::function<bool()> playing;
      {
        MutexLock lock(applyLock_);
        starter = starter_;
        playing = playing_;
      }
      // A failed save never leaves a board dark that has messages: one that plays goes on with
      // what it plays, one that does not plays what can be played.
      if (starter && result == SaveOutcome::Result::Saved) {
        starter(Snapshot(), *voices_);
      } else if (starter && !(playing && playing())) {
        starter(result == SaveOutcome::Result::Refused ? Snapshot() : SavedSnapshot(), *voices_);
      }
    }
  }
  MutexLock lock(applyLock_);
  if (applyTicket_ == ticket) applyTicket_.reset();
}

void MessageStore::StopApply() {
  std::shared_ptr<ApplyTicket> ticket;
  {
    MutexLock lock(applyLock_);
    ticket.swap(applyTicket_);
  }
  if (ticket == nullptr) return;
  {
    MutexLock gate(ticket->gate);
    ticket->stopped = true;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace vellumor
