// What assistive technology (a screen reader over AT-SPI) sees of the shell's own windows: the
// notification-area icon, its menu, the About card and the preview window. The skinned main
// window has an interface of its own (ui/SkinAccessible.h).
//
// Qt shows the icon in an XEmbed notification area as a bare window without a name, and the
// About card paints its lines, which nothing reads. InstallShellAccessibility gives the icon the
// role of a button named "Vellumor" whose description is its tooltip (the board's state) and
// whose actions show the main window and open the menu; the card describes itself with its two
// lines as it paints them. The menu and the preview window get a name and a description.
// Where the desktop shows the icon through its own protocol (StatusNotifierItem) the desktop
// names it from the same tooltip.
//
// Call it once the tray icon and its menu exist; UninstallShellAccessibility before they go.
// GUI thread only.
#pragma once

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace vellumor {

void InstallShellAccessibility(QSystemTrayIcon& tray, QMenu& menu, QWidget& preview);
void UninstallShellAccessibility();

// Tells assistive technology that the icon's tooltip (its description) changed.
void NotifyTrayTipChanged();

}  // namespace vellumor
