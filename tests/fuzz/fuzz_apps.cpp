// The apps file reader on hostile files: whatever it accepts must pass the app checks and
// survive being written and read again.
#include <cstdint>
#include <string>
#include <vector>

#include "live/AppRegistry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<vellumor::live::App> apps;
  std::string error;
  if (!vellumor::live::ParseAppsFile(text, apps, error)) return 0;
  for (const auto& app : apps)
    if (!vellumor::live::CheckApp(app).empty()) __builtin_trap();
  std::vector<vellumor::live::App> again;
  if (!vellumor::live::ParseAppsFile(vellumor::live::AppsFileText(apps), again, error) ||
      again.size() != apps.size())
    __builtin_trap();
  return 0;
}
