/*
 * Measures and paints a capsule around its title. Sizing and painting both take their font from
 * pillFont, so the label drawn is the one measured. The press feedback set up in the constructor
 * supplies the scale that each paint reads through drawnScale().
 */
#include "OstrelApp/Widgets/Components/PillButton.h"

#include "OstrelApp/Models/Components/ComponentStyle.h"
#include "OstrelApp/Widgets/Support/AnimatedValue.h"
#include "OstrelApp/Widgets/Support/FocusRing.h"
#include "OstrelApp/Widgets/Support/Paint.h"

#include <QPainter>
#include <QPainterPath>

namespace ostrel {

namespace {
QFont pillFont(QFont font) {
  font.setPixelSize(13);
  font.setWeight(QFont::DemiBold);
  return font;
}
}  // namespace

PillButton::PillButton(const QString& title, bool prominent, Rgba color, QWidget* parent)
    : QAbstractButton(parent), prominent_(prominent), color_(color) {
  setText(title);
  setCursor(Qt::PointingHandCursor);
  pressFeedbackOnFirstPress(*this, ComponentStyle::pillPressedScale, pressScale_);
}

double PillButton::drawnScale() const {
  // Null until the first press, so an unpressed pill draws at full size.
  return pressScale_ ? pressScale_->value() : 1.0;
}

QSize PillButton::sizeHint() const {
  return size_.of(text(), font(), [this] {
    QFontMetrics metrics(pillFont(font()));
    // The label is centred, so 28 leaves 14 on either side: a title 60 wide gives a pill 88 wide.
    return QSize(metrics.horizontalAdvance(text()) + 28, metrics.height() + 14);
  });
}

void PillButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(ComponentStyle::pillOpacity(isEnabled()));
  qreal scale = drawnScale();
  // Moving the origin to the centre and back makes the pill shrink towards its middle instead of
  // its top left corner.
  painter.translate(rect().center());
  painter.scale(scale, scale);
  painter.translate(-rect().center());
  // The outline's pen is 1 wide and straddles the path; half a pixel of inset keeps it within the
  // widget.
  QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath capsule;
  capsule.addRoundedRect(area, area.height() / 2, area.height() / 2);
  if (prominent_) {
    QLinearGradient fill(area.topLeft(), area.bottomLeft());
    fill.setColorAt(0, Paint::color(color_));
    fill.setColorAt(1, Paint::color(color_.withAlpha(color_.a * 0.7)));
    painter.fillPath(capsule, fill);
  } else {
    painter.fillPath(capsule, QColor::fromRgbF(1, 1, 1, 0.12f));
  }
  painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, prominent_ ? 0.35f : 0.15f), 1));
  painter.drawPath(capsule);
  painter.setFont(pillFont(font()));
  painter.setPen(Qt::white);
  painter.drawText(rect(), Qt::AlignCenter, text());
  if (FocusRing::shown(*this)) Paint::focusRing(painter, area, area.height() / 2);
}

}  // namespace ostrel
