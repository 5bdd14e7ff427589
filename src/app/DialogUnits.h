// Dialog layout helpers: the dialogs lay out their controls in dialog units, one unit being two
// pixels, and open at a fixed offset, in the same units, from their owner's top-left corner.
#pragma once

#include <QRect>
#include <QWidget>

namespace vellumor {

constexpr int kPixelsPerDialogUnit = 2;

inline QRect DialogUnits(int x, int y, int width, int height) {
  return QRect(x * kPixelsPerDialogUnit, y * kPixelsPerDialogUnit, width * kPixelsPerDialogUnit,
               height * kPixelsPerDialogUnit);
}

// Places a dialog at (x, y) dialog units from its owner's top-left corner (the screen's when it
// has none or the owner is hidden).
inline void PlaceDialog(QWidget& dialog, QWidget* owner, int x, int y) {
  QPoint origin(0, 0);
  if (owner != nullptr && owner->isVisible()) origin = owner->mapToGlobal(QPoint(0, 0));
  dialog.move(origin + QPoint(x * kPixelsPerDialogUnit, y * kPixelsPerDialogUnit));
}

}  // namespace vellumor
