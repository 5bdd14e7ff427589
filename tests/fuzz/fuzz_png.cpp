// The PNG reader on hostile files.
#include "PictureFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return vellumor::fuzz::FuzzPictureInput(data, size, "input.png", vellumor::ReadPngFile);
}
