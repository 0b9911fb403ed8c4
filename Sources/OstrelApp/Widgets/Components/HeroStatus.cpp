#include "OstrelApp/Widgets/Components/HeroStatus.h"

#include "OstrelApp/Models/Components/ComponentStyle.h"
#include "OstrelApp/Widgets/Support/AnimatedValue.h"
#include "OstrelApp/Widgets/Support/Paint.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace ostrel {

HeroStatus::HeroStatus(std::string symbol, Rgba color, QString title, QString subtitle,
                       std::optional<double> progress, bool spinning, QWidget* parent)
    : QWidget(parent),
      symbol_(std::move(symbol)),
      color_(color),
      title_(std::move(title)),
      subtitle_(std::move(subtitle)),
      progress_(progress),
      spinning_(spinning) {
  setMinimumSize(480, 300);
  drawnProgress_ = new AnimatedValue(progress_.value_or(0), this);
  connect(&breathing_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    halo_ = value.toDouble();
    update();
  });
  // Each loop runs the other way: in, out, in, ...
  connect(&breathing_, &QAbstractAnimation::currentLoopChanged, this, [this] {
    breathing_.setDirection(breathing_.direction() == QAbstractAnimation::Forward
                                ? QAbstractAnimation::Backward
                                : QAbstractAnimation::Forward);
  });
  connect(&spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    turn_ = value.toDouble();
    update();
  });
}

bool HeroStatus::moving() const {
  return breathing_.state() == QAbstractAnimation::Running || spin_.state() == QAbstractAnimation::Running ||
         drawnProgress_->animating();
}

void HeroStatus::setProgress(std::optional<double> progress) {
  bool had = progress_.has_value();
  progress_ = progress;
  int ms =
      (had && progress_) ? ComponentStyle::animationMs(ComponentStyle::heroProgressMs, motionStill()) : 0;
  drawnProgress_->moveTo(progress_.value_or(0), ms, easeInOut());
  followSpin();
  update();
}

void HeroStatus::set(std::string symbol, Rgba color, QString title, QString subtitle,
                     std::optional<double> progress, bool spinning) {
  const bool same = symbol == symbol_ && color == color_ && title == title_ && subtitle == subtitle_ &&
                    progress == progress_ && spinning == spinning_;
  if (same) return;
  symbol_ = std::move(symbol);
  color_ = color;
  title_ = std::move(title);
  subtitle_ = std::move(subtitle);
  spinning_ = spinning;
  setProgress(progress);
}

void HeroStatus::showEvent(QShowEvent*) {
  // The pulse starts on the next turn of the event loop, not inside the first layout.
  if (pulseScheduled_) return;
  pulseScheduled_ = true;
  QTimer::singleShot(0, this, [this] { startPulse(); });
}

void HeroStatus::startPulse() {
  pulse_ = true;
  if (motionStill()) {
    halo_ = 1.06;
    update();
    return;
  }
  breathing_.setStartValue(0.96);
  breathing_.setEndValue(1.06);
  breathing_.setDuration(2400);
  breathing_.setEasingCurve(QEasingCurve::InOutSine);
  breathing_.setLoopCount(-1);
  breathing_.start();
  followSpin();
}

// The spinner turns only once the pulse has started, only while it is the ring drawn, and never
// with reduce motion; stopped, it rests where it started (a whole turn looks the same).
void HeroStatus::followSpin() {
  bool turning = pulse_ && !progress_ && spinning_ && !motionStill();
  if (!turning) {
    spin_.stop();
    turn_ = 0;
    return;
  }
  if (spin_.state() == QAbstractAnimation::Running) return;
  spin_.setStartValue(0.0);
  spin_.setEndValue(360.0);
  spin_.setDuration(1200);
  spin_.setLoopCount(-1);
  spin_.start();
}

double HeroStatus::ringShare() const {
  if (progress_) return std::max(drawnProgress_->value(), 0.02);
  return spinning_ ? 0.28 : 0;
}

void HeroStatus::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPointF centre(width() / 2.0, 100);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Paint::color(color_.withAlpha(0.1)));
  painter.drawEllipse(centre, 95 * halo_, 95 * halo_);
  painter.setPen(QPen(Paint::color(color_.withAlpha(0.25)), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(centre, 81, 81);
  if (double share = ringShare(); share > 0) {
    painter.setPen(QPen(Paint::color(color_), 6, Qt::SolidLine, Qt::RoundCap));
    // Qt's angles run counter-clockwise from 3 o'clock; the ring starts at the top, turned by the spin.
    painter.drawArc(QRectF(centre.x() - 81, centre.y() - 81, 162, 162), static_cast<int>((90 - turn_) * 16),
                    -static_cast<int>(share * 360 * 16));
  }
  QLinearGradient disc(centre - QPointF(59, 59), centre + QPointF(59, 59));
  disc.setColorAt(0, Paint::color(color_));
  disc.setColorAt(1, Paint::color(color_.withAlpha(0.6)));
  painter.setPen(Qt::NoPen);
  painter.setBrush(disc);
  painter.drawEllipse(centre, 59, 59);
  QPixmap glyph = Paint::symbol(symbol_, 50, Qt::white, devicePixelRatioF());
  painter.drawPixmap(QPointF(centre.x() - 25, centre.y() - 25), glyph);

  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(30);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRectF(0, 200, width(), 40), Qt::AlignCenter, title_);
  font.setPixelSize(15);
  font.setBold(false);
  painter.setFont(font);
  painter.setPen(QColor::fromRgbF(1, 1, 1, 0.65f));
  painter.drawText(QRectF((width() - 460) / 2.0, 244, 460, height() - 244),
                   Qt::AlignHCenter | Qt::TextWordWrap, subtitle_);
}

}  // namespace ostrel
