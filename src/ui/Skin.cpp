#include "ui/Skin.h"

#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include "platform/Paths.h"
#include "ui/Editor.h"
#include "ui/SkinBmp.h"
#include "ui/SkinControl.h"

namespace vellumor {

namespace {

std::string& SkinFolderOverride() {
  static std::string folder;
  return folder;
}

std::string& SkinImageFolderOverride() {
  static std::string folder;
  return folder;
}

}  // namespace

void SetSkinImageFolder(std::string folder) { SkinImageFolderOverride() = std::move(folder); }

void SetSkinProgramFolder(std::string folder) { SkinFolderOverride() = std::move(folder); }

std::string SkinProgramFolder() {
  if (!SkinFolderOverride().empty()) return SkinFolderOverride();
  return ProgramFolder();
}

namespace {

// The native path of skin bitmap `name`, or empty when it names none (see LoadSkinBitmap).
std::string SkinBitmapPath(const char* name) {
  if (name == nullptr) return {};
  const std::string_view stored(name);
  if (stored.find_first_of("\\/") != std::string_view::npos) {
    if (stored.size() > static_cast<size_t>(kMaxSkinPathLength)) return {};
    return NativeFromStored(stored);
  }
  const std::string folder =
      SkinImageFolderOverride().empty() ? SkinProgramFolder() : SkinImageFolderOverride();
  if (folder.empty()) return {};
  std::string path = JoinPath(JoinPath(folder, "UI"), NativeFromStored(stored));
  // The length the path has as stored text, which is what the limit is about.
  if (StoredFromNative(path).size() > static_cast<size_t>(kMaxSkinPathLength)) return {};
  return path;
}

}  // namespace

QImage LoadSkinBitmap(const char* name) {
  const std::string path = SkinBitmapPath(name);
  if (path.empty()) return QImage();
  return ReadSkinBmp(path);
}

int DrawSkinBitmap(QPainter& target, const char* name, int x, int y, int width, int height,
                   int sourceX, int sourceY) {
  if (width <= 0 || height <= 0) return 1;
  const std::string path = SkinBitmapPath(name);
  if (path.empty()) return 1;
  // Only the part of the source rectangle that lies inside the bitmap is read and copied.
  const SkinBmpRegion region = ReadSkinBmpRegion(path, QRect(sourceX, sourceY, width, height));
  if (region.image.isNull()) return 1;
  const QPainter::CompositionMode mode = target.compositionMode();
  target.setCompositionMode(QPainter::CompositionMode_Source);
  target.drawImage(QPoint(x + (region.source.x() - sourceX), y + (region.source.y() - sourceY)),
                   region.image);
  target.setCompositionMode(mode);
  return 1;
}

void RenderSkin(Editor& editor, QImage& backBuffer) {
  if (backBuffer.size() != QSize(kSkinWidth, kSkinHeight) ||
      backBuffer.format() != QImage::Format_RGB32) {
    backBuffer = QImage(kSkinWidth, kSkinHeight, QImage::Format_RGB32);
  }
  backBuffer.fill(Qt::black);
  QPainter painter(&backBuffer);
  SkinEventRecord paint;
  paint.message = SkinMessage::PAINT;
  paint.painter = &painter;
  paint.wParam = reinterpret_cast<uintptr_t>(&painter);
  for (size_t g = 0; g < editor.groups.size(); ++g) {
    const ControlGroup group = editor.groups[g];
    for (int32_t i = 0; i < group.count; ++i) {
      SkinControl& control = group.controls[i];
      switch (control.kind) {
        case ControlKind::IMAGE:
        case ControlKind::BUTTON:
          if (control.state >= 1 && control.state <= 3) {
            DrawSkinBitmap(painter, control.images[control.state - 1], control.x, control.y,
                           control.width, control.height);
          }
          break;
        case ControlKind::EDIT_FIELD:
        case ControlKind::CUSTOM:
          if (control.handler != nullptr) control.handler(editor, paint, control);
          break;
      }
    }
  }
}

void PaintSkin(Editor& editor, QWidget& window, const QRect& updateRect) {
  QImage backBuffer;
  RenderSkin(editor, backBuffer);
  QPainter painter(&window);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(updateRect.topLeft(), backBuffer, updateRect);
}

}  // namespace vellumor
