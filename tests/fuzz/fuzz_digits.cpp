// The digit font reader on hostile font files.
#include <cstdint>
#include <string>

#include "FuzzInputFile.h"
#include "live/DigitFont.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vellumor::live::DigitFont font;
  std::string error;
  if (font.Load(vellumor::fuzz::WriteInputFile(data, size, "VellumorDigits.txt"), error)) {
    font.RenderScreen("12:34", ':');
    font.RenderScreen("-99.5%");
  }
  return 0;
}
