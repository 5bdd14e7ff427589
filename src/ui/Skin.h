// Skin images and the painter of the main window.
//
// The skin is a folder "UI" beside the executable holding BMP files addressed by bare name
// ("Main - Add.bmp"). Nothing is cached: every draw reads its file from disk, uses it once and
// releases it, so a paint of the whole window reads every visible control's file again, and a
// skin file replaced on disk shows at the next paint.
//
// PaintSkin paints the whole window into a fresh 420 x 512 back buffer on every paint, walking
// the editor's groups (Editor.h), and copies only the update rectangle to the window.
#pragma once

#include <QImage>
#include <string>

#include "ui/SkinGeometry.h"

class QPainter;
class QRect;
class QWidget;

namespace vellumor {

class Editor;

constexpr int kSkinWidth = skin::kWindow.width;
constexpr int kSkinHeight = skin::kWindow.height;
constexpr int kMaxSkinPathLength = 259;

// The folder whose "UI" subfolder holds the skin: ProgramFolder() unless a folder was set here
// (tests and tools set one; an empty string restores the default).
void SetSkinProgramFolder(std::string folder);
std::string SkinProgramFolder();

// The folder whose "UI" subfolder holds the skin when it is not the program folder (an installed
// program reads it from share/vellumor/); empty, the default, means SkinProgramFolder().
void SetSkinImageFolder(std::string folder);

// Loads a skin bitmap. `name` is Windows-1252 text. A name containing "\" or "/" is a path used
// as it stands (backslashes read as separators); any other is <program folder>/UI/<name>. A path
// longer than 259 characters is not loaded. Returns a null image when the file is missing,
// unreadable or not a BMP; nothing is reported.
QImage LoadSkinBitmap(const char* name);

// Copies the width x height rectangle at (sourceX, sourceY) of the named skin bitmap to
// (x, y) of `target`, without stretching. The bitmap is loaded for this draw and released at
// once; a missing file draws nothing. Always returns 1.
int DrawSkinBitmap(QPainter& target, const char* name, int x, int y, int width, int height,
                   int sourceX = 0, int sourceY = 0);

// Paints every control of the editor's groups into `backBuffer` (420 x 512, RGB32; created when
// null or of another size): IMAGE and BUTTON controls draw images[state - 1] for state 1..3 and
// nothing otherwise; EDIT_FIELD and CUSTOM controls with a handler are called with
// SkinMessage::PAINT and the event's painter set to a painter on the buffer. Later controls draw
// over earlier ones.
void RenderSkin(Editor& editor, QImage& backBuffer);

// The paint of the main window: renders a fresh back buffer and copies `updateRect` of it to
// `window` at the same place. Call it from the window's paintEvent (it opens a painter on it).
void PaintSkin(Editor& editor, QWidget& window, const QRect& updateRect);

}  // namespace vellumor
