#include "OstrelApp/Widgets/Components/BigRoundButton.h"

#include "OstrelApp/Models/Components/ComponentStyle.h"
#include "OstrelApp/Widgets/Support/Paint.h"

#include <QPainter>

namespace ostrel {

BigRoundButton::BigRoundButton(const QString& title, Rgba color, bool busy, QWidget* parent)
    : PressableButton(ComponentStyle::roundButtonHoverScale, ComponentStyle::roundButtonHoverMs, parent),
      color_(color),
      busy_(busy) {
  setText(title);
  setFixedSize(170, 170);
  setEnabled(!busy);
}

void BigRoundButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  qreal scale = drawnScale();
  QPointF centre = QRectF(rect()).center();
  painter.translate(centre);
  painter.scale(scale, scale);
  QColor glow = Paint::color(color_.withAlpha(hovered() ? 0.26 : 0.18));
  painter.setPen(Qt::NoPen);
  painter.setBrush(glow);
  painter.drawEllipse(QPointF(0, 0), 75, 75);
  QLinearGradient face(QPointF(-60, -60), QPointF(60, 60));
  face.setColorAt(0, Paint::color(color_));
  face.setColorAt(1, Paint::color(color_.withAlpha(0.6)));
  painter.setBrush(face);
  painter.drawEllipse(QPointF(0, 0), 60, 60);
  painter.setPen(Qt::white);
  if (busy_) {
    painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(QRectF(-18, -18, 36, 36), 90 * 16, -100 * 16);
    return;
  }
  QFont font = painter.font();
  font.setPixelSize(20);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRectF(-60, -60, 120, 120), Qt::AlignCenter | Qt::TextWordWrap, text());
}

}  // namespace ostrel
