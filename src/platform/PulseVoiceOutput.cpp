#include "platform/PulseVoiceOutput.h"

#include <pulse/pulseaudio.h>
#include <sndfile.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Mutex.h"
#include "platform/RegularFile.h"

namespace vellumor {

// What the caller's side and the worker share. The worker holds it too, so a worker that
// outlives a destructor that stopped waiting for it still finds it.
struct PulseVoiceOutput::Shared {
  Mutex lock;
  std::condition_variable_any finished;
  std::thread thread GUARDED_BY(lock);
  bool running GUARDED_BY(lock) = false;  // the worker runs and will look at the request again
  int liveWorkers GUARDED_BY(lock) = 0;   // workers started that have not yet given everything back
  bool quit GUARDED_BY(lock) = false;     // the destructor asks the worker to end
  uint64_t serial GUARDED_BY(lock) = 0;   // number of the latest request
  std::string requestPath GUARDED_BY(lock);  // the latest request: a file, or empty for silence
  pa_mainloop* mainloop GUARDED_BY(lock) =
      nullptr;  // the worker's loop, to wake it; null when none runs
};

namespace {

// One cue: the file being read and the stream it plays on.
struct Cue {
  SNDFILE* file = nullptr;
  SF_INFO info{};
  pa_stream* stream = nullptr;
  pa_operation* drain = nullptr;
  bool endOfFile = false;
  bool drained = false;
  std::vector<float> buffer;

  ~Cue() {
    if (drain != nullptr) {
      pa_operation_cancel(drain);
      pa_operation_unref(drain);
    }
    if (stream != nullptr) {
      pa_stream_set_state_callback(stream, nullptr, nullptr);
      pa_stream_set_write_callback(stream, nullptr, nullptr);
      if (pa_stream_get_state(stream) == PA_STREAM_READY) pa_stream_disconnect(stream);
      pa_stream_unref(stream);
    }
    if (file != nullptr) sf_close(file);  // closes the descriptor too
  }
};

void OnDrained(pa_stream*, int success, void* userdata) {
  auto* cue = static_cast<Cue*>(userdata);
  if (success) cue->drained = true;
}

void OnWritable(pa_stream* stream, size_t bytes, void* userdata) {
  auto* cue = static_cast<Cue*>(userdata);
  if (cue->endOfFile) return;
  const size_t frameBytes = sizeof(float) * static_cast<size_t>(cue->info.channels);
  const size_t frames = bytes / frameBytes;
  if (frames == 0) return;
  cue->buffer.resize(frames * static_cast<size_t>(cue->info.channels));
  const sf_count_t got =
      sf_readf_float(cue->file, cue->buffer.data(), static_cast<sf_count_t>(frames));
  if (got > 0) {
    pa_stream_write(stream, cue->buffer.data(), static_cast<size_t>(got) * frameBytes, nullptr, 0,
                    PA_SEEK_RELATIVE);
  }
  if (got < static_cast<sf_count_t>(frames)) {
    cue->endOfFile = true;
    cue->drain = pa_stream_drain(stream, OnDrained, cue);
  }
}

// Wakes the loop whenever a stream changes state, so the worker looks at it again.
void OnStreamState(pa_stream*, void*) {}
void OnContextState(pa_context*, void*) {}

// Opens a sound file for libsndfile only when it is a regular file (a pipe as a sound would hold
// the worker until a writer came).
SNDFILE* OpenSoundFile(const std::string& path, SF_INFO& info) {
  UniqueFd fd = OpenRegularFileForReading(path);
  if (!fd.Valid()) return nullptr;
  // libsndfile owns the descriptor from here on: it closes it with the file, and at once when
  // the open fails, so it must not be closed again here (the number may be another's by then).
  return sf_open_fd(fd.Release(), SFM_READ, &info, SF_TRUE);
}

// A new cue playing `path` on `context`; null when the file or the stream cannot be had.
Cue* StartCue(pa_context* context, const std::string& path) {
  auto* cue = new Cue();
  cue->file = OpenSoundFile(path, cue->info);
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32NE;
  spec.rate = static_cast<uint32_t>(cue->info.samplerate);
  spec.channels = static_cast<uint8_t>(cue->info.channels);
  const bool usable = cue->file != nullptr && cue->info.channels > 0 &&
                      cue->info.channels <= static_cast<int>(PA_CHANNELS_MAX) &&
                      cue->info.samplerate > 0 && pa_sample_spec_valid(&spec);
  if (usable) cue->stream = pa_stream_new(context, "Voice cue", &spec, nullptr);
  if (cue->stream != nullptr) {
    pa_stream_set_state_callback(cue->stream, OnStreamState, nullptr);
    pa_stream_set_write_callback(cue->stream, OnWritable, cue);
    if (pa_stream_connect_playback(cue->stream, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr,
                                   nullptr) < 0) {
      pa_stream_unref(cue->stream);
      cue->stream = nullptr;
    }
  }
  if (cue->stream == nullptr) {
    delete cue;
    return nullptr;
  }
  return cue;
}

// Connects to the sound server without starting one; null when there is none.
pa_context* ConnectToServer(pa_mainloop* loop) {
  if (loop == nullptr) return nullptr;
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Vellumor");
  if (context == nullptr) return nullptr;
  pa_context_set_state_callback(context, OnContextState, nullptr);
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    pa_context_unref(context);
    return nullptr;
  }
  return context;
}

// The worker: plays the latest request until nothing is left to play, then gives everything back.
class VoiceWorker {
 public:
  explicit VoiceWorker(std::shared_ptr<PulseVoiceOutput::Shared> shared);
  void Run();

 private:
  struct Request {
    uint64_t serial = 0;
    std::string path;
    bool quit = false;
  };
  Request TakeRequest();
  // Ends the cue when its stream failed, or when it is ready and has finished or been replaced.
  void CutOffCue(bool newRequest);
  // True when the worker may end: nothing plays and no request came since the last one handled.
  bool GoIdle();
  void Finish();

  std::shared_ptr<PulseVoiceOutput::Shared> shared_;
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  Cue* cue_ = nullptr;
  uint64_t handled_ = 0;  // the serial of the request the current cue answers
};

VoiceWorker::VoiceWorker(std::shared_ptr<PulseVoiceOutput::Shared> shared)
    : shared_(std::move(shared)) {}

VoiceWorker::Request VoiceWorker::TakeRequest() {
  MutexLock guard(shared_->lock);
  return Request{shared_->serial, shared_->requestPath, shared_->quit};
}

void VoiceWorker::CutOffCue(bool newRequest) {
  if (cue_ == nullptr) return;
  const pa_stream_state_t state = pa_stream_get_state(cue_->stream);
  // A stream still being created is left alone until it is ready.
  if (!PA_STREAM_IS_GOOD(state) || (state == PA_STREAM_READY && (newRequest || cue_->drained))) {
    delete cue_;  // disconnects: the sound stops at once
    cue_ = nullptr;
  }
}

bool VoiceWorker::GoIdle() {
  MutexLock guard(shared_->lock);
  if (shared_->serial != handled_ && !shared_->quit) return false;
  // A later Play starts a new worker.
  shared_->running = false;
  shared_->mainloop = nullptr;
  return true;
}

void VoiceWorker::Run() {
  loop_ = pa_mainloop_new();
  context_ = ConnectToServer(loop_);
  {
    MutexLock guard(shared_->lock);
    shared_->mainloop = context_ != nullptr ? loop_ : nullptr;
  }
  while (context_ != nullptr) {
    const pa_context_state_t contextState = pa_context_get_state(context_);
    if (!PA_CONTEXT_IS_GOOD(contextState)) break;
    const Request request = TakeRequest();
    const bool newRequest = request.serial != handled_ || request.quit;
    CutOffCue(newRequest);
    if (cue_ == nullptr && newRequest && contextState == PA_CONTEXT_READY) {
      handled_ = request.serial;
      if (!request.quit && !request.path.empty()) cue_ = StartCue(context_, request.path);
    }
    if (cue_ == nullptr && contextState == PA_CONTEXT_READY) {
      if (GoIdle()) break;
      continue;
    }
    if (pa_mainloop_iterate(loop_, 1, nullptr) < 0) break;
  }
  Finish();
}

void VoiceWorker::Finish() {
  delete cue_;
  cue_ = nullptr;
  {
    MutexLock guard(shared_->lock);
    shared_->running = false;
    shared_->mainloop = nullptr;
  }
  if (context_ != nullptr) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (loop_ != nullptr) pa_mainloop_free(loop_);
  MutexLock guard(shared_->lock);
  --shared_->liveWorkers;
  shared_->finished.notify_all();
}

}  // namespace

PulseVoiceOutput::PulseVoiceOutput() : shared_(std::make_shared<Shared>()) {}

PulseVoiceOutput::~PulseVoiceOutput() {
  MutexLock guard(shared_->lock);
  shared_->quit = true;
  ++shared_->serial;
  shared_->requestPath.clear();
  if (shared_->mainloop != nullptr) pa_mainloop_wakeup(shared_->mainloop);
  const auto deadline = std::chrono::steady_clock::now() + kExitWait;
  while (shared_->liveWorkers != 0 &&
         shared_->finished.wait_until(guard, deadline) != std::cv_status::timeout) {
  }
  const bool ended = shared_->liveWorkers == 0;
  std::thread thread = std::move(shared_->thread);
  guard.unlock();
  if (!thread.joinable()) return;
  if (ended) {
    thread.join();
  } else {
    thread.detach();  // it holds the shared state and ends by itself
  }
}

void PulseVoiceOutput::Play(const std::string& nativePath) {
  if (nativePath.empty()) {
    Silence();
    return;
  }
  Request(nativePath, false);
}

void PulseVoiceOutput::Silence() { Request({}, true); }

bool PulseVoiceOutput::Busy() {
  MutexLock guard(shared_->lock);
  return shared_->running;
}

void PulseVoiceOutput::Request(const std::string& nativePath, bool silence) {
  std::thread previous;
  {
    MutexLock guard(shared_->lock);
    if (shared_->quit) return;
    ++shared_->serial;
    shared_->requestPath = nativePath;
    if (shared_->running) {
      if (shared_->mainloop != nullptr) pa_mainloop_wakeup(shared_->mainloop);
      return;
    }
    if (silence) return;  // nothing plays
    // The previous worker no longer looks at requests; it only gives its loop back now, and is
    // joined below without the lock, which it takes once more on its way out.
    previous = std::move(shared_->thread);
    std::shared_ptr<Shared> shared = shared_;
    try {
      shared_->thread = std::thread([shared] { VoiceWorker(shared).Run(); });
      shared_->running = true;
      ++shared_->liveWorkers;
    } catch (const std::system_error&) {
      // No thread, no sound: the cue stays silent, as without a sound server.
    }
  }
  if (previous.joinable()) previous.join();
}

}  // namespace vellumor
