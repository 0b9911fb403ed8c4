/*
 * Paints a row of options in a single widget and works out from the pointer's place which one was
 * pressed. A press and a call from code both end in choose(), which drops an index that changes
 * nothing, then renews the accessible description, asks for a repaint and calls onChange. The
 * titles stay as given to the constructor.
 */
#include "OstrelApp/Widgets/Components/SegmentedPicker.h"

#include "OstrelApp/Models/Components/Palette.h"
#include "OstrelApp/Widgets/Support/Paint.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace ostrel {

// `chosen` must be a valid index into `titles` unless the list is empty, as it is used below
// without a check.
SegmentedPicker::SegmentedPicker(const std::vector<QString>& titles, int chosen, int width, QWidget* parent)
    : QWidget(parent), titles_(titles), chosen_(chosen) {
  setFixedSize(width, 20);
  setCursor(Qt::PointingHandCursor);
  setAccessibleDescription(titles_.empty() ? QString() : titles_[static_cast<size_t>(chosen_)]);
}

void SegmentedPicker::choose(int index) {
  if (index < 0 || index >= static_cast<int>(titles_.size()) || index == chosen_) return;
  chosen_ = index;
  setAccessibleDescription(titles_[static_cast<size_t>(chosen_)]);
  update();
  // The callback runs last, so it already sees the new index in chosen().
  if (onChange) onChange(index);
}

void SegmentedPicker::mousePressEvent(QMouseEvent* event) {
  if (titles_.empty()) return;
  // With three titles in a width of 180 each segment is 60 wide, so a press at x = 130 gives 2.17,
  // cut down to index 2.
  const double segment = static_cast<double>(width()) / static_cast<double>(titles_.size());
  choose(static_cast<int>(event->position().x() / segment));
}

void SegmentedPicker::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Paint::color(Palette::whiteAt(0.1)));
  painter.drawRoundedRect(track, 6, 6);
  if (titles_.empty()) return;
  const double segment = track.width() / static_cast<double>(titles_.size());
  QFont font = painter.font();
  font.setPixelSize(11);
  for (size_t index = 0; index < titles_.size(); ++index) {
    const QRectF cell(track.left() + segment * static_cast<double>(index), track.top(), segment,
                      track.height());
    const bool on = static_cast<int>(index) == chosen_;
    if (on) {
      painter.setBrush(Paint::color(Palette::whiteAt(0.28)));
      painter.drawRoundedRect(cell.adjusted(1.5, 1.5, -1.5, -1.5), 5, 5);
    }
    font.setWeight(on ? QFont::DemiBold : QFont::Normal);
    painter.setFont(font);
    painter.setPen(Paint::color(on ? Palette::white : Palette::secondary));
    painter.drawText(cell, Qt::AlignCenter, titles_[index]);
    // The title's pen must go again, or a lit cell drawn after it would get an outline.
    painter.setPen(Qt::NoPen);
  }
}

}  // namespace ostrel
