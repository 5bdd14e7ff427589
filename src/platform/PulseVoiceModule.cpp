// The PulseAudio voice output as a loadable module: the program loads it at its first cue, so
// libpulse, libsndfile and the codecs behind it are never mapped in a run without sound.
#include "platform/PulseVoiceOutput.h"
#include "platform/VoiceModule.h"

extern "C" __attribute__((visibility("default"))) int VellumorVoiceModuleAbi() {
  return vellumor::kVoiceModuleAbi;
}

extern "C" __attribute__((visibility("default"))) vellumor::VoiceOutput*
VellumorCreateVoiceOutput() {
  return new vellumor::PulseVoiceOutput();
}
