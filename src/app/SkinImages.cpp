#include "app/SkinImages.h"

#include <QPixmap>

#include "platform/Paths.h"

namespace vellumor {

QImage LoadSkinImage(const std::string& programFolder, const std::string& name) {
  QImage image;
  image.load(QString::fromStdString(JoinPath(JoinPath(programFolder, "UI"), name)), "BMP");
  return image;
}

QIcon SkinIcon(const std::string& programFolder, const std::string& name) {
  QImage image = LoadSkinImage(programFolder, name);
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
