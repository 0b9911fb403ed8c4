/*
 * Adds the visible popup windows to the children of the application's accessible object. The
 * factory answers for the QApplication object alone, and the interface it returns numbers Qt's own
 * windows first and the popups after them; childCount, child and indexOfChild must keep to that
 * one numbering. The popups are gathered anew at each call, so no list has to be updated when one
 * opens or closes.
 */
#include "OstrelApp/Widgets/Support/AccessiblePopups.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QApplication>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <vector>

namespace ostrel::AccessiblePopups {
namespace {

// The popup windows shown now, in the order Qt lists its windows.
std::vector<QWidget*> openPopups() {
  std::vector<QWidget*> open;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible() && window->windowType() == Qt::Popup) open.push_back(window);
  return open;
}

// The application's windows as Qt lists them, then the open popups.
class WithPopups : public QAccessibleApplication {
 public:
  int childCount() const override {
    return QAccessibleApplication::childCount() + static_cast<int>(openPopups().size());
  }
  QAccessibleInterface* child(int index) const override {
    const int windows = QAccessibleApplication::childCount();
    if (index < windows) return QAccessibleApplication::child(index);
    const auto open = openPopups();
    const auto at = static_cast<std::size_t>(index - windows);
    // With 2 windows and 1 popup, index 2 gives the popup and index 3 gives null. The check also
    // covers a popup that closed after the caller asked for the count.
    return at < open.size() ? QAccessible::queryAccessibleInterface(open[at]) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const int found = QAccessibleApplication::indexOfChild(child);
    if (found >= 0 || child == nullptr) return found;
    const auto open = openPopups();
    for (std::size_t at = 0; at < open.size(); ++at)
      if (open[at] == child->object()) return QAccessibleApplication::childCount() + static_cast<int>(at);
    return -1;
  }
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
  if (object == qApp && className == QLatin1String("QApplication")) return new WithPopups;
  return nullptr;
}

}  // namespace

void install() {
  // The static's initializer runs once, so further calls do not register the factory again.
  static const bool installed = [] {
    QAccessible::installFactory(factory);
    return true;
  }();
  (void)installed;
}

}  // namespace ostrel::AccessiblePopups
