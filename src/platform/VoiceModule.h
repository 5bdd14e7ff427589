// The entry points of a loadable voice module (see LazyVoiceOutput.h). A module exports, with C
// linkage, an ABI number that must equal kVoiceModuleAbi and a function that makes one
// VoiceOutput with `new` (the caller owns and deletes it; module and program share the C++
// runtime). The number changes whenever VoiceOutput's layout does.
#pragma once

namespace vellumor {
class VoiceOutput;
}  // namespace vellumor

extern "C" {
int VellumorVoiceModuleAbi();
vellumor::VoiceOutput* VellumorCreateVoiceOutput();
}

namespace vellumor {

constexpr int kVoiceModuleAbi = 1;
constexpr const char* kVoiceModuleAbiSymbol = "VellumorVoiceModuleAbi";
constexpr const char* kVoiceModuleCreateSymbol = "VellumorCreateVoiceOutput";

}  // namespace vellumor
