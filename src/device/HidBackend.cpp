#include "device/HidBackend.h"

#include <cstdlib>

#include "device/HidapiBackend.h"
#include "device/SimulatedHidBackend.h"

namespace vellumor {

std::unique_ptr<HidBackend> CreateHidBackend() {
  const char* folder = std::getenv("VELLUMOR_HID_SOCKETS");
  if (folder != nullptr && folder[0] != '\0') {
    return std::make_unique<SimulatedHidBackend>(folder);
  }
  return std::make_unique<HidapiBackend>();
}

}  // namespace vellumor
