#include "app/ShellAccessible.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include "app/AboutDialog.h"
#include "model/BoardModel.h"

namespace vellumor {
namespace {

struct Shell {
  QPointer<QSystemTrayIcon> tray;
  QPointer<QMenu> menu;
};

Shell& Installed() {
  static Shell shell;
  return shell;
}

constexpr const char* kTrayWidgetClass = "QSystemTrayIconSys";

QWidget* TrayWidget() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->inherits(kTrayWidgetClass)) return widget;
  }
  return nullptr;
}

class TrayIconAccessible final : public QAccessibleWidget {
 public:
  explicit TrayIconAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) {}

  QString text(QAccessible::Text t) const override {
    const QSystemTrayIcon* tray = Installed().tray;
    if (t == QAccessible::Name) return QStringLiteral("Vellumor");
    if (t == QAccessible::Description && tray != nullptr) return tray->toolTip();
    return QAccessibleWidget::text(t);
  }

  QStringList actionNames() const override {
    return {QAccessibleActionInterface::pressAction(),
            QAccessibleActionInterface::showMenuAction()};
  }

  void doAction(const QString& action) override {
    QSystemTrayIcon* tray = Installed().tray;
    if (tray == nullptr) return;
    if (action == QAccessibleActionInterface::pressAction()) {
      // What a double click on the icon does: the main window comes back.
      emit tray->activated(QSystemTrayIcon::DoubleClick);
    } else if (action == QAccessibleActionInterface::showMenuAction() && Installed().menu) {
      Installed().menu->popup(widget()->mapToGlobal(widget()->rect().bottomLeft()));
    }
  }
};

class AboutCardAccessible final : public QAccessibleWidget {
 public:
  explicit AboutCardAccessible(AboutDialog* card) : QAccessibleWidget(card, QAccessible::Dialog) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Description) {
      const auto* card = static_cast<const AboutDialog*>(widget());
      QStringList lines;
      for (const QString& line : {card->VersionText(), card->NoticeText()}) {
        if (!line.isEmpty()) lines << line;
      }
      return lines.join(QLatin1Char('\n'));
    }
    return QAccessibleWidget::text(t);
  }
};

// Qt lists only the top-level windows that are not popups, and leaves out the icon embedded in
// the notification area: a reader walking the tree would find neither the icon nor an open menu.
// They follow the windows here while they are shown.
class ShellApplicationAccessible final : public QAccessibleApplication {
 public:
  int childCount() const override { return static_cast<int>(Children().size()); }

  QAccessibleInterface* child(int index) const override {
    const auto children = Children();
    return index >= 0 && index < children.size() ? children[index] : nullptr;
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    return static_cast<int>(Children().indexOf(const_cast<QAccessibleInterface*>(child)));
  }

 private:
  QList<QAccessibleInterface*> Children() const {
    QList<QAccessibleInterface*> children;
    for (int i = 0; i < QAccessibleApplication::childCount(); ++i) {
      if (QAccessibleInterface* window = QAccessibleApplication::child(i)) children << window;
    }
    const auto addShown = [&children](QWidget* widget) {
      if (widget == nullptr || !widget->isVisible()) return;
      QAccessibleInterface* window = QAccessible::queryAccessibleInterface(widget);
      if (window != nullptr && !children.contains(window)) children << window;
    };
    addShown(TrayWidget());
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (qobject_cast<QMenu*>(widget) != nullptr) addShown(widget);
    }
    return children;
  }
};

QAccessibleInterface* ShellInterfaces(const QString& key, QObject* object) {
  if (object != nullptr && object == qApp && key == QLatin1String("QApplication")) {
    return new ShellApplicationAccessible;
  }
  if (object == nullptr || !object->isWidgetType()) return nullptr;
  auto* widget = static_cast<QWidget*>(object);
  if (key == QLatin1String(kTrayWidgetClass)) {
    return new TrayIconAccessible(widget);
  }
  if (auto* card = qobject_cast<AboutDialog*>(object)) return new AboutCardAccessible(card);
  return nullptr;
}

// Before main: the accessibility bridge asks for the application's interface as soon as the
// application object exists, and Qt keeps the first one it is given.
const bool factoryInstalled = [] {
  QAccessible::installFactory(ShellInterfaces);
  return true;
}();

}  // namespace

void InstallShellAccessibility(QSystemTrayIcon& tray, QMenu& menu, QWidget& preview) {
  (void)factoryInstalled;
  Installed().tray = &tray;
  Installed().menu = &menu;
  menu.setAccessibleName(QStringLiteral("Vellumor"));
  preview.setAccessibleDescription(
      QStringLiteral("What the board would show now: %1 by %2 red LEDs")
          .arg(kStandardBoard.columns)
          .arg(kStandardBoard.rows));
}

void UninstallShellAccessibility() { Installed() = Shell{}; }

void NotifyTrayTipChanged() {
  QWidget* widget = TrayWidget();
  if (widget == nullptr || !QAccessible::isActive()) return;
  QAccessibleEvent event(widget, QAccessible::DescriptionChanged);
  QAccessible::updateAccessibility(&event);
}

}  // namespace vellumor
