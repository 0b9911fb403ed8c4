#include "OstrelApp/Widgets/Components/RingGauge.h"

#include "OstrelApp/Models/Components/ComponentStyle.h"
#include "OstrelApp/Widgets/Support/AnimatedValue.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"

#include <QConicalGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ostrel {

RingGauge::RingGauge(std::optional<double> value, std::string text, std::optional<std::string> caption,
                     int size, std::vector<Rgba> colors, QWidget* parent)
    : QWidget(parent),
      value_(value),
      text_(std::move(text)),
      caption_(std::move(caption)),
      colors_(std::move(colors)) {
  setFixedSize(size, size);
  setAccessibleName(Paint::text(caption_.value_or("")));
  drawn_ = new AnimatedValue(finite() ? std::clamp(*value_, 0.0, 1.0) : 0.0, this);
  describe();
}

bool RingGauge::finite() const {
  return value_ && std::isfinite(*value_);
}

void RingGauge::describe() {
  setAccessibleDescription(Paint::text(finite() ? text_ : ostrel::tr("No reading available")));
}

void RingGauge::setValue(std::optional<double> value, std::string text) {
  bool wasFinite = finite();
  value_ = value;
  text_ = std::move(text);
  describe();
  double target = finite() ? std::clamp(*value_, 0.0, 1.0) : 0.0;
  int ms = (wasFinite && finite()) ? ComponentStyle::animationMs(ComponentStyle::ringValueMs, motionStill()) : 0;
  drawn_->moveTo(target, ms, easeInOut());
  update();
}

double RingGauge::drawnValue() const {
  return drawn_->value();
}

bool RingGauge::moving() const {
  return drawn_->animating();
}

Rgba RingGauge::color() const {
  return ComponentStyle::ringColor(value_, colors_);
}

std::string RingGauge::shownText() const {
  return finite() ? text_ : "—";
}

void RingGauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  qreal size = width();
  QRectF square(0, 0, size, size);
  QColor tint = Paint::color(color());

  QColor glow = tint;
  glow.setAlphaF(0.12f);
  painter.setPen(Qt::NoPen);
  painter.setBrush(glow);
  painter.drawEllipse(square.adjusted(size * 0.05, size * 0.05, -size * 0.05, -size * 0.05));

  qreal line = size * 0.085;
  QRectF ring = square.adjusted(line, line, -line, -line);
  // Qt measures angles counter-clockwise from 3 o'clock in 1/16 degree; the track starts at the
  // lower left (225° in Qt's terms) and runs 270° clockwise.
  painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.08f), line, Qt::SolidLine, Qt::FlatCap));
  painter.drawArc(ring, 225 * 16, -270 * 16);

  double sweep = ComponentStyle::ringSweep(drawn_->value());
  if (finite() && !colors_.empty() && sweep > 0) {
    QConicalGradient gradient(ring.center(), 225);
    for (std::size_t i = 0; i < colors_.size(); ++i) {
      double at = colors_.size() == 1 ? 0 : static_cast<double>(i) / static_cast<double>(colors_.size() - 1);
      // The conical gradient runs counter-clockwise; the arc clockwise over 270° = 0.75 turn.
      gradient.setColorAt(std::fmod(1.0 - at * 0.75, 1.0), Paint::color(colors_[i]));
    }
    painter.setPen(QPen(QBrush(gradient), line, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(ring, 225 * 16, -static_cast<int>(std::round(sweep / 0.75 * 270 * 16)));
  }

  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setBold(true);
  font.setPixelSize(qMax(1, qRound(size * 0.22)));
  painter.setFont(font);
  QRectF textArea = square.adjusted(size * 0.16, 0, -size * 0.16, caption_ ? -size * 0.08 : 0);
  // A long centre text ("100 GB") shrinks until it fits inside the ring.
  while (font.pixelSize() > 8 && QFontMetricsF(font).horizontalAdvance(Paint::text(shownText())) > textArea.width()) {
    font.setPixelSize(font.pixelSize() - 1);
    painter.setFont(font);
  }
  painter.drawText(textArea, Qt::AlignCenter, Paint::text(shownText()));
  if (caption_) {
    QFont small = painter.font();
    small.setBold(false);
    small.setPixelSize(qMax(1, qRound(size * 0.095)));
    while (small.pixelSize() > 7 && QFontMetricsF(small).horizontalAdvance(Paint::text(*caption_)) > size * 0.66) {
      small.setPixelSize(small.pixelSize() - 1);
    }
    painter.setFont(small);
    painter.setPen(QColor::fromRgbF(1, 1, 1, 0.55f));
    painter.drawText(square.adjusted(0, size * 0.3, 0, 0), Qt::AlignCenter, Paint::text(*caption_));
  }
}

}  // namespace ostrel
