// The font loader on hostile font files.
#include <cstdint>

#include "FuzzInputFile.h"
#include "render/LedFont.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vellumor::LedFont font;
  font.Load(vellumor::fuzz::WriteInputFile(data, size, "VellumorFont.txt"));
  return 0;
}
