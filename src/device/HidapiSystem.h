// The parts of the hidapi backend that depend on the system: HidapiBackendLinux.cpp reads the
// hidraw nodes and sysfs, HidapiBackendOther.cpp stands in elsewhere. Each also defines the
// backend's node watch (HidapiBackend::StartWatch, StopWatch and NodesChanged).
#pragma once

#include <cstdint>
#include <string>

namespace vellumor::hidapi_system {

// The input and output report lengths from the report descriptor of the node at `path`
// (hidapi 0.13 cannot return the descriptor). False when it cannot be read or parsed, and
// always false where the system offers no way.
bool ReadDescriptorLengths(const std::string& path, uint16_t& inputLength, uint16_t& outputLength);

// Whether the node at `path` refuses this user, with the vendor and product the system lists
// for it without opening it. Always false where the system cannot tell.
bool NodeDenied(const std::string& path, uint16_t& vendorId, uint16_t& productId);

// The USB port path of the node at `path` ("1-2", "3-1.4": bus, then the hub ports), which stays
// the same when the board is plugged into the same socket again; empty where it cannot be told.
std::string UsbPortPath(const std::string& path);

}  // namespace vellumor::hidapi_system
