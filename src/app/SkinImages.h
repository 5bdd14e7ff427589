// The shell's pictures from the skin folder: the icons.
//
// An icon is built from one skin bitmap used as both its colour image and its mask: the mask
// of a colour picture keeps every pixel that is not pure white, so white pixels become
// transparent and the rest is drawn as it stands. A missing or damaged bitmap gives a null
// icon; nothing is reported.
#pragma once

#include <QIcon>

namespace vellumor {

// The icon built from skin bitmap `name` (Windows-1252, loaded with LoadSkinBitmap).
QIcon SkinIcon(const char* name);

}  // namespace vellumor
