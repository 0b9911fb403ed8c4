/*
 * Lays out up to three parts on one line, or drops the last onto a second line when the width
 * cannot hold it beside the least widths of the others. Measuring and placing both run through
 * arrange(), so the height answered for a width is the one used when the parts are placed at it. A
 * null or hidden part asks no width or height.
 */
#include "OstrelApp/Widgets/Components/GiveWayLayout.h"

#include <QWidget>
#include <QWidgetItem>

#include <algorithm>
#include <utility>

namespace ostrel {

namespace {

// Null counts as hidden, so the helpers below answer 0 for an absent part.
bool shown(const QLayoutItem* item) {
  return item != nullptr && !item->isEmpty();
}
int leastWidth(const QLayoutItem* item) {
  return shown(item) ? item->minimumSize().width() : 0;
}
int wantedWidth(const QLayoutItem* item) {
  return shown(item) ? item->sizeHint().width() : 0;
}
int heightAt(const QLayoutItem* item, int width) {
  if (!shown(item)) return 0;
  return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}

}  // namespace

GiveWayLayout::GiveWayLayout(QObject* first, QObject* second, QObject* last, Options options)
    : options_(options) {
  setContentsMargins(0, 0, 0, 0);
  parts_ = {wrap(first), wrap(second), wrap(last)};
}

GiveWayLayout::~GiveWayLayout() {
  for (QLayoutItem* part : parts_) delete part;
}

// A layout is itself an item; a widget needs one made here, which the destructor deletes unless
// takeAt() gave it away.
QLayoutItem* GiveWayLayout::wrap(QObject* part) {
  if (part == nullptr) return nullptr;
  if (auto* layout = qobject_cast<QLayout*>(part)) {
    addChildLayout(layout);
    return layout;
  }
  auto* widget = qobject_cast<QWidget*>(part);
  addChildWidget(widget);
  return new QWidgetItem(widget);
}

void GiveWayLayout::addItem(QLayoutItem*) {
  // The three parts are given when it is made.
  Q_ASSERT_X(false, "GiveWayLayout::addItem", "the parts are given to the constructor");
}

int GiveWayLayout::count() const {
  return static_cast<int>(
      std::count_if(parts_.begin(), parts_.end(), [](QLayoutItem* part) { return part != nullptr; }));
}

// Indexes skip null slots: without a second part, index 1 is the last part.
QLayoutItem* GiveWayLayout::itemAt(int index) const {
  for (QLayoutItem* part : parts_)
    if (part != nullptr && index-- == 0) return part;
  return nullptr;
}

// The caller then owns the item; its slot stays null, so later parts move down one index.
QLayoutItem* GiveWayLayout::takeAt(int index) {
  for (QLayoutItem*& part : parts_)
    if (part != nullptr && index-- == 0) return std::exchange(part, nullptr);
  return nullptr;
}

// With least widths 80 and 20, a last part of 50 and spacing 6, the line needs 80 + 26 + 6 + 50 =
// 162: at 162 the last stays on it, at 161 it goes below.
bool GiveWayLayout::lastBelow(int width) const {
  if (!shown(parts_[2])) return false;
  const int second = shown(parts_[1]) ? options_.spacing + leastWidth(parts_[1]) : 0;
  return leastWidth(parts_[0]) + second + options_.spacing + wantedWidth(parts_[2]) > width;
}

int GiveWayLayout::heightForWidth(int width) const {
  return arrange(QRect(0, 0, width, 0), false);
}

QSize GiveWayLayout::sizeHint() const {
  int width = 0;
  for (QLayoutItem* part : parts_)
    if (shown(part)) width += (width > 0 ? options_.spacing : 0) + wantedWidth(part);
  return {width, arrange(QRect(0, 0, width, 0), false)};
}

// The last part can go below, so the least width is the wider of the two lines, not their sum. The
// height is the one at the preferred width.
QSize GiveWayLayout::minimumSize() const {
  const int second = shown(parts_[1]) ? options_.spacing + leastWidth(parts_[1]) : 0;
  const int width = std::max(leastWidth(parts_[0]) + second, wantedWidth(parts_[2]));
  return {width, arrange(QRect(0, 0, sizeHint().width(), 0), false)};
}

void GiveWayLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int GiveWayLayout::arrange(const QRect& rect, bool place) const {
  const auto [first, second, last] = parts_;
  const int width = rect.width(), spacing = options_.spacing;
  const bool below = lastBelow(width);
  const int lastWidth = std::min(wantedWidth(last), width);
  // What the first two have of the line: the first takes its whole width (or all the room, when it
  // fills) while the second keeps at least its least width; the second takes what is left.
  const int room = width - (shown(last) && !below ? spacing + lastWidth : 0);
  const int secondLeast = shown(second) ? spacing + leastWidth(second) : 0;
  // At width 200, with the first wanting 200 (least 80), the second 60 (least 20) and the last 50,
  // room is 144: the first gets 144 - 26 = 118, the second the 20 left, and the last ends at 200.
  const int firstWidth =
      std::max(0, std::min(options_.fill ? room : std::max(wantedWidth(first), leastWidth(first)),
                           std::max(room - secondLeast, std::min(leastWidth(first), room))));
  const int secondWidth =
      shown(second) ? std::max(0, std::min(wantedWidth(second), room - firstWidth - spacing)) : 0;
  const int firstHeight = heightAt(first, firstWidth), secondHeight = heightAt(second, secondWidth);
  const int lastHeight = heightAt(last, lastWidth);
  const int line = std::max({firstHeight, secondHeight, below ? 0 : lastHeight});
  if (place) {
    const auto put = [](QLayoutItem* item, int x, int y, int w, int h, int lineHeight) {
      if (shown(item)) item->setGeometry(QRect(x, y + (lineHeight - h) / 2, w, h));
    };
    int x = rect.x();
    put(first, x, rect.y(), firstWidth, firstHeight, line);
    x += firstWidth + spacing;
    if (shown(second)) {
      put(second, x, rect.y(), secondWidth, secondHeight, line);
      x += secondWidth + spacing;
    }
    if (below) {
      const int lastX = (options_.below & Qt::AlignRight) ? rect.x() + width - lastWidth : rect.x();
      // Its own height is passed as the line's, so centring does not shift it.
      put(last, lastX, rect.y() + line + options_.lineSpacing, lastWidth, lastHeight, lastHeight);
    } else {
      put(last, options_.fill ? rect.x() + width - lastWidth : x, rect.y(), lastWidth, lastHeight, line);
    }
  }
  return below ? line + options_.lineSpacing + lastHeight : line;
}

}  // namespace ostrel
