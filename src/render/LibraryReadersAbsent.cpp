// The readers that need a picture library (JPEG, PNG, GIF, WebP), in a build that has none of
// them (the Windows build so far): each refuses the file with a message saying so, the way a
// damaged file is refused, so the import and the save carry on with the other pictures.
#include <string>

#include "render/PictureAnimation.h"
#include "render/PictureImport.h"

namespace vellumor {

namespace {

bool Refuse(const std::string& format, const ImportPrompt& prompt) {
  TellPictureError(prompt, "This build of Vellumor cannot read " + format + " pictures");
  return false;
}

}  // namespace

bool ReadJpegFile(const std::string&, PixelImage& image, const ImportPrompt& prompt,
                  PictureRegion) {
  image = PixelImage{};
  return Refuse("JPEG", prompt);
}

bool ReadPngFile(const std::string&, PixelImage& image, const ImportPrompt& prompt, PictureRegion) {
  image = PixelImage{};
  return Refuse("PNG", prompt);
}

bool ReadGifFile(const std::string&, PixelImage& image, const ImportPrompt& prompt, PictureRegion) {
  image = PixelImage{};
  return Refuse("GIF", prompt);
}

bool ReadWebpFile(const std::string&, PixelImage& image, const ImportPrompt& prompt,
                  PictureRegion) {
  image = PixelImage{};
  return Refuse("WebP", prompt);
}

bool ReadGifFrames(const std::string&, AnimationFrames& animation, const ImportPrompt& prompt,
                   PictureRegion, int, bool) {
  animation = AnimationFrames{};
  return Refuse("GIF", prompt);
}

bool ReadWebpFrames(const std::string&, AnimationFrames& animation, const ImportPrompt& prompt,
                    PictureRegion, int) {
  animation = AnimationFrames{};
  return Refuse("WebP", prompt);
}

}  // namespace vellumor
