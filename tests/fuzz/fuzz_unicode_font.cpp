// The Unicode font loader on hostile font files, and UTF-8 text compiled with what it loaded.
#include <cstdint>
#include <string_view>

#include "FuzzInputFile.h"
#include "render/CompiledMessage.h"
#include "render/LedFont.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vellumor::LedFont font;
  font.LoadUnicode(vellumor::fuzz::WriteInputFile(data, size, "VellumorUnicodeFont.txt"));
  vellumor::CompileUtf8Text(std::string_view(reinterpret_cast<const char*>(data), size), font);
  return 0;
}
