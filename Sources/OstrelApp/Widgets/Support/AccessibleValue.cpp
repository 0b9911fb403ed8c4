/*
 * Keeps a widget's accessible value and role in dynamic properties on the widget and answers
 * assistive technology from them. The first call of set installs the factory, which builds a
 * Valued only for widgets that carry the value property. Valued reads the value at each query, so
 * a later set needs no new interface.
 */
#include "OstrelApp/Widgets/Support/AccessibleValue.h"

#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace ostrel::AccessibleValue {
namespace {

constexpr const char* valueProperty = "ostrelAccessibleValue";
constexpr const char* roleProperty = "ostrelAccessibleRole";

class Valued : public QAccessibleWidget {
 public:
  Valued(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return widget()->property(valueProperty).toString();
    if (kind == QAccessible::Name && !widget()->accessibleName().isEmpty()) return widget()->accessibleName();
    return QAccessibleWidget::text(kind);
  }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
  if (object == nullptr || !object->isWidgetType() || !object->property(valueProperty).isValid())
    return nullptr;
  // The role, unlike the value, is read once, as the interface is built.
  return new Valued(static_cast<QWidget*>(object),
                    static_cast<QAccessible::Role>(object->property(roleProperty).toInt()));
}

}  // namespace

void set(QWidget& widget, const QString& value, QAccessible::Role role) {
  static const bool installed = [] {
    QAccessible::installFactory(factory);
    return true;
  }();
  (void)installed;
  // Compared before the property is overwritten. An unset property reads as an empty string, so a
  // first empty value announces nothing.
  bool changed = widget.property(valueProperty).toString() != value;
  widget.setProperty(roleProperty, static_cast<int>(role));
  widget.setProperty(valueProperty, value);
  if (changed && QAccessible::isActive()) {
    QAccessibleEvent event(&widget, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
  }
}

QString of(const QWidget& widget) {
  return widget.property(valueProperty).toString();
}

}  // namespace ostrel::AccessibleValue
