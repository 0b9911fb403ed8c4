#pragma once

#include <QAccessible>
#include <QString>

class QWidget;

namespace ostrel {

// What assistive technology reads of a painted widget besides its name: its value ("Selected" for
// the highlighted sidebar row, the threshold of a stepper) and its role. Qt's own widgets say
// theirs; these are the widgets the views paint themselves.
namespace AccessibleValue {

// Set it before anything names the widget (setText, setAccessibleName): naming it already has the
// accessibility layer describe it, and that description is kept.
void set(QWidget& widget, const QString& value, QAccessible::Role role);
QString of(const QWidget& widget);

}  // namespace AccessibleValue
}  // namespace ostrel
