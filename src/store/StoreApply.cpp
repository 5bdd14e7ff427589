// MessageStore: construction, destruction and the apply run (Send).
//
// A run is a detached thread. Stopping is cooperative: StopApply marks the run's ticket stopped
// and forgets it; the run still finishes the save it is in, so LED.ini and TempResource stay
// consistent, and then ends without starting the player. A run checks the mark and records that
// it is starting the player under the gate lock, which StopApply takes only to set the mark, so
// StopApply never waits for the player start (which may ask the user about a picture) and a run
// it has returned for can never begin to start the player afterwards. The starts of the runs
// follow one another under the start lock, so a start still in progress from a stopped run ends
// before the next run's start: the newest run's playback is always the one that stays.
//
// Every run, stopped or not, is counted in the shared state until its last access to the store.
// The destructor waits for that count to reach zero: at program exit a run still saving must not
// touch a destroyed store. A run that waits in a message box does not hang the exit, since the
// GUI answers pending prompts with their default button when it shuts down.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <system_error>
#include <thread>

#include "store/MessageStore.h"

#include "playback/Player.h"

namespace vellumor {

struct MessageStore::ApplyTicket {
  bool stopped = false;  // guarded by ApplyShared::gate
};

struct MessageStore::ApplyShared {
  std::mutex gate;       // guards ApplyTicket::stopped; held only for a moment
  std::mutex startLock;  // held by a run for the whole player start; runs only

  std::mutex runsLock;  // guards liveRuns
  std::condition_variable runsEnded;
  int liveRuns = 0;
};

// The store's voice paths, for the player's cues.
class MessageStore::StoreVoices final : public VoiceSource {
 public:
  explicit StoreVoices(const MessageStore& store) : store_(store) {}

  void CopyVoicePath(int index, int voiceNumber, char (&out)[kPathSize]) const override {
    out[0] = '\0';
    if (index < 0 || index >= kMaxMessages || voiceNumber < 0 || voiceNumber > kMaxPictures) return;
    std::lock_guard<std::mutex> lock(store_.storeLock_);
    const MessageRecord& record = store_.records[index];
    const char* path =
        voiceNumber == 0 ? record.voiceFile : record.pictures[voiceNumber - 1].voiceFile;
    std::memcpy(out, path, kPathSize);
  }

 private:
  const MessageStore& store_;
};

MessageStore::MessageStore(std::string programFolder, UserPrompt* prompt, Player* player)
    : voices_(std::make_unique<StoreVoices>(*this)),
      programFolder_(std::move(programFolder)),
      applyShared_(std::make_shared<ApplyShared>()) {
  prompt_.store(prompt);
  SetPlayer(player);
  Load();
}

MessageStore::~MessageStore() {
  StopApply();
  std::unique_lock<std::mutex> lock(applyShared_->runsLock);
  applyShared_->runsEnded.wait(lock, [this] { return applyShared_->liveRuns == 0; });
}

void MessageStore::SetPrompt(UserPrompt* prompt) { prompt_.store(prompt); }

void MessageStore::SetPlayer(Player* player) {
  if (player == nullptr) {
    SetPlayerStarter(nullptr);
    return;
  }
  SetPlayerStarter([player](const PlaybackSnapshot& snapshot, const VoiceSource& voices) {
    player->Start(snapshot, &voices);
  });
}

PlaybackSnapshot MessageStore::Snapshot() const {
  PlaybackSnapshot snapshot;
  std::lock_guard<std::mutex> lock(storeLock_);
  snapshot.count = count;
  std::copy(std::begin(records), std::end(records), snapshot.records.begin());
  std::copy(std::begin(rollSpeeds), std::end(rollSpeeds), snapshot.rollSpeeds.begin());
  return snapshot;
}

const VoiceSource& MessageStore::Voices() const { return *voices_; }

void MessageStore::SetPlayerStarter(PlayerStarter starter) {
  std::lock_guard<std::mutex> lock(applyLock_);
  starter_ = std::move(starter);
}

bool MessageStore::IsApplying() const {
  std::lock_guard<std::mutex> lock(applyLock_);
  return applyTicket_ != nullptr;
}

void MessageStore::Apply() {
  StopApply();
  {
    std::lock_guard<std::mutex> lock(storeLock_);
    const int8_t code = BrightnessCodeOf(brightnessLevel);
    for (int row = 1; row <= count; ++row) {
      MessageRecord& record = records[row - 1];
      record.brightness = code;
      if (record.type == BITMAP) record.pictureCount = 0;
    }
  }

  auto ticket = std::make_shared<ApplyTicket>();
  {
    std::lock_guard<std::mutex> lock(applyLock_);
    applyTicket_ = ticket;
  }
  std::shared_ptr<ApplyShared> shared = applyShared_;
  {
    std::lock_guard<std::mutex> lock(shared->runsLock);
    ++shared->liveRuns;
  }
  auto runEnded = [shared] {
    std::lock_guard<std::mutex> lock(shared->runsLock);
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
    std::lock_guard<std::mutex> lock(applyLock_);
    if (applyTicket_ == ticket) applyTicket_.reset();
  }
}

void MessageStore::ApplyRun(const std::shared_ptr<ApplyTicket>& ticket) {
  // A state that was not saved is not played: the board goes on with what it played before,
  // which is what LED.ini and Resource still hold.
  if (!Save()) {
    std::lock_guard<std::mutex> lock(applyLock_);
    if (applyTicket_ == ticket) applyTicket_.reset();
    return;
  }
  {
    std::lock_guard<std::mutex> start(applyShared_->startLock);
    {
      std::lock_guard<std::mutex> gate(applyShared_->gate);
      if (ticket->stopped) return;
    }
    PlayerStarter starter;
    {
      std::lock_guard<std::mutex> lock(applyLock_);
      starter = starter_;
    }
    if (starter) {
      starter(Snapshot(), *voices_);
    }
  }
  std::lock_guard<std::mutex> lock(applyLock_);
  if (applyTicket_ == ticket) applyTicket_.reset();
}

void MessageStore::StopApply() {
  std::shared_ptr<ApplyTicket> ticket;
  {
    std::lock_guard<std::mutex> lock(applyLock_);
    ticket.swap(applyTicket_);
  }
  if (ticket == nullptr) return;
  {
    std::lock_guard<std::mutex> gate(applyShared_->gate);
    ticket->stopped = true;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace vellumor
