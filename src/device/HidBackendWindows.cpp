// The Windows build has no HID backend yet (docs/porting.md): no board is ever found, so the
// program runs as with the board unplugged.
#include <memory>
#include <string>
#include <vector>

#include "device/HidBackend.h"

namespace vellumor {
namespace {

class NoHidBackend final : public HidBackend {
 public:
  std::vector<std::string> Enumerate() override { return {}; }
  std::unique_ptr<HidHandle> OpenPath(const std::string&) override { return nullptr; }
};

}  // namespace

std::unique_ptr<HidBackend> CreateHidBackend() { return std::make_unique<NoHidBackend>(); }

}  // namespace vellumor
