#include "ui/SkinItems.h"

#include <tuple>

#include "model/MessageRecord.h"
#include "store/MessageStore.h"
#include "ui/Editor.h"
#include "ui/EditorControls.h"
#include "ui/EditorHost.h"
#include "ui/RowSelection.h"
#include "ui/SkinEditWindow.h"
#include "ui/SkinGeometry.h"

namespace vellumor {

using namespace editor;

namespace {

QRect RectOf(const skin::Box& box) { return QRect(box.x, box.y, box.width, box.height); }

QString MessageName(int row, const char* what) {
  return QStringLiteral("Message %1 %2").arg(row).arg(QLatin1String(what));
}

SkinItem Control(int32_t key, QAccessible::Role role, QString name, const QRect& rect) {
  SkinItem item;
  item.key = key;
  item.role = role;
  item.name = std::move(name);
  item.rect = rect;
  item.click = rect.center();
  item.focusable = true;
  return item;
}

// A line edit's item: only while it is shown.
void AddField(std::vector<SkinItem>& items, const SkinControl* control, int32_t key, QString name,
              int32_t parentKey = 0) {
  if (control == nullptr || control->editWindow == nullptr || control->editWindow->isHidden())
    return;
  SkinItem item = Control(key, QAccessible::EditableText, std::move(name), control->Rect());
  item.parentKey = parentKey;
  item.field = control->editWindow;
  item.value = control->editWindow->text();
  items.push_back(std::move(item));
}

void AddBands(std::vector<SkinItem>& items, int32_t popupKey, SkinThing band, int row,
              const QRect& placement, int bands, int current, QString (*name)(int)) {
  for (int i = 1; i <= bands; ++i) {
    const int top = placement.y() + skin::BandTop(i, placement.height(), bands);
    const QRect rect(placement.x(), top, placement.width(),
                     skin::BandHeight(placement.height(), bands));
    SkinItem item = Control(SkinItemKey(band, row, i), QAccessible::ListItem, name(i), rect);
    item.parentKey = popupKey;
    item.selected = current == i;
    items.push_back(std::move(item));
  }
}

QString DirectionOfBand(int band) { return DirectionName(band - 1); }

}  // namespace

QString DirectionName(int direction) {
  switch (direction) {
    case RollDirection::UP:
      return QStringLiteral("Up");
    case RollDirection::DOWN:
      return QStringLiteral("Down");
    case RollDirection::LEFT:
      return QStringLiteral("Left");
    case RollDirection::RIGHT:
      return QStringLiteral("Right");
    case RollDirection::STABLE:
      return QStringLiteral("Standing");
    default:
      return QString();
  }
}

QString SpeedName(int step) {
  if (step < 1 || step > 8) return QString();
  return QStringLiteral("Speed %1 of 8").arg(step);
}

int32_t OpenPopupKey(const Editor& editor) {
  if (editor.popup.open == 0) return 0;
  const int32_t owner = editor.popup.owner;
  if (owner == kAddId) return SkinItemKey(SkinThing::AddMenu);
  if (IsDirectionOpener(owner))
    return SkinItemKey(SkinThing::DirectionChooser, RowOfControlId(owner));
  if (IsSpeedOpener(owner)) return SkinItemKey(SkinThing::SpeedChooser, RowOfControlId(owner));
  if (IsPictureButton(owner)) return SkinItemKey(SkinThing::PictureList, RowOfPictureButton(owner));
  return 0;
}

std::vector<SkinItem> SkinItems(const Editor& editor) {
  std::vector<SkinItem> items;
  if (editor.InstalledHost() == nullptr || editor.groups.size() != static_cast<size_t>(kGroupCount))
    return items;
  const MessageStore& store = editor.Store();
  const int32_t popupKey = OpenPopupKey(editor);
  const int32_t owner = popupKey != 0 ? editor.popup.owner : 0;
  const QRect pictureList = RectOf(skin::kPictureList);
  const bool listOpen = ThingOfKey(popupKey) == SkinThing::PictureList;
  // What the open picture list covers is not there for the eye either.
  const auto covered = [&](const QRect& rect) { return listOpen && pictureList.intersects(rect); };

  const ControlGroup& buttons = editor.groups[kMainButtonGroup];
  {
    SkinItem add = Control(SkinItemKey(SkinThing::Add), QAccessible::Button,
                           QStringLiteral("Add message"), buttons.controls[1].Rect());
    add.hasPopup = true;
    add.expanded = owner == kAddId;
    add.description = QStringLiteral("Opens a menu: a text message or a picture message");
    items.push_back(add);
    SkinItem remove = Control(SkinItemKey(SkinThing::Remove), QAccessible::Button,
                              QStringLiteral("Remove message"), buttons.controls[2].Rect());
    remove.description = QStringLiteral("Removes the selected message");
    items.push_back(remove);
    SkinItem brightness = Control(SkinItemKey(SkinThing::Brightness), QAccessible::Button,
                                  QStringLiteral("Brightness"), buttons.controls[3].Rect());
    static const char* const kLevels[] = {"Low", "Middle", "High"};
    const int level = store.GetBrightnessLevel();
    if (level >= 0 && level < 3) brightness.value = QLatin1String(kLevels[level]);
    brightness.description = QStringLiteral("Cycles low, middle, high");
    items.push_back(brightness);
    SkinItem send = Control(SkinItemKey(SkinThing::Send), QAccessible::Button,
                            QStringLiteral("Send"), buttons.controls[4].Rect());
    send.description = QStringLiteral("Saves the messages and plays them on the board");
    items.push_back(send);
  }

  for (int row = 1; row <= store.Count() && row <= kMaxMessages; ++row) {
    const int type = store.GetType(row);
    if (type != MessageType::TEXT && type != MessageType::BITMAP) continue;
    const QRect strip = StripRect(row, type);
    if (!covered(strip)) {
      SkinItem caption;
      caption.key = SkinItemKey(SkinThing::RowCaption, row);
      caption.role = QAccessible::StaticText;
      caption.name = QStringLiteral("Message %1, %2")
                         .arg(row)
                         .arg(type == MessageType::TEXT ? QStringLiteral("text message")
                                                        : QStringLiteral("picture message"));
      caption.rect = strip;
      caption.click = QPoint(strip.right() - 14, strip.y() + 8);  // a free part of the strip
      caption.selected = editor.Selection().Selected() == row;
      items.push_back(caption);
    }
    const auto control = [&](int slot) {
      return editor.FindControl(RowControlId(row, type, slot));
    };
    const auto key = [row](int slot) { return SkinItemKey(SkinThing::RowControl, row, slot); };
    const auto chooser = [&](int slot, const char* what, QString value) {
      const SkinControl* c = control(slot);
      if (c == nullptr || covered(c->Rect())) return;
      SkinItem item = Control(key(slot), QAccessible::ComboBox, MessageName(row, what), c->Rect());
      if (QLatin1String(what) == QLatin1String("direction")) {
        // Where its picture is, which is where a click on it aims too (still inside the control).
        item.rect.translate(skin::kDirectionPictureDx, skin::kDirectionPictureDy);
        item.click = item.rect.center();
      }
      item.value = std::move(value);
      item.hasPopup = true;
      item.expanded = owner == c->id;
      items.push_back(std::move(item));
    };
    const auto flash = [&](int slot) {
      const SkinControl* c = control(slot);
      if (c == nullptr || covered(c->Rect())) return;
      SkinItem item =
          Control(key(slot), QAccessible::CheckBox, MessageName(row, "flash"), c->Rect());
      item.checkable = true;
      item.checked = store.GetRay(row) == 1;
      item.value = item.checked ? QStringLiteral("On") : QStringLiteral("Off");
      items.push_back(std::move(item));
    };
    // Speed indicators are not drawn while any popup is open.
    const QString speed = popupKey == 0 ? SpeedName(store.GetRollSpeedStep(row)) : QString();
    if (type == MessageType::TEXT) {
      AddField(items, control(kTextField), key(kTextField), MessageName(row, "content"));
      chooser(kTextDirection, "direction", DirectionName(store.GetRollDirection(row)));
      if (popupKey == 0) chooser(kTextSpeed, "speed", speed);
      AddField(items, control(kTextSound), key(kTextSound), MessageName(row, "sound"));
      flash(kTextFlash);
    } else {
      AddField(items, control(kNameField), key(kNameField), MessageName(row, "name"));
      if (const SkinControl* c = control(kPictureButton); c != nullptr && !covered(c->Rect())) {
        SkinItem item = Control(key(kPictureButton), QAccessible::Button,
                                MessageName(row, "pictures"), c->Rect());
        item.hasPopup = true;
        item.expanded = owner == c->id;
        item.description =
            QStringLiteral("Opens the list of the message's pictures and their sounds");
        items.push_back(std::move(item));
      }
      chooser(kBitmapDirection, "direction", DirectionName(store.GetRollDirection(row)));
      if (popupKey == 0) chooser(kBitmapSpeed, "speed", speed);
      flash(kBitmapFlash);
    }
  }

  if (!listOpen) {
    SkinItem hint;
    hint.key = SkinItemKey(SkinThing::Hint);
    hint.name = QStringLiteral("Press + to add a message. Drag a row onto another to swap them.");
    hint.rect = QRect(0, 497, skin::kWindow.width, 14);
    hint.click = hint.rect.center();
    items.push_back(hint);
  }
  for (const auto& [thing, id, name] : {std::tuple{SkinThing::Minimize, kMinimizeId, "Minimize"},
                                        std::tuple{SkinThing::Exit, kExitId, "Exit"}}) {
    if (const SkinControl* c = editor.FindControl(id)) {
      items.push_back(
          Control(SkinItemKey(thing), QAccessible::Button, QLatin1String(name), c->Rect()));
    }
  }

  // The open popup, then its items.
  const int popupRow = RowOfKey(popupKey);
  switch (ThingOfKey(popupKey)) {
    case SkinThing::AddMenu: {
      const SkinControl* menu = editor.FindControl(kAddMenuId);
      if (menu == nullptr) break;
      SkinItem popup =
          Control(popupKey, QAccessible::PopupMenu, QStringLiteral("Add message"), menu->Rect());
      popup.focusable = false;
      items.push_back(popup);
      const int half = menu->height / 2;
      SkinItem text =
          Control(SkinItemKey(SkinThing::AddText), QAccessible::MenuItem,
                  QStringLiteral("Text message"), QRect(menu->x, menu->y, menu->width, half));
      text.parentKey = popupKey;
      text.selected = menu->state == 2;
      SkinItem picture =
          Control(SkinItemKey(SkinThing::AddPicture), QAccessible::MenuItem,
                  QStringLiteral("Picture message"),
                  QRect(menu->x, menu->y + half + 1, menu->width, menu->height - half - 1));
      picture.parentKey = popupKey;
      picture.selected = menu->state == 3;
      items.push_back(text);
      items.push_back(picture);
      break;
    }
    case SkinThing::DirectionChooser: {
      const QRect placement = DirectionPopupPlacement(editor, owner);
      SkinItem popup =
          Control(popupKey, QAccessible::List, MessageName(popupRow, "direction"), placement);
      popup.focusable = false;
      items.push_back(popup);
      AddBands(items, popupKey, SkinThing::DirectionBand, popupRow, placement,
               skin::kDirectionBands, editor.state.directionBand, DirectionOfBand);
      break;
    }
    case SkinThing::SpeedChooser: {
      const QRect placement = SpeedPopupPlacement(editor, owner);
      SkinItem popup =
          Control(popupKey, QAccessible::List, MessageName(popupRow, "speed"), placement);
      popup.focusable = false;
      items.push_back(popup);
      AddBands(items, popupKey, SkinThing::SpeedBand, popupRow, placement, skin::kSpeedBands,
               editor.state.speedBand, SpeedName);
      break;
    }
    case SkinThing::PictureList: {
      SkinItem popup = Control(popupKey, QAccessible::Dialog,
                               QStringLiteral("Pictures of message %1").arg(popupRow), pictureList);
      popup.focusable = false;
      items.push_back(popup);
      for (int j = 1; j <= kMaxPictures; ++j) {
        AddField(items, editor.FindControl(PictureFieldId(j)),
                 SkinItemKey(SkinThing::PictureField, popupRow, j),
                 QStringLiteral("Message %1 picture %2").arg(popupRow).arg(j), popupKey);
        AddField(items, editor.FindControl(PictureSoundFieldId(j)),
                 SkinItemKey(SkinThing::PictureSound, popupRow, j),
                 QStringLiteral("Message %1 picture %2 sound").arg(popupRow).arg(j), popupKey);
      }
      SkinItem close = Control(SkinItemKey(SkinThing::PictureClose, popupRow), QAccessible::Button,
                               QStringLiteral("Close pictures"), RectOf(skin::kPictureListClose));
      close.parentKey = popupKey;
      items.push_back(close);
      break;
    }
    default:
      break;
  }
  return items;
}

const SkinItem* FindSkinItem(const std::vector<SkinItem>& items, int32_t key) {
  for (const SkinItem& item : items)
    if (item.key == key) return &item;
  return nullptr;
}

}  // namespace vellumor
