#include "app/SkinImages.h"

#include <QImage>
#include <QPixmap>

#include "ui/Skin.h"

namespace vellumor {

QIcon SkinIcon(const char* name) {
  QImage image = LoadSkinBitmap(name);
  if (image.isNull()) return {};
  image = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if ((line[x] & 0xFFFFFF) == 0xFFFFFF) line[x] = 0;
    }
  }
  return QIcon(QPixmap::fromImage(image));
}

}  // namespace vellumor
