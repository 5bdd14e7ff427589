#include "ui/SkinKeyboard.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include "store/MessageStore.h"
#include "ui/Editor.h"
#include "ui/EditorControls.h"
#include "ui/RowSelection.h"
#include "ui/SkinAccessible.h"
#include "ui/SkinEditWindow.h"
#include "ui/SkinItems.h"
#include "ui/SkinPalette.h"

namespace vellumor {

namespace {

// A point of the window where nothing reacts to a click: the foot of the window, below the last
// row and outside every popup. A click there closes an open menu or chooser as a click beside
// it does.
constexpr QPoint kOutside{230, 508};

bool Plain(const QKeyEvent* event) {
  return (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool IsEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

std::vector<const SkinItem*> Order(const std::vector<SkinItem>& items, int32_t parentKey) {
  std::vector<const SkinItem*> order;
  for (const SkinItem& item : items)
    if (item.focusable && item.parentKey == parentKey) order.push_back(&item);
  return order;
}

}  // namespace

SkinKeyboard::SkinKeyboard(QWidget& window, Editor& editor) : window_(window), editor_(editor) {
  qApp->installEventFilter(this);
}

SkinKeyboard::~SkinKeyboard() {
  if (qApp != nullptr) qApp->removeEventFilter(this);
}

void SkinKeyboard::Press(QPoint at) {
  editor_.SetWindow(&window_);
  editor_.Dispatch(SkinMessage::LBUTTONDOWN, 0, MakeSkinLParam(at.x(), at.y()));
}

void SkinKeyboard::Release(QPoint at) {
  editor_.SetWindow(&window_);
  editor_.Dispatch(SkinMessage::LBUTTONUP, 0, MakeSkinLParam(at.x(), at.y()));
}

void SkinKeyboard::Hover(QPoint at) {
  editor_.SetWindow(&window_);
  editor_.Dispatch(SkinMessage::MOUSEMOVE, 0, MakeSkinLParam(at.x(), at.y()));
}

void SkinKeyboard::Click(QPoint at) {
  Press(at);
  Release(at);
  Settle();
}

void SkinKeyboard::Settle() {
  // Fields show and hide at paints: the paint a click asked for is made now, before the keys
  // look at what is shown.
  QCoreApplication::sendPostedEvents(window_.window(), QEvent::UpdateRequest);
}

bool SkinKeyboard::InWindow(QObject* object) const {
  if (object == nullptr || !object->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(object);
  return widget == &window_ || window_.isAncestorOf(widget);
}

QRect SkinKeyboard::MarkRect() const {
  if (!markShown_) return {};
  const auto items = SkinItems(editor_);
  const int32_t popupKey = OpenPopupKey(editor_);
  const SkinThing popup = ThingOfKey(popupKey);
  if (popup == SkinThing::AddMenu || popup == SkinThing::DirectionChooser ||
      popup == SkinThing::SpeedChooser) {
    // In a menu or chooser the mark is on the choice the keys have reached.
    for (const SkinItem& item : items)
      if (item.parentKey == popupKey && item.selected) return item.rect;
    if (const SkinItem* whole = FindSkinItem(items, popupKey)) return whole->rect;
    return {};
  }
  const SkinItem* item = FindSkinItem(items, focusKey_);
  return item != nullptr ? item->rect : QRect();
}

void SkinKeyboard::PaintMark(QPainter& painter, const QRect& area) const {
  const QRect rect = MarkRect();
  if (rect.isEmpty()) return;
  painter.save();
  painter.setClipRect(area);
  painter.setRenderHint(QPainter::Antialiasing, false);
  const QColor accent(skin::kAccent.r, skin::kAccent.g, skin::kAccent.b);
  // A dark line outside the red one keeps the mark readable over the lighter panels.
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(skin::kBodyDeep.r, skin::kBodyDeep.g, skin::kBodyDeep.b), 1));
  painter.drawRect(rect.adjusted(-3, -3, 2, 2));
  painter.setPen(QPen(accent, 1));
  painter.drawRect(rect.adjusted(-2, -2, 1, 1));
  painter.restore();
}

void SkinKeyboard::ShowMark(bool shown) {
  if (markShown_ == shown) return;
  const QRect before = MarkRect();
  markShown_ = shown;
  Changed(before);
}

void SkinKeyboard::Changed(const QRect& markBefore) {
  if (!markBefore.isEmpty()) window_.update(markBefore.adjusted(-4, -4, 4, 4));
  const QRect now = MarkRect();
  if (!now.isEmpty()) window_.update(now.adjusted(-4, -4, 4, 4));
  NotifySkinAccessibility(window_);
}

void SkinKeyboard::SetFocusKey(int32_t key, bool giveFocus) {
  const QRect before = MarkRect();
  focusKey_ = key;
  if (giveFocus) {
    const auto items = SkinItems(editor_);
    const SkinItem* item = FindSkinItem(items, key);
    if (item != nullptr && item->field != nullptr) {
      item->field->setFocus(Qt::TabFocusReason);
    } else {
      window_.setFocus(Qt::TabFocusReason);
    }
  }
  Changed(before);
}

void SkinKeyboard::MoveFocus(bool forward) {
  Settle();
  const auto items = SkinItems(editor_);
  const int32_t popupKey = OpenPopupKey(editor_);
  markShown_ = true;
  // A menu or chooser keeps the keys until it closes.
  if (popupKey != 0 && ThingOfKey(popupKey) != SkinThing::PictureList) {
    Changed(QRect());
    return;
  }
  const auto order = Order(items, popupKey);
  if (order.empty()) return;
  int at = -1;
  for (size_t i = 0; i < order.size(); ++i)
    if (order[i]->key == focusKey_) at = static_cast<int>(i);
  const int count = static_cast<int>(order.size());
  const int next = at < 0 ? (forward ? 0 : count - 1) : (at + (forward ? 1 : count - 1)) % count;
  SetFocusKey(order[static_cast<size_t>(next)]->key, true);
}

bool SkinKeyboard::FocusItem(int32_t key) {
  const auto items = SkinItems(editor_);
  const SkinItem* item = FindSkinItem(items, key);
  if (item == nullptr || !item->focusable) return false;
  markShown_ = true;
  SetFocusKey(key, true);
  return true;
}

namespace {

QString RemovedText(int row, int left) {
  const QString rest = left == 0   ? QStringLiteral("no messages left")
                       : left == 1 ? QStringLiteral("1 message left")
                                   : QStringLiteral("%1 messages left").arg(left);
  return QStringLiteral("Message %1 removed, %2").arg(row).arg(rest);
}

}  // namespace

void SkinKeyboard::Followed(int countBefore, int selectedBefore) {
  const MessageStore& store = editor_.Store();
  const int count = store.Count();
  if (count > countBefore) {
    // Added at the end of the list: the keys go on in it, not 24 Tabs away on Add.
    const auto items = SkinItems(editor_);
    for (const SkinItem* item : Order(items, 0)) {
      if (ThingOfKey(item->key) == SkinThing::RowControl && RowOfKey(item->key) == count) {
        SetFocusKey(item->key, true);
        break;
      }
    }
    AnnounceSkinResult(window_, QStringLiteral("Message %1, %2 added")
                                    .arg(count)
                                    .arg(store.GetType(count) == MessageType::TEXT
                                             ? QStringLiteral("text message")
                                             : QStringLiteral("picture message")));
  } else if (count < countBefore) {
    AnnounceSkinResult(window_, RemovedText(selectedBefore, count));
  }
}

bool SkinKeyboard::Activate(int32_t key) {
  const auto items = SkinItems(editor_);
  const SkinItem* item = FindSkinItem(items, key);
  if (item == nullptr) return false;
  const QRect before = MarkRect();
  const int countBefore = editor_.Store().Count();
  const int selectedBefore = editor_.Selection().Selected();
  if (item->field != nullptr) {
    item->field->RunDoubleClickAction();
  } else {
    Click(item->click);
    // A chooser opened here starts on the message's value, as the keys then move from it.
    const int32_t opened = OpenPopupKey(editor_);
    if (item->role == QAccessible::ComboBox && (ThingOfKey(opened) == SkinThing::DirectionChooser ||
                                                ThingOfKey(opened) == SkinThing::SpeedChooser)) {
      for (const SkinItem& band : SkinItems(editor_))
        if (band.parentKey == opened && band.name == item->value) Hover(band.click);
    }
  }
  if (editor_.Store().Count() != countBefore) {
    Followed(countBefore, selectedBefore);
    Changed(before);
    return true;
  }
  // The picture list takes the keys while it is open, and gives them back to its button.
  const auto after = SkinItems(editor_);
  const int32_t popupKey = OpenPopupKey(editor_);
  if (ThingOfKey(popupKey) == SkinThing::PictureList) {
    const auto order = Order(after, popupKey);
    if (!order.empty() && FindSkinItem(after, focusKey_) == nullptr) {
      SetFocusKey(order.front()->key, true);
      return true;
    }
    bool inside = false;
    for (const SkinItem* i : order) inside = inside || i->key == focusKey_;
    if (!inside && !order.empty()) SetFocusKey(order.front()->key, true);
  } else if (const SkinThing thing = ThingOfKey(focusKey_); thing == SkinThing::PictureField ||
                                                            thing == SkinThing::PictureSound ||
                                                            thing == SkinThing::PictureClose) {
    SetFocusKey(SkinItemKey(SkinThing::RowControl, RowOfKey(focusKey_), editor::kPictureButton),
                true);
  }
  Changed(before);
  return true;
}

bool SkinKeyboard::PopupKey(QKeyEvent* event, int32_t popupKey) {
  const auto items = SkinItems(editor_);
  const int key = event->key();
  const QRect before = MarkRect();
  if (ThingOfKey(popupKey) == SkinThing::PictureList) {
    if (key == Qt::Key_Escape) {
      for (const SkinItem& item : items)
        if (ThingOfKey(item.key) == SkinThing::PictureClose) Activate(item.key);
      return true;
    }
    if ((IsEnter(key) || key == Qt::Key_Space) && Plain(event)) {
      const SkinItem* item = FindSkinItem(items, focusKey_);
      if (item == nullptr || item->parentKey != popupKey) return false;
      if (item->field != nullptr && !IsEnter(key)) return false;  // a space is typed
      markShown_ = true;
      Activate(item->key);
      return true;
    }
    return false;
  }

  // The Add menu and the choosers: their items in order, and the one the keys have reached.
  std::vector<const SkinItem*> choices;
  int current = 0;
  for (const SkinItem& item : items) {
    if (item.parentKey != popupKey) continue;
    choices.push_back(&item);
    if (item.selected) current = static_cast<int>(choices.size());
  }
  const int n = static_cast<int>(choices.size());
  if (n == 0) return false;
  markShown_ = true;
  if (key == Qt::Key_Escape) {
    Hover(kOutside);  // no band stays chosen
    Click(kOutside);
  } else if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Home ||
             key == Qt::Key_End) {
    int next = current;
    if (key == Qt::Key_Home) next = 1;
    if (key == Qt::Key_End) next = n;
    if (key == Qt::Key_Down) next = current == 0 ? 1 : std::min(n, current + 1);
    if (key == Qt::Key_Up) next = current == 0 ? n : std::max(1, current - 1);
    // The Add menu's two halves: Up is the upper one (text), Down the lower (picture).
    if (ThingOfKey(popupKey) == SkinThing::AddMenu && (key == Qt::Key_Up || key == Qt::Key_Down)) {
      next = key == Qt::Key_Up ? 1 : n;
    }
    Hover(choices[static_cast<size_t>(next - 1)]->click);
  } else if ((IsEnter(key) || key == Qt::Key_Space) && Plain(event)) {
    if (current == 0) return true;  // nothing chosen yet
    const int countBefore = editor_.Store().Count();
    Click(choices[static_cast<size_t>(current - 1)]->click);
    Followed(countBefore, editor_.Selection().Selected());
  } else if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
    // stays in the menu
  } else {
    return false;
  }
  Changed(before);
  return true;
}

bool SkinKeyboard::RowKey(QKeyEvent* event, const SkinItem& item) {
  const int row = RowOfKey(item.key);
  const int slot = SlotOfKey(item.key);
  const auto items = SkinItems(editor_);
  const SkinItem* strip = FindSkinItem(items, SkinItemKey(SkinThing::RowCaption, row));
  if (strip == nullptr) return false;
  const QRect before = MarkRect();
  const int key = event->key();
  const bool alt = (event->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier;
  if (key == Qt::Key_Delete && Plain(event) && item.field == nullptr) {
    const SkinItem* remove = FindSkinItem(items, SkinItemKey(SkinThing::Remove));
    if (remove == nullptr) return false;
    markShown_ = true;
    Click(strip->click);   // selects the message
    Click(remove->click);  // and removes it, as Remove does
    const auto after = SkinItems(editor_);
    int32_t next = 0;
    for (int r = row; r >= 1 && next == 0; --r) {
      for (const SkinItem& candidate : after) {
        if (candidate.focusable && ThingOfKey(candidate.key) == SkinThing::RowControl &&
            RowOfKey(candidate.key) == r) {
          next = candidate.key;
          if (SlotOfKey(candidate.key) == slot) break;
        }
      }
    }
    SetFocusKey(next != 0 ? next : SkinItemKey(SkinThing::Add), true);
    AnnounceSkinResult(window_, RemovedText(row, editor_.Store().Count()));
    return true;
  }
  if ((key == Qt::Key_Up || key == Qt::Key_Down) && alt) {
    const int target = key == Qt::Key_Up ? row - 1 : row + 1;
    const SkinItem* onto = FindSkinItem(items, SkinItemKey(SkinThing::RowCaption, target));
    markShown_ = true;
    if (onto != nullptr) {
      // The row drag: pressed on this message's strip, released on the other's.
      Press(strip->click);
      Release(onto->click);
      Settle();
      const auto after = SkinItems(editor_);
      const int32_t moved = SkinItemKey(SkinThing::RowControl, target, slot);
      SetFocusKey(FindSkinItem(after, moved) != nullptr
                      ? moved
                      : SkinItemKey(SkinThing::RowCaption, target),
                  true);
      AnnounceSkinResult(window_,
                         QStringLiteral("Message %1 moved %2, now message %3")
                             .arg(row)
                             .arg(key == Qt::Key_Up ? QStringLiteral("up") : QStringLiteral("down"))
                             .arg(target));
    } else {
      Changed(before);
      AnnounceSkinResult(window_, key == Qt::Key_Up
                                      ? QStringLiteral("Message %1 is the first").arg(row)
                                      : QStringLiteral("Message %1 is the last").arg(row));
    }
    return true;
  }
  return false;
}

bool SkinKeyboard::Key(QKeyEvent* event) {
  if (editor_.InstalledHost() == nullptr) return false;
  const int key = event->key();
  const int32_t popupKey = OpenPopupKey(editor_);
  if (popupKey != 0) return PopupKey(event, popupKey);

  const auto items = SkinItems(editor_);
  if (IsEnter(key) && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
    if (const SkinItem* send = FindSkinItem(items, SkinItemKey(SkinThing::Send))) {
      markShown_ = true;
      Activate(send->key);
      return true;
    }
    return false;
  }
  const SkinItem* item = FindSkinItem(items, focusKey_);
  if (item == nullptr) {
    if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right) {
      ShowMark(true);
      return true;
    }
    return false;
  }
  if (ThingOfKey(item->key) == SkinThing::RowControl && RowKey(event, *item)) return true;
  if ((IsEnter(key) || key == Qt::Key_Space) && Plain(event)) {
    if (item->field != nullptr) {
      // Enter in a media field opens its file chooser; a text field has nothing to open.
      if (!IsEnter(key)) return false;
      return item->field->RunDoubleClickAction();
    }
    markShown_ = true;
    Activate(item->key);
    return true;
  }
  if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right) {
    // Left and Right walk the controls as Tab does; Up and Down only show where the focus is.
    ShowMark(true);
    if (item->field == nullptr && (key == Qt::Key_Left || key == Qt::Key_Right))
      MoveFocus(key == Qt::Key_Right);
    return true;
  }
  return false;
}

bool SkinKeyboard::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
      if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
          InWindow(watched) && editor_.InstalledHost() != nullptr) {
        MoveFocus(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
        return true;
      }
      break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      if (InWindow(watched)) ShowMark(false);
      // A press on the skin puts the keyboard's place where the mouse is: on the control it
      // hit, or back before the first one, so that Tab goes on from there.
      if (watched == &window_ && OpenPopupKey(editor_) == 0) {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        int32_t hit = 0;
        for (const SkinItem& item : SkinItems(editor_))
          if (item.focusable && item.field == nullptr && item.rect.contains(at)) hit = item.key;
        focusKey_ = hit;
      }
      break;
    case QEvent::FocusIn:
      // A field chosen with the mouse: Tab goes on from there.
      if (watched != &window_ && InWindow(watched)) {
        for (const SkinItem& item : SkinItems(editor_)) {
          if (item.field == watched && item.key != focusKey_) {
            const QRect before = MarkRect();
            focusKey_ = item.key;
            Changed(before);
          }
        }
      }
      break;
    default:
      break;
  }
  return false;
}

}  // namespace vellumor
