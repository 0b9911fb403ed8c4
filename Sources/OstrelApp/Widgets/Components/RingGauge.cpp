#include "OstrelApp/Widgets/Components/RingGauge.h"

#include "OstrelApp/Models/Components/ComponentStyle.h"
#include "OstrelApp/Widgets/Support/AnimatedValue.h"
#include "OstrelApp/Widgets/Support/Halo.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"

#include <QConicalGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {
constexpr qreal glowBlur = 18;
constexpr qreal arcShadowBlur = 8;
}  // namespace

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
  // The arc's shadow moves with the arc.
  drawn_->onChange([this] { Halo::changed(*this); });
  describe();
  Halo::cast(*this, {[this] { return QRectF(rect()).adjusted(-glowBlur, -glowBlur, glowBlur, glowBlur); },
                     [this](QPainter& painter) { paintHalo(painter); }});
}

void RingGauge::setCaption(std::optional<std::string> caption) {
  if (caption == caption_) return;
  caption_ = std::move(caption);
  setAccessibleName(Paint::text(caption_.value_or("")));
  update();
}

bool RingGauge::finite() const {
  return value_ && std::isfinite(*value_);
}

void RingGauge::describe() {
  setAccessibleDescription(Paint::text(finite() ? text_ : ostrel::tr("No reading available")));
}

void RingGauge::setValue(std::optional<double> value, std::string text) {
  bool wasFinite = finite();
  Rgba wasColor = color();
  std::string wasText = shownText();
  value_ = value;
  text_ = std::move(text);
  describe();
  if (!(color() == wasColor)) Halo::changed(*this);
  if (shownText() != wasText || !(color() == wasColor) || finite() != wasFinite) update();
  double target = finite() ? std::clamp(*value_, 0.0, 1.0) : 0.0;
  // Less than a thousandth of the track is a fraction of a pixel at any size the gauge is drawn.
  if (finite() == wasFinite && std::abs(target - drawn_->target()) < 0.001) return;
  int ms =
      (wasFinite && finite()) ? ComponentStyle::animationMs(ComponentStyle::ringValueMs, motionStill()) : 0;
  drawn_->moveTo(target, ms, easeInOut());
}

QPainterPath RingGauge::arc(double share) const {
  qreal size = width();
  qreal line = size * 0.085;
  QRectF ring = QRectF(0, 0, size, size).adjusted(line, line, -line, -line);
  QPainterPath path;
  path.arcMoveTo(ring, 225);
  path.arcTo(ring, 225, -share / 0.75 * 270);
  return path;
}

void RingGauge::paintHalo(QPainter& painter) const {
  qreal size = width();
  QColor tint = Paint::color(color());
  // The glow: the gauge's disc in its colour at 0.12, blurred by 18.
  QColor glow = tint;
  glow.setAlphaF(0.12f);
  Paint::softCircle(painter, QPointF(size / 2, size / 2), size / 2, glowBlur, glow);
  // The value arc's shadow: the arc in its colour at 0.7, blurred by 8.
  double sweep = ComponentStyle::ringSweep(drawn_->value());
  if (!finite() || colors_.empty() || sweep <= 0) return;
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const int pad = static_cast<int>(std::ceil(arcShadowBlur));
  QImage image(QSize(int(size) + 2 * pad, int(size) + 2 * pad) * ratio, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter shape(&image);
    shape.setRenderHint(QPainter::Antialiasing);
    shape.scale(ratio, ratio);
    shape.translate(pad, pad);
    QColor shade = tint;
    shade.setAlphaF(0.7f);
    shape.strokePath(arc(sweep), QPen(shade, size * 0.085, Qt::SolidLine, Qt::RoundCap));
  }
  Paint::blur(image, arcShadowBlur * ratio);
  image.setDevicePixelRatio(ratio);
  painter.drawImage(QPointF(-pad, -pad), image);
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
    painter.strokePath(arc(sweep), QPen(QBrush(gradient), line, Qt::SolidLine, Qt::RoundCap));
  }

  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setBold(true);
  font.setPixelSize(qMax(1, qRound(size * 0.22)));
  painter.setFont(font);
  QRectF textArea = square.adjusted(size * 0.16, 0, -size * 0.16, caption_ ? -size * 0.08 : 0);
  // A long centre text ("100 GB") shrinks until it fits inside the ring.
  while (font.pixelSize() > 8 &&
         QFontMetricsF(font).horizontalAdvance(Paint::text(shownText())) > textArea.width()) {
    font.setPixelSize(font.pixelSize() - 1);
    painter.setFont(font);
  }
  painter.drawText(textArea, Qt::AlignCenter, Paint::text(shownText()));
  if (caption_) {
    QFont small = painter.font();
    small.setBold(false);
    small.setPixelSize(qMax(1, qRound(size * 0.095)));
    while (small.pixelSize() > 7 &&
           QFontMetricsF(small).horizontalAdvance(Paint::text(*caption_)) > size * 0.66) {
      small.setPixelSize(small.pixelSize() - 1);
    }
    painter.setFont(small);
    painter.setPen(QColor::fromRgbF(1, 1, 1, 0.55f));
    painter.drawText(square.adjusted(0, size * 0.3, 0, 0), Qt::AlignCenter, Paint::text(*caption_));
  }
}

}  // namespace ostrel
