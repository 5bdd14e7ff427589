#include "playback/Player.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <system_error>

#include "platform/Paths.h"
#include "platform/UserPrompt.h"
#include "platform/VoiceOutput.h"

namespace vellumor {

namespace {

constexpr int32_t kPassPauseMs = 100;
constexpr auto kPauseAfterStop = std::chrono::milliseconds(100);

bool ShouldCompile(const MessageRecord& record) {
  if (record.type == TEXT) return record.content[0] != '\0';
  if (record.type == BITMAP) return record.pictureCount >= 1 && record.pictureCount <= kMaxPictures;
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
               std::string programFolder, UserPrompt* prompt)
    : device_(device),
      preview_(preview),
      voice_(voice),
      clock_(clock),
      programFolder_(std::move(programFolder)),
      prompt_(prompt) {}

Player::~Player() { Stop(); }

bool Player::Start(const PlaybackSnapshot& snapshot, const VoiceSource* voices) {
  // Compile before taking the player lock: a picture import may wait for the user, and the GUI
  // thread that shows the question may itself be waiting in Stop for this lock meanwhile.
  const uint64_t stopsBefore = stops_.load();
  const int count = std::clamp(snapshot.count, 0, kMaxMessages);
  // Only the messages played are kept: the records after them read as empty, whatever the
  // snapshot holds there.
  auto records = std::make_unique<std::array<MessageRecord, kMaxMessages>>();
  std::copy_n(snapshot.records.begin(), count, records->begin());
  const int32_t* speeds = snapshot.rollSpeeds.data();

  std::array<CompiledMessage, kMaxMessages> compiled;
  {
    // The pictures' warnings come as one box once everything is compiled, and not again for the
    // same messages (a replug compiles them anew): the board must not wait for anyone.
    WarningBatch warnings(prompt_, &shownWarnings_, RecordsFingerprint(records->data(), count));
    PictureSource pictures;
    pictures.programFolder = programFolder_;
    pictures.prompt = &warnings;
    for (int i = 0; i < count; ++i) {
      pictures.messageRow = i + 1;
      if (ShouldCompile((*records)[i])) {
        CompileMessage(compiled[i], (*records)[i], font_, speeds, pictures);
      }
    }
  }

  std::lock_guard<std::mutex> lock(playerLock_);
  if (StopLocked()) clock_.Sleep(kPauseAfterStop);
  compiled_ = std::move(compiled);
  recordCopies_ = *records;
  messageCount_ = count;
  voices_ = voices;
  // A Stop that came while this start was compiling would have waited for it and then ended the
  // new playback: the result is the same when the playback is not started at all.
  if (stops_.load() != stopsBefore) return false;
  stop_.Reset();
  try {
    thread_ = std::thread(&Player::Run, this);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void Player::Stop() {
  bool wasRunning;
  ++stops_;
  {
    std::lock_guard<std::mutex> lock(playerLock_);
    wasRunning = StopLocked();
  }
  // The pause keeps its place in the sequence without holding the player lock while sleeping.
  if (wasRunning) clock_.Sleep(kPauseAfterStop);
}

bool Player::StopLocked() {
  if (!thread_.joinable()) return false;
  stop_.Request();
  thread_.join();
  voice_.Silence();
  return true;
}

void Player::Run() {
  const bool nothingToPlay = std::none_of(compiled_.begin(), compiled_.begin() + messageCount_,
                                          [](const CompiledMessage& c) { return c.type != 0; });
  if (nothingToPlay) {
    clock_.WaitForStop(stop_);
    return;
  }
  StepPacer pacer(clock_, stop_);
  EffectContext context{device_, preview_, pacer, *this};
  for (;;) {
    for (int i = 0; i < messageCount_; ++i) {
      if (compiled_[i].type == 0) continue;
      if (PlayEffect(context, compiled_.data(), recordCopies_.data(), i)) return;
    }
    if (pacer.Wait(kPassPauseMs)) return;
  }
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
