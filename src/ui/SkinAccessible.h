// The skinned main window for assistive technology (a screen reader over AT-SPI).
//
// Without this, Qt shows the window as one unnamed surface over its line edits, most of them
// hidden and 0 x 0. Here the window is the parent of every visible item of SkinItems.h in
// reading order, each an accessible object with its role (button, check box, combo box for the
// choosers, list and list items for an open chooser, menu for the Add menu, static text for a
// message's caption), its name ("Message 3 direction"), its value ("Left", "Speed 5 of 8"), its
// states (focused, checked, expanded, selected), its rectangle and its actions, which are the
// keyboard's (SkinKeyboard.h) and so the mouse's. The line edits are the items' own: they are
// named for their message and field ("Message 2 sound") and hidden ones are not listed.
//
// After every dispatched event and every paint, the window calls NotifySkinAccessibility; it
// compares the items with what it last reported and sends the changes: focus, name, value and
// state changes, and items (a popup with its choices) that appear or disappear. Nothing runs
// while no assistive technology listens. The interfaces are made for every SkinWindow by a
// factory that the first SkinWindow installs. GUI thread only.
#pragma once

class QString;
class QWidget;

namespace vellumor {

// Installs the factory of the interfaces (SkinWindow's constructor calls it; once is enough).
void InstallSkinAccessibility();

// Tells assistive technology the result of an action that has nothing of its own to show
// ("Message 2 removed"): it becomes the description of what has the focus (of the window when
// nothing in it has), with a description change, until the focus moves; a screen reader speaks
// the description change of the object it is on. No-op when accessibility is not active.
void AnnounceSkinResult(QWidget& window, const QString& text);

// Reports what changed in `window`'s items since the last call (no-op when accessibility is
// not active or the widget is not a SkinWindow).
void NotifySkinAccessibility(QWidget& window);

}  // namespace vellumor
