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
  // A frame that moves the arc by less than a pixel shows nothing new: a small move takes as many
  // frames as pixels (at most 30 a second), over the same time.
  double pixels = std::abs(target - drawn_->value()) * 0.75 * std::numbers::pi * (width() - width() * 0.17);
  drawn_->setFrameInterval(std::clamp(static_cast<int>(ms / std::max(1.0, pixels)), 33, std::max(33, ms)));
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

// The value arc's shadow: the arc in its colour at 0.7, blurred by 8. It moves with the arc at
// every frame, so the gauge draws it itself: the few outermost points of its blur that would
// reach past the gauge's square are left out. Only its coverage is blurred, at half the pixels (a
// blur this wide loses nothing by it), then filled with the colour.
void RingGauge::paintArcShadow(QPainter& painter, double sweep) const {
  qreal size = width();
  QColor tint = Paint::color(color());
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const qreal scale = ratio / 2;
  const int pad = static_cast<int>(std::ceil(arcShadowBlur));
  const QSize pixels = (QSizeF(size + 2 * pad, size + 2 * pad) * scale).toSize();
  QImage coverage(pixels, QImage::Format_Alpha8);
  coverage.fill(0);
  {
    QPainter shape(&coverage);
    shape.setRenderHint(QPainter::Antialiasing);
    shape.scale(scale, scale);
    shape.translate(pad, pad);
    shape.strokePath(arc(sweep),
                     QPen(QColor::fromRgbF(0, 0, 0, 0.7f), size * 0.085, Qt::SolidLine, Qt::RoundCap));
  }
  Paint::blur(coverage, arcShadowBlur * scale);
  // Back to twice the size, coloured: each point mixes the two nearest half-size points on each
  // axis, 3 to 1 by distance.
  const QSize full = (QSizeF(size + 2 * pad, size + 2 * pad) * ratio).toSize();
  struct Tap {
    int near, far;
  };
  auto taps = [](int count, int last) {
    std::vector<Tap> result(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      int source = std::min(i / 2, last);
      int other = (i % 2 == 0) ? std::max(source - 1, 0) : std::min(source + 1, last);
      result[static_cast<std::size_t>(i)] = {source, other};
    }
    return result;
  };
  const auto columns = taps(full.width(), pixels.width() - 1);
  const auto rows = taps(full.height(), pixels.height() - 1);
  QImage shade(full, QImage::Format_ARGB32_Premultiplied);
  const QRgb rgb = tint.rgb();
  for (int y = 0; y < full.height(); ++y) {
    const uchar* near = coverage.constScanLine(rows[static_cast<std::size_t>(y)].near);
    const uchar* far = coverage.constScanLine(rows[static_cast<std::size_t>(y)].far);
    auto* out = reinterpret_cast<QRgb*>(shade.scanLine(y));
    for (int x = 0; x < full.width(); ++x) {
      const Tap& tap = columns[static_cast<std::size_t>(x)];
      int alpha = (9 * near[tap.near] + 3 * near[tap.far] + 3 * far[tap.near] + far[tap.far] + 8) / 16;
      out[x] = qRgba(qRed(rgb) * alpha / 255, qGreen(rgb) * alpha / 255, qBlue(rgb) * alpha / 255, alpha);
    }
  }
  shade.setDevicePixelRatio(ratio);
  painter.drawImage(QPointF(-pad, -pad), shade);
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
    paintArcShadow(painter, sweep);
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
