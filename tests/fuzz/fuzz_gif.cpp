// The GIF reader on hostile files: the first frame through the import, and the first twelve
// frames composed as an animation is placed into picture slots.
#include "PictureFuzz.h"
#include "render/PictureAnimation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vellumor::fuzz::FuzzPictureInput(data, size, "input.gif", vellumor::ReadGifFile);
  vellumor::AnimationFrames animation;
  vellumor::ReadGifFrames(vellumor::fuzz::WriteInputFile(data, size, "input.gif"), animation,
                          vellumor::ImportReport{}, vellumor::kLedRegion, 12);
  return 0;
}
