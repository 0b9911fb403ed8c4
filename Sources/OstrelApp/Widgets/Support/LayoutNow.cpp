#include "OstrelApp/Widgets/Support/LayoutNow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QScrollArea>
#include <QWidget>

namespace ostrel::LayoutNow {
namespace {

// Whether the layout, or one inside it, holds the widget.
bool holds(const QLayout& layout, const QWidget* widget) {
  for (int at = 0; at < layout.count(); ++at) {
    QLayoutItem* item = layout.itemAt(at);
    if (item->widget() == widget) return true;
    if (item->layout() && holds(*item->layout(), widget)) return true;
  }
  return false;
}

}  // namespace

void settle(QWidget& root) {
  // Every part below the root, each before what it holds.
  const QList<QWidget*> parts = root.findChildren<QWidget*>();
  for (QWidget* part : parts) {
    if (part->isWindow() || part->isVisible() || !part->parentWidget()->isVisible()) continue;
    if (part->isHidden() && part->testAttribute(Qt::WA_WState_ExplicitShowHide)) continue;  // hidden on purpose
    // Qt shows a part that a layout took; one only given a parent waits for its own show().
    const QLayout* layout = part->parentWidget()->layout();
    if (layout == nullptr || !holds(*layout, part)) continue;
    part->show();
  }
  // A layout that takes new contents tells its widget's parent once it has laid them out (its
  // widget's sizes may have changed): going from the innermost out, each layout finds the new
  // sizes of what it holds.
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    if (auto* area = qobject_cast<QScrollArea*>(*part)) {
      // Sizes its content to the content's new height, and asks its own layout again.
      QEvent request(QEvent::LayoutRequest);
      QCoreApplication::sendEvent(area, &request);
      area->updateGeometry();
    }
    if (QLayout* layout = (*part)->layout()) layout->activate();
  }
  if (QLayout* layout = root.layout()) layout->activate();
}

}  // namespace ostrel::LayoutNow
