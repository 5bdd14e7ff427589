// The hidapi backend on systems without hidraw: no report lengths, no refusal notice, and no
// node watch, so every EnumerateMatching enumerates.
#include "device/HidapiBackend.h"
#include "device/HidapiSystem.h"

namespace vellumor {

namespace hidapi_system {

bool ReadDescriptorLengths(const std::string&, uint16_t&, uint16_t&) { return false; }

bool NodeDenied(const std::string&, uint16_t&, uint16_t&) { return false; }

std::string UsbPortPath(const std::string&) { return {}; }

}  // namespace hidapi_system

void HidapiBackend::StartWatch() {}
void HidapiBackend::StopWatch() { haveList_ = false; }
bool HidapiBackend::NodesChanged() { return true; }

}  // namespace vellumor
