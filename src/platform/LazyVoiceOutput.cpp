#include "platform/LazyVoiceOutput.h"

#include <utility>

#include "platform/Paths.h"
#include "platform/VoiceModule.h"

#ifdef __unix__
#include <dlfcn.h>
#endif

namespace vellumor {

LazyVoiceOutput::LazyVoiceOutput(Loader loader) : loader_(std::move(loader)) {}

LazyVoiceOutput::~LazyVoiceOutput() = default;

VoiceOutput* LazyVoiceOutput::Output() {
  if (VoiceOutput* ready = ready_.load(std::memory_order_acquire)) return ready;
  MutexLock lock(loadLock_);
  if (!tried_.load()) {
    if (loader_) output_ = loader_();
    loader_ = nullptr;
    ready_.store(output_.get(), std::memory_order_release);
    tried_.store(true);
  }
  return output_.get();
}

void LazyVoiceOutput::Play(const std::string& nativePath) {
  if (VoiceOutput* output = Output()) output->Play(nativePath);
}

void LazyVoiceOutput::Silence() {
  // Before the first cue nothing can be playing.
  if (VoiceOutput* output = ready_.load(std::memory_order_acquire)) output->Silence();
}

std::vector<std::string> VoiceModuleCandidates(const std::string& executableFolder) {
  if (executableFolder.empty()) return {};
  return {JoinPath(executableFolder, kPulseVoiceModuleName),
          JoinPath(executableFolder, std::string("../lib/vellumor/") + kPulseVoiceModuleName)};
}

std::unique_ptr<VoiceOutput> LoadVoiceModule(const std::vector<std::string>& candidates) {
#ifdef __unix__
  for (const std::string& path : candidates) {
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) continue;
    auto abi = reinterpret_cast<int (*)()>(::dlsym(module, kVoiceModuleAbiSymbol));
    auto create = reinterpret_cast<VoiceOutput* (*)()>(::dlsym(module, kVoiceModuleCreateSymbol));
    if (abi == nullptr || create == nullptr || abi() != kVoiceModuleAbi) {
      ::dlclose(module);
      continue;
    }
    // Never unloaded: the output's threads and the libraries it brought stay valid to the end.
    std::unique_ptr<VoiceOutput> output(create());
    if (output) return output;
  }
#else
  (void)candidates;
#endif
  return nullptr;
}

std::unique_ptr<VoiceOutput> CreateLazyPulseVoiceOutput(const std::string& executableFolder) {
  std::vector<std::string> candidates = VoiceModuleCandidates(executableFolder);
  return std::make_unique<LazyVoiceOutput>(
      [candidates = std::move(candidates)] { return LoadVoiceModule(candidates); });
}

}  // namespace vellumor
