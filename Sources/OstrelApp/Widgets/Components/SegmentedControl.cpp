/*
 * Draws a capsule track and lays a row of checkable buttons over it, one for each option. A click
 * on a button goes through setCurrent, which sets the checked state of the whole row, and then
 * emits `chosen`; a caller that uses setCurrent directly gets the same change without the signal.
 * The buttons paint their own title, lit capsule and focus ring, so the control itself paints just
 * the track behind them.
 */
#include "OstrelApp/Widgets/Components/SegmentedControl.h"

#include <QAbstractButton>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace ostrel {

namespace {

// One option: its title, white and semibold when chosen, dimmer otherwise, on the lit segment.
class Segment : public QAbstractButton {
 public:
  explicit Segment(const QString& title, QWidget* parent = nullptr) : QAbstractButton(parent) {
    setText(title);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
  }
  QSize sizeHint() const override {
    QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 20, metrics.height() + 8};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset of 2 leaves a rim of the track showing round the lit capsule: in a segment 24 high
    // the capsule is 20 high, with a radius of 10.
    QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
    if (isChecked()) {
      QPainterPath lit;
      lit.addRoundedRect(area, area.height() / 2, area.height() / 2);
      painter.fillPath(lit, QColor::fromRgbF(1, 1, 1, 0.22f));
    }
    if (keyboardFocus_) {
      painter.setPen(QPen(QColor::fromRgbF(0.25f, 0.55f, 1.0f), 1.5));
      painter.drawRoundedRect(area, area.height() / 2, area.height() / 2);
    }
    QFont f = font();
    f.setPixelSize(12);
    f.setWeight(isChecked() ? QFont::DemiBold : QFont::Normal);
    painter.setFont(f);
    painter.setPen(QColor::fromRgbF(1, 1, 1, isChecked() ? 1.0f : 0.7f));
    painter.drawText(rect(), Qt::AlignCenter, text());
  }
  // The ring shows where the keyboard is, not where a click or a new window put the focus.
  void focusInEvent(QFocusEvent* event) override {
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
  }
  void focusOutEvent(QFocusEvent* event) override {
    keyboardFocus_ = false;
    QAbstractButton::focusOutEvent(event);
  }

 private:
  bool keyboardFocus_ = false;
};

}  // namespace

SegmentedControl::SegmentedControl(const QStringList& options, QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  for (int i = 0; i < options.size(); ++i) {
    auto* segment = new Segment(options[i]);
    // The first option starts chosen, to match current_, which starts at 0.
    segment->setChecked(i == 0);
    // This listens to clicked, not toggled: setChecked emits toggled, so setCurrent would come
    // back in here through it. A click on the segment already chosen first unchecks it, as it is
    // checkable; setCurrent checks it again, and `chosen` is emitted with the same index.
    connect(segment, &QAbstractButton::clicked, this, [this, i] {
      setCurrent(i);
      emit chosen(i);
    });
    // The layout makes the segment a child of the control, which then owns it; options_ just
    // points to it. The equal stretch shares out the spare width evenly.
    row->addWidget(segment, 1);
    options_.push_back(segment);
  }
}

void SegmentedControl::setCurrent(int index) {
  current_ = index;
  for (std::size_t i = 0; i < options_.size(); ++i) options_[i]->setChecked(static_cast<int>(i) == index);
  update();
}

void SegmentedControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Half a pixel in, the outline 1 wide falls inside the widget instead of being cut at its edge.
  QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath track;
  track.addRoundedRect(area, area.height() / 2, area.height() / 2);
  painter.fillPath(track, QColor::fromRgbF(1, 1, 1, 0.08f));
  painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.12f), 1));
  painter.drawPath(track);
}

}  // namespace ostrel
