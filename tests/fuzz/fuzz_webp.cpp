// The WebP reader on hostile files: still pictures through the import, and the first twelve
// frames of an animation.
#include "PictureFuzz.h"
#include "render/PictureAnimation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vellumor::fuzz::FuzzPictureInput(data, size, "input.webp", vellumor::ReadWebpFile);
  vellumor::AnimationFrames animation;
  vellumor::ReadWebpFrames(vellumor::fuzz::WriteInputFile(data, size, "input.webp"), animation,
                           vellumor::ImportReport{}, vellumor::kLedRegion, 12);
  return 0;
}
