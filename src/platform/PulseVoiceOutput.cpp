#include "platform/PulseVoiceOutput.h"

#include <pulse/pulseaudio.h>
#include <sndfile.h>

#include <vector>

namespace vellumor {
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
    if (file != nullptr) sf_close(file);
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
  const sf_count_t got = sf_readf_float(cue->file, cue->buffer.data(), static_cast<sf_count_t>(frames));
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

}  // namespace

PulseVoiceOutput::~PulseVoiceOutput() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    quit_ = true;
    ++serial_;
    requestPath_.clear();
    if (mainloop_ != nullptr) pa_mainloop_wakeup(mainloop_);
  }
  if (thread_.joinable()) thread_.join();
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
  std::lock_guard<std::mutex> guard(lock_);
  return running_;
}

void PulseVoiceOutput::Request(const std::string& nativePath, bool silence) {
  std::lock_guard<std::mutex> guard(lock_);
  if (quit_) return;
  ++serial_;
  requestPath_ = nativePath;
  if (running_) {
    if (mainloop_ != nullptr) pa_mainloop_wakeup(mainloop_);
    return;
  }
  if (silence) return;  // nothing plays
  // The previous worker has given up the lock for good; it only frees its loop now.
  if (thread_.joinable()) thread_.join();
  running_ = true;
  thread_ = std::thread([this] { Run(); });
}

void PulseVoiceOutput::Run() {
  pa_mainloop* loop = pa_mainloop_new();
  pa_context* context = nullptr;
  if (loop != nullptr) {
    context = pa_context_new(pa_mainloop_get_api(loop), "Vellumor");
  }
  if (context != nullptr) {
    pa_context_set_state_callback(context, OnContextState, nullptr);
    // No autospawn: without a running server the cue stays silent rather than starting one.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      pa_context_unref(context);
      context = nullptr;
    }
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    mainloop_ = context != nullptr ? loop : nullptr;
  }

  uint64_t handled = 0;  // the serial of the request the current cue answers
  Cue* cue = nullptr;
  while (context != nullptr) {
    const pa_context_state_t contextState = pa_context_get_state(context);
    if (!PA_CONTEXT_IS_GOOD(contextState)) break;

    uint64_t serial = 0;
    std::string path;
    bool quit = false;
    {
      std::lock_guard<std::mutex> guard(lock_);
      serial = serial_;
      path = requestPath_;
      quit = quit_;
    }
    const bool newRequest = serial != handled || quit;

    if (cue != nullptr) {
      const pa_stream_state_t state = pa_stream_get_state(cue->stream);
      if (!PA_STREAM_IS_GOOD(state)) {
        delete cue;
        cue = nullptr;
      } else if (state == PA_STREAM_READY && (newRequest || cue->drained)) {
        delete cue;  // disconnects: the sound stops at once
        cue = nullptr;
      }
      // A stream still being created is left alone until it is ready.
    }

    if (cue == nullptr && newRequest && contextState == PA_CONTEXT_READY) {
      handled = serial;
      if (!quit && !path.empty()) {
        cue = new Cue();
        cue->file = sf_open(path.c_str(), SFM_READ, &cue->info);
        pa_sample_spec spec{};
        spec.format = PA_SAMPLE_FLOAT32NE;
        spec.rate = static_cast<uint32_t>(cue->info.samplerate);
        spec.channels = static_cast<uint8_t>(cue->info.channels);
        const bool usable = cue->file != nullptr && cue->info.channels > 0 &&
                            cue->info.channels <= static_cast<int>(PA_CHANNELS_MAX) && cue->info.samplerate > 0 &&
                            pa_sample_spec_valid(&spec);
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
          cue = nullptr;
        }
      }
    }

    if (cue == nullptr && contextState == PA_CONTEXT_READY) {
      std::lock_guard<std::mutex> guard(lock_);
      if (serial_ == handled || quit_) {
        // Idle: give everything back. A later Play starts a new worker.
        running_ = false;
        mainloop_ = nullptr;
        break;
      }
      continue;
    }
    if (pa_mainloop_iterate(loop, 1, nullptr) < 0) break;
  }

  delete cue;
  {
    std::lock_guard<std::mutex> guard(lock_);
    running_ = false;
    mainloop_ = nullptr;
  }
  if (context != nullptr) {
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
  if (loop != nullptr) pa_mainloop_free(loop);
}

}  // namespace vellumor
