// The skinned window as a list of things a person can perceive and operate: every visible
// control of the main screen, of the message rows and of the open popup, in reading order, each
// with its role, a name that says what it is and for which message, its value and state, its
// rectangle and the point a click on it aims at.
//
// The list is computed from the editor and its store every time it is asked for; nothing is
// kept, so it can never disagree with what the handlers and the store decide. The keyboard
// (SkinKeyboard.h) walks its focusable items, and the accessibility interfaces
// (SkinAccessible.h) present it to assistive technology. GUI thread only.
#pragma once

#include <QAccessible>
#include <QPoint>
#include <QRect>
#include <QString>
#include <cstdint>
#include <vector>

namespace vellumor {

class Editor;
class SkinEditWindow;

// What an item is. An item's key is SkinItemKey(what, row, slot): stable while it means the
// same control of the same message.
enum class SkinThing : int32_t {
  Add = 1,
  Remove,
  Brightness,
  Send,
  Minimize,
  Exit,
  Hint,
  RowCaption = 16,  // row: the message; a static text "Message 3, text message"
  RowControl,       // row, slot: the row control at that place of its row group (1..5)
  AddMenu = 32,
  AddText,
  AddPicture,
  DirectionChooser = 40,
  DirectionBand,  // band: slot 1..5
  SpeedChooser = 48,
  SpeedBand,  // band: slot 1..8
  PictureList = 56,
  PictureField,
  PictureSound,
  PictureClose,  // picture: slot 1..12
};

constexpr int32_t SkinItemKey(SkinThing what, int row = 0, int slot = 0) {
  return (static_cast<int32_t>(what) << 16) | (row << 8) | slot;
}
constexpr SkinThing ThingOfKey(int32_t key) { return static_cast<SkinThing>(key >> 16); }
constexpr int RowOfKey(int32_t key) { return (key >> 8) & 0xFF; }
constexpr int SlotOfKey(int32_t key) { return key & 0xFF; }

struct SkinItem {
  int32_t key = 0;
  int32_t parentKey = 0;  // a popup's items: the popup's key; everything else: 0 (the window)
  QAccessible::Role role = QAccessible::StaticText;
  QString name;
  QString value;  // "Left", "Speed 5 of 8", "On", a field's text; empty when none
  QString description;
  QRect rect;              // window coordinates
  QPoint click;            // where a click on it aims (its centre, or a band's)
  bool focusable = false;  // in the Tab order of the window (or of the open popup)
  bool checkable = false;
  bool checked = false;
  bool selected = false;            // the selected message's caption; the highlighted band or half
  bool expanded = false;            // an opener whose popup is open
  bool hasPopup = false;            // an opener
  SkinEditWindow* field = nullptr;  // a text field: its line edit (shown)
};

// The key of the open popup (AddMenu, DirectionChooser, SpeedChooser or PictureList), 0 when
// none is open.
int32_t OpenPopupKey(const Editor& editor);

// The visible items in reading order: the fixed buttons, then each message's caption and
// controls, the hint, the title-bar buttons, then the open popup and its items. Empty while no
// host is installed.
std::vector<SkinItem> SkinItems(const Editor& editor);

// The item with this key in `items`; null when none.
const SkinItem* FindSkinItem(const std::vector<SkinItem>& items, int32_t key);

// The names of the choices, as the items and the keyboard give them.
QString DirectionName(int direction);  // 0..4 = UP .. STABLE
QString SpeedName(int step);           // 1..8: "Speed 5 of 8"

}  // namespace vellumor
