#include "OstrelApp/Widgets/MainWindow/PagePlace.h"

#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace ostrel {

namespace {

// The one part of `page` of a type with that name; nothing when there is none or several.
template <typename Part>
Part* only(const QWidget& page, const QString& name) {
  const auto found = page.findChildren<Part*>(name);
  return found.size() == 1 ? found.front() : nullptr;
}

template <typename Part>
std::vector<Part*> named(const QWidget& page) {
  std::vector<Part*> parts;
  for (Part* part : page.findChildren<Part*>())
    if (!part->objectName().isEmpty() && only<Part>(page, part->objectName()) == part) parts.push_back(part);
  return parts;
}

// Scrolls a scroll area to a value once its range reaches it; the user scrolling first gives it up.
void scrollWhenLong(QScrollArea& area, int value) {
  QScrollBar* bar = area.verticalScrollBar();
  if (value <= bar->maximum()) {
    bar->setValue(value);
    return;
  }
  bar->setValue(bar->maximum());
  // The page fills in a few steps as it is laid out and its content comes; a list that never
  // grows as long stops being followed after those.
  auto* watch = new QObject(bar);
  QObject::connect(bar, &QScrollBar::rangeChanged, watch, [bar, watch, value, steps = 0]() mutable {
    bar->setValue(std::min(value, bar->maximum()));
    if (value <= bar->maximum() || ++steps == 20) watch->deleteLater();
  });
  QObject::connect(bar, &QScrollBar::actionTriggered, watch, [watch] { watch->deleteLater(); });
}

}  // namespace

PagePlace PagePlace::of(const QWidget& page) {
  PagePlace place;
  for (QLineEdit* field : named<QLineEdit>(page))
    if (!field->isReadOnly() && !field->text().isEmpty()) place.typed.emplace_back(field->objectName(), field->text());
  for (CardStack* stack : named<CardStack>(page))
    if (const auto top = stack->userPlace()) place.cards.emplace_back(stack->objectName(), *top);
  for (QScrollArea* area : named<QScrollArea>(page)) {
    const bool holdsStack = area->widget() != nullptr && !area->widget()->findChildren<CardStack*>().isEmpty();
    const int value = area->verticalScrollBar()->value();
    if (!holdsStack && value > 0) place.scrolled.emplace_back(area->objectName(), value);
  }
  if (const auto* whole = qobject_cast<const QScrollArea*>(&page)) place.pageScrolled = whole->verticalScrollBar()->value();
  return place;
}

void PagePlace::restore(QWidget& page) const {
  for (const auto& [name, text] : typed)
    if (QLineEdit* field = only<QLineEdit>(page, name); field != nullptr && !field->isReadOnly())
      field->setText(text);
  for (const auto& [name, top] : cards)
    if (CardStack* stack = only<CardStack>(page, name)) stack->keepPlace(top);
  for (const auto& [name, value] : scrolled)
    if (QScrollArea* area = only<QScrollArea>(page, name)) scrollWhenLong(*area, value);
  if (auto* whole = qobject_cast<QScrollArea*>(&page); whole != nullptr && pageScrolled > 0)
    scrollWhenLong(*whole, pageScrolled);
}

}  // namespace ostrel
