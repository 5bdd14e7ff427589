#include "ui/SkinAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLineEdit>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "store/MessageStore.h"
#include "ui/Editor.h"
#include "ui/SkinEditWindow.h"
#include "ui/SkinItems.h"
#include "ui/SkinKeyboard.h"
#include "ui/SkinWindow.h"

namespace vellumor {
namespace {

// The text at, before and after an offset by character, word, sentence or line, worked out here
// rather than by Qt's default, whose boundary search never returns for an offset at the end of
// a text (a screen reader asks for the word there after End). Every offset from 0 to the
// length is answered; a word runs from its first letter to the next word's, a sentence from its
// first letter to the next sentence's; a field is one line.
bool IsWordCharacter(const QString& text, int at) {
  const QChar c = text.at(at);
  if (c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('_')) return true;
  // An apostrophe inside a word ("don't") belongs to it.
  return (c == QLatin1Char('\'') || c == QChar(0x2019)) && at > 0 && at + 1 < text.size() &&
         text.at(at - 1).isLetterOrNumber() && text.at(at + 1).isLetterOrNumber();
}

bool StartsSegment(const QString& text, int at, QAccessible::TextBoundaryType boundary) {
  if (at == 0) return true;
  switch (boundary) {
    case QAccessible::CharBoundary:
      return !(text.at(at).isLowSurrogate() && text.at(at - 1).isHighSurrogate());
    case QAccessible::WordBoundary:
      return IsWordCharacter(text, at) && !IsWordCharacter(text, at - 1);
    case QAccessible::SentenceBoundary: {
      if (text.at(at).isSpace() || !text.at(at - 1).isSpace()) return false;
      int last = at - 1;
      while (last > 0 && text.at(last).isSpace()) --last;
      const QChar end = text.at(last);
      return end == QLatin1Char('.') || end == QLatin1Char('!') || end == QLatin1Char('?');
    }
    default:  // line, paragraph, the whole text: a field has one
      return false;
  }
}

// The segment of `boundary` that holds `offset` (the last one for the end of the text; an empty
// one at the end for characters).
std::pair<int, int> SegmentAt(const QString& text, int offset,
                              QAccessible::TextBoundaryType boundary) {
  const int length = static_cast<int>(text.size());
  offset = std::clamp(offset, 0, length);
  if (length == 0) return {0, 0};
  if (offset == length) {
    if (boundary == QAccessible::CharBoundary) return {length, length};
    offset = length - 1;
  }
  int start = offset;
  while (!StartsSegment(text, start, boundary)) --start;
  int end = offset + 1;
  while (end < length && !StartsSegment(text, end, boundary)) ++end;
  return {start, end};
}

QString TextAt(const QString& text, int offset, QAccessible::TextBoundaryType boundary, int* start,
               int* end) {
  const auto [s, e] = SegmentAt(text, offset, boundary);
  *start = s;
  *end = e;
  return text.mid(s, e - s);
}

QString TextBefore(const QString& text, int offset, QAccessible::TextBoundaryType boundary,
                   int* start, int* end) {
  const int at = SegmentAt(text, offset, boundary).first;
  if (at == 0) {
    *start = *end = 0;
    return QString();
  }
  return TextAt(text, at - 1, boundary, start, end);
}

QString TextAfter(const QString& text, int offset, QAccessible::TextBoundaryType boundary,
                  int* start, int* end) {
  const int length = static_cast<int>(text.size());
  const int after = SegmentAt(text, offset, boundary).second;
  if (after >= length) {
    *start = *end = length;
    return QString();
  }
  return TextAt(text, after, boundary, start, end);
}

class SkinWindowAccessible;

// One item of the window, found again by its key at every call: it is valid while the item is
// there.
class SkinItemAccessible final : public QAccessibleInterface,
                                 public QAccessibleActionInterface,
                                 public QAccessibleTextInterface,
                                 public QAccessibleValueInterface {
 public:
  SkinItemAccessible(SkinWindowAccessible& owner, int32_t key) : owner_(owner), key_(key) {}

  bool isValid() const override;
  QObject* object() const override { return nullptr; }
  QWindow* window() const override;
  QAccessibleInterface* parent() const override;
  QAccessibleInterface* child(int index) const override;
  int childCount() const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;
  QString text(QAccessible::Text t) const override;
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override;
  QAccessible::Role role() const override;
  QAccessible::State state() const override;
  void* interface_cast(QAccessible::InterfaceType type) override;

  // Actions: those of a click, and the focus.
  QStringList actionNames() const override;
  void doAction(const QString& action) override;
  QStringList keyBindingsForAction(const QString& action) const override;

  // The value as read-only text (the choice a combo box shows, the brightness level).
  void selection(int, int* start, int* end) const override { *start = *end = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QString text(int start, int end) const override { return Value().mid(start, end - start); }
  int characterCount() const override { return static_cast<int>(Value().size()); }
  QRect characterRect(int) const override { return rect(); }
  int offsetAtPoint(const QPoint&) const override { return 0; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* start, int* end) const override {
    *start = 0;
    *end = characterCount();
    return QString();
  }
  QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                       int* end) const override {
    return TextAt(Value(), offset, boundary, start, end);
  }
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                           int* end) const override {
    return TextBefore(Value(), offset, boundary, start, end);
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                          int* end) const override {
    return TextAfter(Value(), offset, boundary, start, end);
  }

  // The brightness as a number: 1 low, 2 middle, 3 high.
  QVariant currentValue() const override;
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return 3; }
  QVariant minimumValue() const override { return 1; }
  QVariant minimumStepSize() const override { return 1; }

  int32_t Key() const { return key_; }

 private:
  bool Current(SkinItem& item) const;
  QString Value() const;

  SkinWindowAccessible& owner_;
  const int32_t key_;
  // The item as last seen: an item that went (a closed popup) is still named in the event that
  // says so, and reads as invisible.
  mutable SkinItem last_;
};

class SkinWindowAccessible final : public QAccessibleWidget {
 public:
  explicit SkinWindowAccessible(SkinWindow* window)
      : QAccessibleWidget(window, QAccessible::Window) {
    Refresh(false);
  }

  ~SkinWindowAccessible() override {
    for (const auto& entry : ids_) QAccessible::deleteAccessibleInterface(entry.second);
  }

  SkinWindow* Window() const { return static_cast<SkinWindow*>(widget()); }
  std::vector<SkinItem> Items() const { return SkinItems(Window()->GetEditor()); }

  // The interface of an item: a line edit's own, or one of ours, made once per key.
  QAccessibleInterface* Interface(const SkinItem& item) const {
    if (item.field != nullptr) {
      // Named when asked for as well: a field's name follows the popup it belongs to.
      if (item.field->accessibleName() != item.name) item.field->setAccessibleName(item.name);
      return QAccessible::queryAccessibleInterface(item.field);
    }
    auto found = ids_.find(item.key);
    if (found != ids_.end()) {
      if (QAccessibleInterface* existing = QAccessible::accessibleInterface(found->second))
        return existing;
    }
    auto* made = new SkinItemAccessible(const_cast<SkinWindowAccessible&>(*this), item.key);
    ids_[item.key] = QAccessible::registerAccessibleInterface(made);
    return made;
  }

  // The children of the window (parent 0) or of a popup.
  std::vector<SkinItem> ChildrenOf(int32_t parentKey) const {
    std::vector<SkinItem> children;
    for (SkinItem& item : Items())
      if (item.parentKey == parentKey) children.push_back(std::move(item));
    return children;
  }

  int ChildIndex(int32_t parentKey, const QAccessibleInterface* child) const {
    const auto children = ChildrenOf(parentKey);
    for (size_t i = 0; i < children.size(); ++i)
      if (Interface(children[i]) == child) return static_cast<int>(i);
    return -1;
  }

  QAccessibleInterface* ChildAt(int32_t parentKey, int x, int y) const {
    const auto children = ChildrenOf(parentKey);
    // The last painted is on top: a popup over the rows.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      const QRect global(Window()->mapToGlobal(it->rect.topLeft()), it->rect.size());
      if (global.contains(x, y)) return Interface(*it);
    }
    return nullptr;
  }

  // The item the keyboard is on, as assistive technology should hear it: the choice reached in
  // an open menu or chooser, else the focused control. 0 when the window does not have the
  // focus.
  int32_t FocusedKey(const std::vector<SkinItem>& items) const {
    if (!Window()->hasFocus()) return 0;
    const int32_t popupKey = OpenPopupKey(Window()->GetEditor());
    const SkinThing popup = ThingOfKey(popupKey);
    if (popup == SkinThing::AddMenu || popup == SkinThing::DirectionChooser ||
        popup == SkinThing::SpeedChooser) {
      for (const SkinItem& item : items)
        if (item.parentKey == popupKey && item.selected) return item.key;
      return popupKey;
    }
    const int32_t key = Window()->Keyboard().FocusKey();
    const SkinItem* item = FindSkinItem(items, key);
    return item != nullptr && item->field == nullptr ? key : 0;
  }

  int childCount() const override { return static_cast<int>(ChildrenOf(0).size()); }
  QAccessibleInterface* child(int index) const override {
    const auto children = ChildrenOf(0);
    return index >= 0 && index < static_cast<int>(children.size())
               ? Interface(children[static_cast<size_t>(index)])
               : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return ChildIndex(0, child);
  }
  QAccessibleInterface* childAt(int x, int y) const override { return ChildAt(0, x, y); }
  QAccessibleInterface* focusChild() const override {
    const auto items = Items();
    if (const SkinItem* item = FindSkinItem(items, FocusedKey(items))) return Interface(*item);
    for (const SkinItem& item : items)
      if (item.field != nullptr && item.field->hasFocus()) return Interface(item);
    return nullptr;
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return QStringLiteral("Vellumor");
    if (t == QAccessible::Description) {
      if (announcedKey_ == -1) return announcement_;
      return QStringLiteral("The messages of the LED Message Board");
    }
    return QAccessibleWidget::text(t);
  }

  // What was said of the result of the last action, as the description of what had the focus
  // then, until the focus moves.
  QString AnnouncementFor(int32_t key) const {
    return key != 0 && key == announcedKey_ ? announcement_ : QString();
  }
  QString AnnouncementFor(const QWidget* field) const {
    return field != nullptr && field == announcedField_ ? announcement_ : QString();
  }

  // See AnnounceSkinResult.
  void Announce(const QString& text) {
    Refresh(true);
    const auto items = Items();
    announcement_ = text;
    announcedKey_ = FocusedKey(items);
    announcedField_ = nullptr;
    QAccessibleInterface* target = nullptr;
    if (const SkinItem* item = FindSkinItem(items, announcedKey_)) target = Interface(*item);
    for (const SkinItem& item : items) {
      if (target == nullptr && item.field != nullptr && item.field->hasFocus()) {
        announcedField_ = item.field;
        target = Interface(item);
      }
    }
    if (target == nullptr) {
      target = this;  // the window's description, when nothing in it has the focus
      announcedKey_ = -1;
    }
    QAccessibleEvent changed(target, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
  }

  // See NotifySkinAccessibility.
  void Refresh(bool notify) {
    const auto items = Items();
    for (const SkinItem& item : items) {
      if (item.field != nullptr && item.field->accessibleName() != item.name)
        item.field->setAccessibleName(item.name);
    }
    std::map<int32_t, Reported> now;
    for (const SkinItem& item : items) {
      if (item.field == nullptr)
        now[item.key] = Reported{item.name, item.value, item.checked, item.selected, item.expanded};
    }
    const int32_t focused = FocusedKey(items);
    if (notify) {
      bool childrenChanged = false;
      for (const SkinItem& item : items) {
        if (item.field != nullptr) continue;
        QAccessibleInterface* iface = Interface(item);
        const auto before = reported_.find(item.key);
        if (before == reported_.end()) {
          childrenChanged = true;
          QAccessibleEvent shown(iface, item.role == QAccessible::PopupMenu
                                            ? QAccessible::PopupMenuStart
                                            : QAccessible::ObjectShow);
          QAccessible::updateAccessibility(&shown);
          continue;
        }
        const Reported& was = before->second;
        if (was.name != item.name) {
          QAccessibleEvent named(iface, QAccessible::NameChanged);
          QAccessible::updateAccessibility(&named);
        }
        if (was.value != item.value) {
          if (ThingOfKey(item.key) == SkinThing::Brightness) {
            QAccessibleValueChangeEvent changed(iface, iface->valueInterface()->currentValue());
            QAccessible::updateAccessibility(&changed);
          } else if (item.role == QAccessible::ComboBox) {
            QAccessibleValueChangeEvent changed(iface, item.value);
            QAccessible::updateAccessibility(&changed);
          } else {
            QAccessibleTextUpdateEvent changed(iface, 0, was.value, item.value);
            QAccessible::updateAccessibility(&changed);
          }
        }
        QAccessible::State states;
        states.checked = was.checked != item.checked;
        states.selected = was.selected != item.selected;
        states.expanded = was.expanded != item.expanded;
        if (states.checked || states.selected || states.expanded) {
          QAccessibleStateChangeEvent changed(iface, states);
          QAccessible::updateAccessibility(&changed);
        }
      }
      for (const auto& [key, was] : reported_) {
        if (now.count(key) != 0) continue;
        childrenChanged = true;
        auto id = ids_.find(key);
        QAccessibleInterface* iface =
            id != ids_.end() ? QAccessible::accessibleInterface(id->second) : nullptr;
        if (iface == nullptr) continue;
        QAccessibleEvent hidden(iface, ThingOfKey(key) == SkinThing::AddMenu
                                           ? QAccessible::PopupMenuEnd
                                           : QAccessible::ObjectHide);
        QAccessible::updateAccessibility(&hidden);
      }
      if (childrenChanged) {
        QAccessibleEvent reordered(Window(), QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&reordered);
      }
      if (focused != focused_ && focused != 0) {
        if (const SkinItem* item = FindSkinItem(items, focused)) {
          QAccessibleEvent focus(Interface(*item), QAccessible::Focus);
          QAccessible::updateAccessibility(&focus);
        }
      }
    }
    // What has the focus, a field included: an announcement lasts until it moves.
    const QWidget* field = nullptr;
    for (const SkinItem& item : items)
      if (item.field != nullptr && item.field->hasFocus()) field = item.field;
    if (focused != focused_ || field != focusedField_) {
      announcement_.clear();
      announcedKey_ = 0;
      announcedField_ = nullptr;
    }
    reported_ = std::move(now);
    focused_ = focused;
    focusedField_ = field;
  }

 private:
  struct Reported {
    QString name, value;
    bool checked = false, selected = false, expanded = false;
  };

  mutable std::map<int32_t, QAccessible::Id> ids_;
  std::map<int32_t, Reported> reported_;
  int32_t focused_ = 0;
  const QWidget* focusedField_ = nullptr;
  QString announcement_;
  int32_t announcedKey_ = 0;  // -1: the window itself
  const QWidget* announcedField_ = nullptr;
};

// A message's or the picture list's line edit: Qt's own text interface for it, but with the
// boundaries above, the selection whole, and its place among the window's items (a picture
// list's field is the list's child, not the window's).
class SkinFieldAccessible final : public QAccessibleWidget,
                                  public QAccessibleTextInterface,
                                  public QAccessibleEditableTextInterface {
 public:
  explicit SkinFieldAccessible(QLineEdit* edit)
      : QAccessibleWidget(edit, QAccessible::EditableText) {}

  QLineEdit* Edit() const { return static_cast<QLineEdit*>(widget()); }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface)
      return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QAccessibleInterface* parent() const override;
  QString text(QAccessible::Text t) const override;
  void setText(QAccessible::Text t, const QString& text) override {
    if (t == QAccessible::Value && !Edit()->isReadOnly()) Edit()->setText(text);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = !Edit()->isReadOnly();
    state.readOnly = Edit()->isReadOnly();
    state.selectableText = true;
    state.focusable = true;
    return state;
  }

  // Text.
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    if (index != 0 || !Edit()->hasSelectedText()) return;
    *start = Edit()->selectionStart();
    *end = *start + static_cast<int>(Edit()->selectedText().size());
  }
  int selectionCount() const override { return Edit()->hasSelectedText() ? 1 : 0; }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int index) override {
    if (index == 0) Edit()->deselect();
  }
  void setSelection(int index, int start, int end) override {
    if (index != 0) return;
    const int length = characterCount();
    start = std::clamp(start, 0, length);
    end = std::clamp(end, 0, length);
    Edit()->setSelection(start, end - start);
  }
  int cursorPosition() const override { return Edit()->cursorPosition(); }
  void setCursorPosition(int position) override { Edit()->setCursorPosition(position); }
  QString text(int start, int end) const override {
    const QString all = Shown();
    start = std::clamp(start, 0, static_cast<int>(all.size()));
    end = end < 0 ? static_cast<int>(all.size())
                  : std::clamp(end, start, static_cast<int>(all.size()));
    return all.mid(start, end - start);
  }
  int characterCount() const override { return static_cast<int>(Shown().size()); }
  QRect characterRect(int offset) const override {
    // Where the caret would be drawn before the character: the line edit's own measure.
    QLineEdit* edit = Edit();
    const QString all = Shown();
    offset = std::clamp(offset, 0, static_cast<int>(all.size()));
    const QFontMetrics metrics = edit->fontMetrics();
    const QRect contents = edit->contentsRect();
    const int first = edit->cursorPositionAt(contents.topLeft());
    const int x = contents.x() + metrics.horizontalAdvance(all.mid(first, offset - first)) -
                  (offset < first ? metrics.horizontalAdvance(all.mid(offset, first - offset)) : 0);
    const int width = offset < all.size() ? metrics.horizontalAdvance(all.at(offset)) : 1;
    const QRect local(x, contents.y(), width, contents.height());
    return QRect(edit->mapToGlobal(local.topLeft()), local.size());
  }
  int offsetAtPoint(const QPoint& point) const override {
    return Edit()->cursorPositionAt(Edit()->mapFromGlobal(point));
  }
  void scrollToSubstring(int, int end) override { Edit()->setCursorPosition(end); }
  QString attributes(int, int* start, int* end) const override {
    *start = 0;
    *end = characterCount();
    return QString();
  }
  QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                       int* end) const override {
    return TextAt(Shown(), offset, boundary, start, end);
  }
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                           int* end) const override {
    return TextBefore(Shown(), offset, boundary, start, end);
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                          int* end) const override {
    return TextAfter(Shown(), offset, boundary, start, end);
  }

  // Editable text: as typing would change it, through the line edit.
  void deleteText(int start, int end) override { replaceText(start, end, QString()); }
  void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
  void replaceText(int start, int end, const QString& text) override {
    if (Edit()->isReadOnly()) return;
    QString all = Edit()->text();
    start = std::clamp(start, 0, static_cast<int>(all.size()));
    end = std::clamp(end, start, static_cast<int>(all.size()));
    all.replace(start, end - start, text);
    Edit()->setText(all);
    Edit()->setCursorPosition(start + static_cast<int>(text.size()));
  }

 private:
  QString Shown() const {
    return Edit()->echoMode() == QLineEdit::Normal ? Edit()->text() : QString();
  }
  SkinWindowAccessible* Owner() const;
};

bool SkinItemAccessible::Current(SkinItem& item) const {
  const auto items = owner_.Items();
  const SkinItem* found = FindSkinItem(items, key_);
  if (found == nullptr) {
    item = last_;
    return false;
  }
  item = *found;
  last_ = *found;
  return true;
}

QString SkinItemAccessible::Value() const {
  SkinItem item;
  return Current(item) ? item.value : QString();
}

QVariant SkinItemAccessible::currentValue() const {
  return owner_.Window()->GetEditor().Store().GetBrightnessLevel() + 1;
}

bool SkinItemAccessible::isValid() const { return owner_.isValid(); }

QWindow* SkinItemAccessible::window() const { return owner_.window(); }

QAccessibleInterface* SkinItemAccessible::parent() const {
  SkinItem item;
  if (!Current(item) || item.parentKey == 0) return &owner_;
  const auto items = owner_.Items();
  const SkinItem* popup = FindSkinItem(items, item.parentKey);
  return popup != nullptr ? owner_.Interface(*popup) : &owner_;
}

QAccessibleInterface* SkinItemAccessible::child(int index) const {
  const auto children = owner_.ChildrenOf(key_);
  return index >= 0 && index < static_cast<int>(children.size())
             ? owner_.Interface(children[static_cast<size_t>(index)])
             : nullptr;
}

int SkinItemAccessible::childCount() const {
  return static_cast<int>(owner_.ChildrenOf(key_).size());
}

int SkinItemAccessible::indexOfChild(const QAccessibleInterface* child) const {
  return owner_.ChildIndex(key_, child);
}

QAccessibleInterface* SkinItemAccessible::childAt(int x, int y) const {
  return owner_.ChildAt(key_, x, y);
}

QString SkinItemAccessible::text(QAccessible::Text t) const {
  SkinItem item;
  Current(item);
  switch (t) {
    case QAccessible::Name:
      return item.name;
    case QAccessible::Value:
      return item.value;
    case QAccessible::Description: {
      QString said = owner_.AnnouncementFor(key_);
      return said.isEmpty() ? item.description : said;
    }
    default:
      return QString();
  }
}

QRect SkinItemAccessible::rect() const {
  SkinItem item;
  if (!Current(item)) return QRect();
  return QRect(owner_.Window()->mapToGlobal(item.rect.topLeft()), item.rect.size());
}

QAccessible::Role SkinItemAccessible::role() const {
  SkinItem item;
  Current(item);
  return item.role;
}

QAccessible::State SkinItemAccessible::state() const {
  QAccessible::State state;
  SkinItem item;
  if (!Current(item)) {
    state.invisible = true;
    return state;
  }
  const auto items = owner_.Items();
  state.focusable =
      item.focusable || item.role == QAccessible::ListItem || item.role == QAccessible::MenuItem;
  state.focused = owner_.FocusedKey(items) == key_;
  state.checkable = item.checkable;
  state.checked = item.checked;
  if (item.role == QAccessible::ListItem || item.role == QAccessible::MenuItem) {
    state.selectable = true;
    state.selected = item.selected;
  }
  if (item.hasPopup) {
    state.hasPopup = true;
    state.expandable = true;
    state.expanded = item.expanded;
    state.collapsed = !item.expanded;
  }
  if (item.role == QAccessible::StaticText) state.readOnly = true;
  if (ThingOfKey(key_) == SkinThing::RowCaption) {
    state.selectable = true;
    state.selected = item.selected;
  }
  return state;
}

void* SkinItemAccessible::interface_cast(QAccessible::InterfaceType type) {
  if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
  if (type == QAccessible::ValueInterface && ThingOfKey(key_) == SkinThing::Brightness)
    return static_cast<QAccessibleValueInterface*>(this);
  if (type == QAccessible::TextInterface) {
    SkinItem item;
    if (Current(item) && !item.value.isEmpty()) return static_cast<QAccessibleTextInterface*>(this);
  }
  return nullptr;
}

QStringList SkinItemAccessible::actionNames() const {
  SkinItem item;
  if (!Current(item)) return {};
  QStringList names;
  switch (item.role) {
    case QAccessible::CheckBox:
      names << toggleAction();
      break;
    case QAccessible::ComboBox:
      names << showMenuAction();
      break;
    case QAccessible::Button:
    case QAccessible::MenuItem:
    case QAccessible::ListItem:
      names << pressAction();
      break;
    default:
      break;
  }
  if (item.focusable) names << setFocusAction();
  return names;
}

void SkinItemAccessible::doAction(const QString& action) {
  SkinWindow* window = owner_.Window();
  const int32_t key = key_;
  // Later, from the event loop: an action may open a dialog, which must not wait inside the
  // request of assistive technology.
  QPointer<SkinWindow> guard(window);
  if (action == setFocusAction()) {
    QMetaObject::invokeMethod(
        window,
        [guard, key] {
          if (guard) guard->Keyboard().FocusItem(key);
        },
        Qt::QueuedConnection);
  } else if (actionNames().contains(action)) {
    QMetaObject::invokeMethod(
        window,
        [guard, key] {
          if (guard) guard->Keyboard().Activate(key);
        },
        Qt::QueuedConnection);
  }
}

QStringList SkinItemAccessible::keyBindingsForAction(const QString& action) const {
  if (action == setFocusAction()) return {QStringLiteral("Tab")};
  if (action == pressAction() || action == toggleAction() || action == showMenuAction())
    return {QStringLiteral("Space")};
  return {};
}

SkinWindowAccessible* SkinFieldAccessible::Owner() const {
  QWidget* window = widget()->window();
  if (dynamic_cast<SkinWindow*>(window) == nullptr) return nullptr;
  return dynamic_cast<SkinWindowAccessible*>(QAccessible::queryAccessibleInterface(window));
}

QAccessibleInterface* SkinFieldAccessible::parent() const {
  SkinWindowAccessible* owner = Owner();
  if (owner == nullptr) return QAccessibleWidget::parent();
  const auto items = owner->Items();
  for (const SkinItem& item : items) {
    if (item.field != widget() || item.parentKey == 0) continue;
    if (const SkinItem* popup = FindSkinItem(items, item.parentKey))
      return owner->Interface(*popup);
  }
  return owner;
}

QString SkinFieldAccessible::text(QAccessible::Text t) const {
  if (t == QAccessible::Value) return Shown();
  if (t == QAccessible::Description) {
    if (SkinWindowAccessible* owner = Owner()) {
      QString said = owner->AnnouncementFor(widget());
      if (!said.isEmpty()) return said;
    }
  }
  return QAccessibleWidget::text(t);
}

QAccessibleInterface* SkinInterfaces(const QString&, QObject* object) {
  if (object == nullptr || !object->isWidgetType()) return nullptr;
  if (auto* window = dynamic_cast<SkinWindow*>(object)) return new SkinWindowAccessible(window);
  if (auto* field = dynamic_cast<SkinEditWindow*>(object)) return new SkinFieldAccessible(field);
  return nullptr;
}

}  // namespace

void InstallSkinAccessibility() {
  // Qt asks the factory installed last first, and its own widgets' factory (installed with the
  // application) answers for a plain QWidget: ours goes after it, once.
  static const bool installed = [] {
    QAccessible::installFactory(SkinInterfaces);
    return true;
  }();
  (void)installed;
}

void AnnounceSkinResult(QWidget& window, const QString& text) {
  if (!QAccessible::isActive() || text.isEmpty()) return;
  if (dynamic_cast<SkinWindow*>(&window) == nullptr) return;
  if (auto* iface =
          dynamic_cast<SkinWindowAccessible*>(QAccessible::queryAccessibleInterface(&window))) {
    iface->Announce(text);
  }
}

void NotifySkinAccessibility(QWidget& window) {
  if (!QAccessible::isActive()) return;
  if (dynamic_cast<SkinWindow*>(&window) == nullptr) return;
  if (auto* iface =
          dynamic_cast<SkinWindowAccessible*>(QAccessible::queryAccessibleInterface(&window))) {
    iface->Refresh(true);
  }
}

}  // namespace vellumor
