#include "platform/LazyVoiceOutput.h"

#include <utility>

#include "platform/ModuleLoader.h"
#include "platform/VoiceModule.h"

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
  return ModuleCandidates(executableFolder, kPulseVoiceModuleName);
}

std::unique_ptr<VoiceOutput> LoadVoiceModule(const std::vector<std::string>& candidates) {
  std::unique_ptr<VoiceOutput> output;
  const ModuleSymbols symbols{kVoiceModuleAbiSymbol, kVoiceModuleAbi, kVoiceModuleCreateSymbol,
                              "voice"};
  LoadModule(
      candidates, symbols,
      [&output](void* create) {
        output.reset(reinterpret_cast<VoiceOutput* (*)()>(create)());
        return output != nullptr;
      },
      nullptr);
  return output;
}

std::unique_ptr<VoiceOutput> CreateLazyPulseVoiceOutput(const std::string& executableFolder) {
  std::vector<std::string> candidates = VoiceModuleCandidates(executableFolder);
  return std::make_unique<LazyVoiceOutput>(
      [candidates = std::move(candidates)] { return LoadVoiceModule(candidates); });
}

}  // namespace vellumor
