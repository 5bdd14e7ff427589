// The readers that need a picture library (JPEG, PNG, GIF, WebP), in a build that has none of
// them (the Windows build so far): each refuses the file with a message saying so, the way a
// damaged file is refused, so the import and the save carry on with the other pictures.
#include <string>

#include "render/PictureAnimation.h"
#include "render/PictureImport.h"

namespace vellumor {

namespace {

bool Refuse(const std::string& format, const ImportReport& report) {
  TellPictureError(report, "This build of Vellumor cannot read " + format + " pictures");
  return false;
}

}  // namespace

bool ReadJpegFile(const std::string&, PixelImage& image, const ImportReport& report,
                  PictureRegion) {
  image = PixelImage{};
  return Refuse("JPEG", report);
}

bool ReadPngFile(const std::string&, PixelImage& image, const ImportReport& report, PictureRegion) {
  image = PixelImage{};
  return Refuse("PNG", report);
}

bool ReadGifFile(const std::string&, PixelImage& image, const ImportReport& report, PictureRegion) {
  image = PixelImage{};
  return Refuse("GIF", report);
}

bool ReadWebpFile(const std::string&, PixelImage& image, const ImportReport& report,
                  PictureRegion) {
  image = PixelImage{};
  return Refuse("WebP", report);
}

bool ReadGifFrames(const std::string&, AnimationFrames& animation, const ImportReport& report,
                   PictureRegion, int, bool) {
  animation = AnimationFrames{};
  return Refuse("GIF", report);
}

bool ReadWebpFrames(const std::string&, AnimationFrames& animation, const ImportReport& report,
                    PictureRegion, int) {
  animation = AnimationFrames{};
  return Refuse("WebP", report);
}

}  // namespace vellumor
