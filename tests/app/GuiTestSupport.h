// Shared pieces of the shell's GUI tests: one QApplication for the process (offscreen) and a
// temporary program folder with the files the shell reads.
#pragma once

#include <QApplication>
#include <QColor>
#include <QImage>
#include <string>

#include "support/TempProgramFolder.h"

namespace vellumor::testing {

inline QApplication& TestApp() {
  static int argc = 1;
  static char name[] = "vellumor_shell_gui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    auto* created = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return created;
  }();
  return *app;
}

// Writes a 24-bit BMP of one colour into the folder's UI/.
inline void WriteSkinBitmap(const TempProgramFolder& folder, const std::string& name, int width,
                            int height, QColor colour) {
  QImage image(width, height, QImage::Format_RGB888);
  image.fill(colour);
  const std::string path = (folder / "UI").string() + "/" + name;
  folder.Write("UI/" + name, "");
  image.save(QString::fromStdString(path), "BMP");
}

inline bool IsColour(QRgb pixel, QColor colour, int tolerance = 8) {
  return std::abs(qRed(pixel) - colour.red()) <= tolerance &&
         std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
         std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

}  // namespace vellumor::testing
