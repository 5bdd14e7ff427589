#include "playback/Player.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <system_error>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "device/BoardSet.h"
#include "platform/Paths.h"
#include "platform/VoiceOutput.h"
#include "playback/Notification.h"

namespace vellumor {

namespace {

constexpr int32_t kPassPauseMs = 100;
constexpr auto kPauseAfterStop = std::chrono::milliseconds(100);
const MessageRecord kNoRecord{};

// A notification's sound starts as it begins; the effects' own cues do nothing for it.
class NoVoices final : public VoiceCues {
 public:
  void PlayVoice(int, int) override {}
};

bool ShouldCompile(const MessageRecord& record) {
  if (record.type == MessageType::TEXT) return record.content[0] != '\0';
  if (record.type == MessageType::BITMAP)
    return record.pictureCount >= 1 && record.pictureCount <= kMaxPictures;
  return false;
}

// Characters, not bytes: a stored path is Windows-1252 (one byte a character) and becomes UTF-8.
size_t CharacterCount(const std::string& utf8) {
  return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace

Player::Player(HidDevice& device, PreviewPanel& preview, VoiceOutput& voice, Clock& clock,
               std::string programFolder, ProblemReport report, const BoardModel& board)
    : board_(board),
      device_(device),
      preview_(preview),
      voice_(voice),
      clock_(clock),
      programFolder_(std::move(programFolder)),
      report_(std::move(report)) {}

Player::~Player() {
  Stop();
  {
    MutexLock lock(playerLock_);
    if (compiler_.joinable()) compiler_.join();
  }
  if (notifications_ != nullptr) notifications_->SetInterrupt(nullptr);
}

int32_t Player::ScreenColumns() const {
  if (boards_ == nullptr || boards_->Mode() != BoardMode::Span) return board_.columns;
  // A sign spans as many boards as the views can show; a board at a place past them stays dark.
  return board_.columns * SignPlaces(board_, boards_->Places());
}

bool Player::Start(const PlaybackSnapshot& snapshot, const VoiceSource* voices) {
  // Compile before taking the player lock: a picture import may take a while, and the GUI
  // thread may itself be waiting in Stop for this lock meanwhile. A compilation of the playback
  // this start replaces gives way at once: one picture is decoded at a time.
  compileCancelled_ = true;
  WaitForCompilerIdle();
  const uint64_t stopsBefore = stops_.load();
  const int count = std::clamp(snapshot.count, 0, kMaxMessages);
  // Only the messages played are kept: the records after them read as empty, whatever the
  // snapshot holds there.
  auto records = std::make_unique<std::array<MessageRecord, kMaxMessages>>();
  std::copy_n(snapshot.records.begin(), count, records->begin());
  const int32_t* speeds = snapshot.rollSpeeds.data();
  const int32_t screen = ScreenColumns();

  // The first message that plays is compiled here, the rest behind it once it plays.
  std::array<CompiledMessage, kMaxMessages> compiled;
  Problems problems;
  int compiledRows = 0;
  {
    PictureSource pictures;
    pictures.programFolder = programFolder_;
    pictures.problems = &problems;
    while (compiledRows < count) {
      const int i = compiledRows++;
      if (!ShouldCompile((*records)[i])) continue;
      pictures.messageRow = i + 1;
      CompileMessage(compiled[i], (*records)[i], font_, speeds, pictures, board_, screen);
      break;
    }
    while (compiledRows < count && !ShouldCompile((*records)[compiledRows])) ++compiledRows;
  }
#ifdef __GLIBC__
  // The picture decoded on this thread is freed, but its pages stay with this thread's heap: the
  // compiler thread decodes the next ones in a heap of its own, and one decode at a time must
  // mean one decode's memory at a time.
  if (compiledRows < count) malloc_trim(0);
#endif
  // The pictures' problems are handed over together once everything is compiled, and not again
  // for the same messages (a replug compiles them anew): the board must not wait for anyone.
  auto report = [this, count](const std::array<MessageRecord, kMaxMessages>& copies,
                              const Problems& found) {
    const Problems fresh =
        shownWarnings_.Unreported(RecordsFingerprint(copies.data(), count), found);
    if (report_ && !fresh.empty()) report_(fresh);
  };
  if (compiledRows == count) report(*records, problems);

  MutexLock lock(playerLock_);
  if (StopLocked()) clock_.Sleep(kPauseAfterStop);
  if (compiler_.joinable()) compiler_.join();  // done compiling; at most still reporting
  compiled_ = std::move(compiled);
  recordCopies_ = *records;
  std::copy(snapshot.rollSpeeds.begin(), snapshot.rollSpeeds.end(), rollSpeeds_.begin());
  messageCount_ = count;
  voices_ = voices;
  compiledRows_ = compiledRows;
  // A Stop that came while this start was compiling would have waited for it and then ended the
  // new playback: the result is the same when the playback is not started at all.
  if (stops_.load() != stopsBefore) return false;
  stop_.Reset();
  stopping_ = false;
  compileCancelled_ = false;
  waitingForCompile_ = false;
  try {
    if (compiledRows < count) {
      {
        MutexLock compileLock(compileLock_);
        compiling_ = true;
      }
      compiler_ = std::thread(&Player::CompileRest, this, compiledRows, screen, problems);
    }
    thread_ = std::thread(&Player::Run, this);
  } catch (const std::system_error&) {
    compileCancelled_ = true;
    WaitForCompilerIdle();
    if (compiler_.joinable()) compiler_.join();
    {
      MutexLock compileLock(compileLock_);
      compiling_ = false;
    }
    return false;
  }
  SetPlaying(count > 0);
  return true;
}

void Player::CompileRest(int from, int32_t screen, Problems problems) {
  PictureSource pictures;
  pictures.programFolder = programFolder_;
  pictures.problems = &problems;
  pictures.cancelled = &compileCancelled_;
  bool finished = true;
  for (int i = from; i < messageCount_ && finished; ++i) {
    if (ShouldCompile(recordCopies_[i]) && !compileCancelled_) {
      pictures.messageRow = i + 1;
      CompileMessage(compiled_[i], recordCopies_[i], font_, rollSpeeds_.data(), pictures, board_,
                     screen);
#ifdef __GLIBC__
      malloc_trim(0);  // the pictures' pages go back, not kept for the next message's
#endif
    }
    finished = !compileCancelled_;  // one left unfinished is never counted as compiled
    if (!finished) break;
    compiledRows_ = i + 1;
    // The player thread may wait for this row: it is woken once, by whoever takes the flag.
    if (waitingForCompile_.exchange(false)) stop_.Request();
  }
  // Past this point a Stop or the next Start may change the playback fields: only copies are
  // read.
  const uint64_t fingerprint = RecordsFingerprint(recordCopies_.data(), messageCount_);
  {
    MutexLock lock(compileLock_);
    compiling_ = false;
  }
  compileChanged_.notify_all();
  if (!finished) return;
  const Problems fresh = shownWarnings_.Unreported(fingerprint, problems);
  if (report_ && !fresh.empty()) report_(fresh);
}

void Player::WaitForCompilerIdle() {
  MutexLock lock(compileLock_);
  while (compiling_) compileChanged_.wait(lock);
}

bool Player::WaitForCompiled(StepPacer& pacer, int row) {
  if (compiledRows_.load() > row) return true;
  while (compiledRows_.load() <= row) {
    waitingForCompile_ = true;
    // Whoever takes the flag back owns the wake: when the compiler took it, its request is on
    // the way (or here), and the wait below takes it, so no request is left over to cut the
    // next step short.
    if (compiledRows_.load() > row && waitingForCompile_.exchange(false)) break;
    // A real wait, not the clock's: it ends when the compiler is done with a row, at a stop or
    // at a notification, never at a deadline.
    stop_.Wait();
    if (stopping_) return false;
    if (!waitingForCompile_.exchange(false)) {
      stop_.Wait();
      if (stopping_) return false;
    }
    ClearInterruption();
    const Overlay overlay = PlayNotifications(pacer);
    if (overlay == Overlay::Stopped) return false;
    if (overlay == Overlay::Played) {
      SetShowing(Showing{});
      pacer.Restart();
    }
  }
  pacer.Restart();  // the message's steps count from when it can play
  return true;
}

void Player::SetNotifications(NotificationQueue* queue) {
  notifications_ = queue;
  if (queue != nullptr) queue->SetInterrupt([this] { stop_.Request(); });
}

void Player::WakeForNotifications() {
  // A Start or Stop under way holds the lock for a while (a join, a pause); the caller must not
  // wait for it, and a Start shows the waiting notifications itself.
  if (!playerLock_.try_lock()) return;
  StartNotificationThreadLocked();
  playerLock_.unlock();
}

void Player::StartNotificationThreadLocked() {
  if (thread_.joinable() || notifications_ == nullptr) return;
  messageCount_ = 0;
  stop_.Reset();
  stopping_ = false;
  try {
    thread_ = std::thread(&Player::Run, this);
  } catch (const std::system_error&) {
  }
}

Player::Showing Player::NowShowing() const {
  MutexLock lock(showingLock_);
  return showing_;
}

bool Player::Playing() const { return playing_; }

void Player::SetShowingListener(std::function<void(const Showing&)> listener) {
  MutexLock lock(listenerLock_);
  showingListener_ = std::move(listener);
}

void Player::SetPlayingListener(std::function<void(bool)> listener) {
  MutexLock lock(listenerLock_);
  playingListener_ = std::move(listener);
}

void Player::SetShowing(const Showing& showing) {
  {
    MutexLock lock(showingLock_);
    // A message or an app that plays again is news; anything else only once.
    if (showing_ == showing && showing.kind != Showing::Message && showing.kind != Showing::App)
      return;
    showing_ = showing;
  }
  MutexLock lock(listenerLock_);
  if (showingListener_) showingListener_(showing);
}

void Player::SetPlaying(bool playing) {
  if (playing_.exchange(playing) == playing) return;
  MutexLock lock(listenerLock_);
  if (playingListener_) playingListener_(playing);
}

void Player::ClearInterruption() {
  // A stop that comes while the signal is cleared must still be seen: it sets stopping_ first.
  if (stopping_) return;
  stop_.Reset();
  if (stopping_) stop_.Request();
}

Player::Overlay Player::PlayNotifications(StepPacer& pacer) {
  if (notifications_ == nullptr) return Overlay::None;
  NoVoices noVoices;
  EffectContext context{device_, preview_, pacer, noVoices, boards_};
  Overlay result = Overlay::None;
  for (;;) {
    std::shared_ptr<Notification> n = notifications_->BeginNext([this] { ClearInterruption(); });
    if (!n) return result;
    result = Overlay::Played;
    if (n->beforeShow) n->beforeShow(*n);
    SetShowing(Showing{Showing::Notification, 0, n->id, n->key});
    if (!n->soundPath.empty() && muteSound_.load() == 0) voice_.Play(n->soundPath);
    pacer.Restart();
    // A still notification's frame is not sent again at every step while it holds.
    pacer.Hold(n->compiled.rollDirection == RollDirection::STABLE);
    const Clock::TimePoint until = clock_.Now() + std::chrono::milliseconds(n->durationMs);
    const MessageRecord* record = n->record ? n->record.get() : &kNoRecord;
    bool stopped = false;
    for (int pass = 0;; ++pass) {
      if (n->durationMs > 0 ? pass > 0 && pacer.ScheduleNow() >= until : pass >= n->repeat) break;
      if (!PlayEffect(context, &n->compiled, record, 0)) continue;
      if (stopping_) {
        stopped = true;
        break;
      }
      if (notifications_->Cancelled(n->id)) break;
      ClearInterruption();  // woken for nothing that concerns this one: play the pass again
      --pass;
    }
    // A notification that ran its course ends when its last step does.
    if (!stopped && !notifications_->Cancelled(n->id) && pacer.Settle()) stopped = stopping_;
    pacer.Hold(false);
    if (!n->soundPath.empty()) voice_.Silence();
    notifications_->Finish(n, stopped);
    if (stopped) return Overlay::Stopped;
  }
}

void Player::Stop() {
  bool wasRunning;
  ++stops_;
  {
    MutexLock lock(playerLock_);
    wasRunning = StopLocked();
  }
  // The pause keeps its place in the sequence without holding the player lock while sleeping.
  if (wasRunning) clock_.Sleep(kPauseAfterStop);
}

bool Player::StopLocked() {
  compileCancelled_ = true;
  WaitForCompilerIdle();  // after the picture in hand
  if (!thread_.joinable()) return false;
  stopping_ = true;
  stop_.Request();
  thread_.join();
  held_.Clear();
  if (notifications_ != nullptr) notifications_->PlayerGone();
  SetShowing(Showing{});
  SetPlaying(false);
  voice_.Silence();
  return true;
}

void Player::Run() {
  StepPacer pacer(clock_, stop_);
  if (tickRefresh_) pacer.ShareHeld(&held_);
  EffectContext context{device_, preview_, pacer, *this, boards_};
  // Every message that compiles plays (those behind the first may still be compiling).
  const bool nothingToPlay =
      std::none_of(recordCopies_.begin(), recordCopies_.begin() + messageCount_, ShouldCompile);
  uint64_t pass = 0;
  for (;;) {
    if (nothingToPlay) {
      // No timer: the thread sleeps until it is stopped, a notification interrupts the wait or
      // an interlude may be due.
      const Overlay overlay = PlayNotifications(pacer);
      if (overlay == Overlay::Stopped || stopping_) return;
      if (overlay == Overlay::Played) SetShowing(Showing{});
      idle_ = true;  // before asking: a wake that comes after the answer ends the wait below
      InterludeSource* source = interludes_;
      if (source == nullptr || !source->Any()) {
        clock_.WaitForStop(stop_);
        idle_ = false;
        if (stopping_) return;
        ClearInterruption();
        continue;
      }
      idle_ = false;
    }
    const Overlay overlay = PlayNotifications(pacer);
    if (overlay == Overlay::Stopped) return;
    if (overlay == Overlay::Played) SetShowing(Showing{});
    for (int i = 0; i < messageCount_; ++i) {
      if (!WaitForCompiled(pacer, i)) return;
      // Interrupted for a notification: it plays, and the message starts again from its start.
      while (compiled_[i].type != 0) {
        SetShowing(Showing{Showing::Message, i + 1, 0, {}});
        if (!PlayEffect(context, compiled_.data(), recordCopies_.data(), i)) break;
        if (stopping_ || PlayNotifications(pacer) == Overlay::Stopped) return;
        pacer.Restart();
      }
      if (PlayInterludes(pacer, i + 1, pass)) return;
    }
    if (messageCount_ == 0 && PlayInterludes(pacer, 0, pass)) return;
    ++pass;
    if (messageCount_ > 0) SetShowing(Showing{});
    if (pacer.Wait(kPassPauseMs) && stopping_) return;
  }
}

bool Player::PlayInterludes(StepPacer& pacer, int row, uint64_t pass) {
  InterludeSource* source = interludes_;
  if (source == nullptr) return false;
  due_.clear();
  source->DueAfter(row, messageCount_, pass, due_);
  NoVoices noVoices;
  EffectContext context{device_, preview_, pacer, noVoices};
  for (Interlude& item : due_) {
    SetShowing(Showing{Showing::App, 0, 0, item.name});
    if (!PlayEffect(context, &item.compiled, &item.record, 0)) continue;
    // A notification cut the app short: it shows, and the rotation goes on after the app.
    if (stopping_ || PlayNotifications(pacer) == Overlay::Stopped) return true;
    pacer.Restart();
  }
  return false;
}

void Player::WakeForInterludes() {
  if (idle_ && !stopping_) stop_.Request();
}

void Player::SetMuteSound(bool mute) {
  muteSound_.store(mute ? 1 : 0);
  if (mute) voice_.Silence();
}

void Player::PlayVoice(int row, int voiceNumber) {
  if (voices_ == nullptr) return;
  if (row < 0 || row >= messageCount_ || voiceNumber < 0 || voiceNumber > kMaxPictures) return;

  char stored[kPathSize];
  voices_->CopyVoicePath(row, voiceNumber, stored);
  stored[kPathSize - 1] = '\0';

  if (MediaExtension(stored, ".wav") != ".wav") return;
  if (muteSound_.load() != 0) return;
  if (stored[0] == '\0') return;
  const std::string full = ResolveMediaPath(programFolder_, stored);
  if (CharacterCount(full) > static_cast<size_t>(kMaxPathLength)) return;
  voice_.Play(full);
}

}  // namespace vellumor
