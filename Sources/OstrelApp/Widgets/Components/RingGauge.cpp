#include "OstrelApp/Widgets/Components/RingGauge.h"

#include "OstrelApp/Models/Components/ComponentStyle.h"
#include "OstrelApp/Widgets/Support/AnimatedValue.h"
#include "OstrelApp/Widgets/Support/Halo.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"

#include <QConicalGradient>
#include <QPainter>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace ostrel {

namespace {
constexpr qreal glowBlur = 18;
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
  // The arc's length in pixels along the middle of its line, for a share of the track.
  const auto pixelsOf = [&](double share) { return share * 0.75 * std::numbers::pi * (width() - width() * 0.17); };
  // A reading that would move the arc's end by less than a pixel from where it is heading shows
  // nothing new: the arc stays, and nothing is animated or drawn for it. Readings that creep are
  // still followed once they are a pixel or more from the arc.
  if (finite() == wasFinite && pixelsOf(std::abs(target - drawn_->target())) < 1) return;
  int ms =
      (wasFinite && finite()) ? ComponentStyle::animationMs(ComponentStyle::ringValueMs, motionStill()) : 0;
  // A frame that moves the arc by less than a pixel shows nothing new: a small move takes as many
  // frames as pixels (at most 30 a second), over the same time. The interval is 33 ms times a power
  // of two, so that gauges moving together draw their frames in the same repaints.
  double pixels = pixelsOf(std::abs(target - drawn_->value()));
  int interval = 33;
  while (interval < ms / std::max(1.0, pixels)) interval *= 2;
  drawn_->setFrameInterval(interval);
  // Nor is a frame drawn before the arc's end has moved a pixel since the last one drawn.
  drawn_->setMinimumStep(1 / std::max(1.0, pixelsOf(1)));
  drawn_->moveTo(target, ms, easeInOut());
}

// The glow reaches 18 past the gauge and is drawn under it by its host; it changes only with the
// colour.
void RingGauge::paintHalo(QPainter& painter) const {
  qreal size = width();
  QColor tint = Paint::color(color());
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  // The glow: the gauge's disc in its colour at 0.12, blurred by 18; drawn once per colour.
  const QString key = QStringLiteral("ostrel-ring-glow:%1:%2:%3").arg(size).arg(tint.rgba()).arg(ratio);
  QPixmap glow;
  if (!QPixmapCache::find(key, &glow)) {
    glow = QPixmap((QSizeF(size, size) + QSizeF(2 * glowBlur, 2 * glowBlur)).toSize() * ratio);
    glow.setDevicePixelRatio(ratio);
    glow.fill(Qt::transparent);
    QPainter disc(&glow);
    disc.setRenderHint(QPainter::Antialiasing);
    QColor faint = tint;
    faint.setAlphaF(0.12f);
    Paint::softCircle(disc, QPointF(size / 2 + glowBlur, size / 2 + glowBlur), size / 2, glowBlur, faint);
    disc.end();
    QPixmapCache::insert(key, glow);
  }
  painter.drawPixmap(QPointF(-glowBlur, -glowBlur), glow);
}

// The arc over its shadow, drawn again only when the sweep, the colour or the pixel ratio changed:
// a new centre text alone, or a repaint of what lies under the gauge, copies it. The shadow (the
// arc in its colour at 0.7, blurred by 8) moves with the arc at every frame, so the gauge draws
// it itself: the few outermost points of its blur that would reach past the gauge's square are
// left out. While the arc moves, each frame takes it from the whole ring's shadow blurred once
// (RingShadow); the arc at rest has it blurred for its own sweep.
const QImage& RingGauge::arcLayer(double sweep, qreal ratio) {
  const QRgb tint = Paint::color(color()).rgba();
  const bool moving = drawn_->animating();
  if (!layer_.isNull() && layerSweep_ == sweep && layerTint_ == tint && layer_.devicePixelRatio() == ratio &&
      layerSize_ == width() && layerMoving_ == moving)
    return layer_;
  const QRgb shade = Paint::color(color()).rgb();
  layer_ = moving ? shadow_.draw(width(), ratio, shade, sweep) : RingShadow::exact(width(), ratio, shade, sweep);
  layerSweep_ = sweep;
  layerTint_ = tint;
  layerSize_ = width();
  layerMoving_ = moving;
  qreal line = width() * 0.085;
  QRectF ring = QRectF(0, 0, width(), width()).adjusted(line, line, -line, -line);
  QConicalGradient gradient(ring.center(), 225);
  for (std::size_t i = 0; i < colors_.size(); ++i) {
    double at = colors_.size() == 1 ? 0 : static_cast<double>(i) / static_cast<double>(colors_.size() - 1);
    // The conical gradient runs counter-clockwise; the arc clockwise over 270° = 0.75 turn.
    gradient.setColorAt(std::fmod(1.0 - at * 0.75, 1.0), Paint::color(colors_[i]));
  }
  QPainter painter(&layer_);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal pad = std::ceil(RingShadow::blur);
  painter.translate(pad, pad);
  painter.strokePath(RingShadow::arc(width(), sweep), QPen(QBrush(gradient), line, Qt::SolidLine, Qt::RoundCap));
  return layer_;
}

// The largest pixel sizes up to the given ones at which the centre text and the caption fit; kept
// for the texts they were measured for.
const RingGauge::Fit& RingGauge::fit(const QFont& font) {
  const std::string text = shownText();
  if (fit_ && fit_->shownText == text && fit_->shownCaption == caption_ && fit_->width == width() &&
      fit_->base == font)
    return *fit_;
  qreal size = width();
  QRectF textArea =
      QRectF(0, 0, size, size).adjusted(size * 0.16, 0, -size * 0.16, caption_ ? -size * 0.08 : 0);
  QFont big = font;
  big.setBold(true);
  big.setPixelSize(qMax(1, qRound(size * 0.22)));
  // A long centre text ("100 GB") shrinks until it fits inside the ring.
  while (big.pixelSize() > 8 && QFontMetricsF(big).horizontalAdvance(Paint::text(text)) > textArea.width()) {
    big.setPixelSize(big.pixelSize() - 1);
  }
  QFont small = big;
  small.setBold(false);
  small.setPixelSize(qMax(1, qRound(size * 0.095)));
  // The caption stands below the centre, where the ring closes in: it fits between the ring's
  // inner edges at its lower corners, a few pixels clear of them (at most two thirds of the gauge).
  const auto room = [size](const QFont& font) {
    const qreal inner = size / 2 - size * 0.085 * 1.5;  // the ring's inner edge, from the centre
    const qreal below = size * 0.15 + QFontMetricsF(font).height() / 2;  // the caption's foot, from the centre
    const qreal chord = below < inner ? 2 * std::sqrt(inner * inner - below * below) : 0;
    return std::min(size * 0.66, chord - 8);
  };
  while (caption_ && small.pixelSize() > 7 &&
         QFontMetricsF(small).horizontalAdvance(Paint::text(*caption_)) > room(small)) {
    small.setPixelSize(small.pixelSize() - 1);
  }
  const QString caption =
      caption_ ? QFontMetricsF(small).elidedText(Paint::text(*caption_), Qt::ElideRight, room(small)) : QString();
  fit_ = Fit{text, caption_, size, font, big, small, caption};
  return *fit_;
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
  // The track, drawn once per size: Qt measures angles counter-clockwise from 3 o'clock in 1/16
  // degree; the track starts at the lower left (225° in Qt's terms) and runs 270° clockwise.
  const qreal ratio = devicePixelRatioF();
  const QString key = QStringLiteral("ostrel-ring-track:%1:%2").arg(size).arg(ratio);
  QPixmap track;
  if (!QPixmapCache::find(key, &track)) {
    track = QPixmap((QSizeF(size, size) * ratio).toSize());
    track.setDevicePixelRatio(ratio);
    track.fill(Qt::transparent);
    QPainter into(&track);
    into.setRenderHint(QPainter::Antialiasing);
    into.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.08f), line, Qt::SolidLine, Qt::FlatCap));
    into.drawArc(ring, 225 * 16, -270 * 16);
    into.end();
    QPixmapCache::insert(key, track);
  }
  painter.drawPixmap(QPointF(0, 0), track);

  double sweep = ComponentStyle::ringSweep(drawn_->value());
  if (finite() && !colors_.empty() && sweep > 0) {
    const qreal pad = std::ceil(RingShadow::blur);
    painter.drawImage(QPointF(-pad, -pad), arcLayer(sweep, ratio));
  }

  const Fit& fitted = fit(painter.font());
  painter.setPen(Qt::white);
  painter.setFont(fitted.textFont);
  QRectF textArea = square.adjusted(size * 0.16, 0, -size * 0.16, caption_ ? -size * 0.08 : 0);
  painter.drawText(textArea, Qt::AlignCenter, Paint::text(shownText()));
  if (caption_) {
    painter.setFont(fitted.captionFont);
    painter.setPen(QColor::fromRgbF(1, 1, 1, 0.55f));
    painter.drawText(square.adjusted(0, size * 0.3, 0, 0), Qt::AlignCenter, fitted.caption);
  }
}

}  // namespace ostrel
