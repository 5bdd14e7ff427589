// The shell's pictures from the skin folder: the About card's background and the icons.
//
// An icon is built from one skin bitmap used as both its colour image and its mask: the mask
// of a colour picture keeps every pixel that is not pure white, so white pixels become
// transparent and the rest is drawn as it stands. A missing or damaged bitmap gives a null
// image or icon; nothing is reported.
#pragma once

#include <QIcon>
#include <QImage>

#include <string>

namespace vellumor {

// The skin bitmap `name` (program folder + "/UI/" + name).
QImage LoadSkinImage(const std::string& programFolder, const std::string& name);

// The icon built from skin bitmap `name`.
QIcon SkinIcon(const std::string& programFolder, const std::string& name);

}  // namespace vellumor
