#include "OstrelApp/Widgets/Components/HeroStatus.h"

#include "OstrelApp/Models/Components/ComponentStyle.h"
#include "OstrelApp/Widgets/Support/AnimatedValue.h"
#include "OstrelApp/Widgets/Support/Paint.h"

#include <QEasingCurve>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ostrel {
namespace {

constexpr double haloRadius = 95;     // at scale 1
constexpr double largestHalo = 1.06;  // the breath's largest scale
constexpr double centreY = 100;
constexpr double breathMs = 2400;  // one way
// The breath is repainted once the halo's edge has moved by a pixel (about 4 times a second on
// average, 6 at the fastest): the edge is a faint antialiased one, at a tenth of the colour, so a
// step of a pixel still reads as continuous movement, and each repaint costs the backdrop and the
// halo under the band as well. The emblem wakes only for those repaints: each time it works out,
// in steps of a screen frame, when the edge will next have moved that far.
constexpr double haloStep = 1.0;
constexpr int frameMs = 16;

// The halo's scale `ms` into the breath: in, out, in, ...: 2.4 s each way, eased in and out (a
// sine ease, as QEasingCurve::InOutSine, worked out directly: each wake looks ahead over dozens
// of frames for the next visible step).
double haloAt(qint64 ms) {
  const double elapsed = std::fmod(static_cast<double>(ms), 2.0 * breathMs);
  const double progress = elapsed < breathMs ? elapsed / breathMs : 2.0 - elapsed / breathMs;
  const double eased = (1.0 - std::cos(std::numbers::pi * progress)) / 2.0;
  return 0.96 + (largestHalo - 0.96) * eased;
}

}  // namespace

HeroStatus::HeroStatus(std::string symbol, Rgba color, QString title, QString subtitle,
                       std::optional<double> progress, bool spinning, QWidget* parent)
    : QWidget(parent),
      symbol_(std::move(symbol)),
      color_(color),
      title_(std::move(title)),
      subtitle_(std::move(subtitle)),
      progress_(progress),
      spinning_(spinning) {
  setMinimumSize(360, 300);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  drawnProgress_ = new AnimatedValue(progress_.value_or(0), this);
  breathing_.setSingleShot(true);
  breathing_.setTimerType(Qt::PreciseTimer);
  connect(&breathing_, &QTimer::timeout, this, [this] { breathe(); });
  connect(&spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    turn_ = value.toDouble();
    update(haloSquare());
  });
}

namespace {

// The texts under the emblem: the title from 30 pixels down to 20 until it fits the width, the
// subtitle at 15 pixels in a column of at most 460.
constexpr int heroTextTop = 244;

QFont heroTitleFont(const QFont& base, const QString& title, int width) {
  QFont font = base;
  font.setBold(true);
  font.setPixelSize(30);
  while (font.pixelSize() > 20 && QFontMetrics(font).horizontalAdvance(title) > width - 8)
    font.setPixelSize(font.pixelSize() - 1);
  return font;
}

QFont heroSubtitleFont(const QFont& base) {
  QFont font = base;
  font.setBold(false);
  font.setPixelSize(15);
  return font;
}

int heroSubtitleWidth(int width) {
  return std::min(460, width - 20);
}

}  // namespace

QSize HeroStatus::sizeHint() const {
  return {480, heightForWidth(480)};
}

int HeroStatus::heightForWidth(int width) const {
  if (subtitle_.isEmpty()) return 300;
  const QRect needed = QFontMetrics(heroSubtitleFont(font()))
                           .boundingRect(QRect(0, 0, heroSubtitleWidth(width), 10'000),
                                         Qt::AlignHCenter | Qt::TextWordWrap, subtitle_);
  return std::max(300, heroTextTop + needed.height() + 6);
}

bool HeroStatus::moving() const {
  return breathing_.isActive() || spin_.state() == QAbstractAnimation::Running ||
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
  const bool newText = subtitle != subtitle_;
  subtitle_ = std::move(subtitle);
  spinning_ = spinning;
  if (newText) updateGeometry();  // another subtitle may need another number of lines
  setProgress(progress);
}

void HeroStatus::showEvent(QShowEvent*) {
  watchWindow();
  // Shown again (its page came back): the breath goes on from where the clock has got to.
  followSight();
  // The pulse starts on the next turn of the event loop, not inside the first layout.
  if (pulseScheduled_) return;
  pulseScheduled_ = true;
  QTimer::singleShot(0, this, [this] { startPulse(); });
}

void HeroStatus::hideEvent(QHideEvent*) {
  followSight();
}

// A minimised window hides nothing inside it from Qt's widgets, and neither does one the window
// system no longer shows: its state and its exposure are watched instead.
void HeroStatus::watchWindow() {
  QWidget* top = window();
  if (top != watchedWindow_) {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = top;
    top->installEventFilter(this);
  }
  QWindow* handle = top->windowHandle();
  if (handle != watchedHandle_) {
    if (watchedHandle_) watchedHandle_->removeEventFilter(this);
    watchedHandle_ = handle;
    if (handle != nullptr) handle->installEventFilter(this);
  }
}

bool HeroStatus::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == watchedWindow_ && event->type() == QEvent::WindowStateChange) ||
      (watched == watchedHandle_ && event->type() == QEvent::Expose)) {
    // After the window has taken the event, so that its state and exposure are the new ones.
    QTimer::singleShot(0, this, [this] { followSight(); });
  }
  return QWidget::eventFilter(watched, event);
}

bool HeroStatus::seen() const {
  if (!isVisible()) return false;
  const QWidget* top = window();
  if (top->isMinimized()) return false;
  const QWindow* handle = top->windowHandle();
  return handle == nullptr || handle->isExposed();
}

// While it cannot be seen (hidden, on a page not shown, its window minimised or not shown by the
// window system) nothing moves, so nothing wakes the application; once seen again both go on.
void HeroStatus::followSight() {
  if (seen()) {
    resumeBreathing();
  } else {
    breathing_.stop();
  }
  followSpin();
}

void HeroStatus::startPulse() {
  pulse_ = true;
  if (motionStill()) {
    halo_ = 1.06;
    update();
    return;
  }
  breathClock_.start();
  resumeBreathing();
  followSpin();
}

void HeroStatus::resumeBreathing() {
  if (!pulse_ || motionStill() || !seen() || breathing_.isActive()) return;
  breathe();
}

// The spinner turns only once the pulse has started, only while it is the ring drawn and shown,
// and never with reduce motion; stopped, it rests where it started (a whole turn looks the same).
void HeroStatus::followSpin() {
  bool turning = pulse_ && !progress_ && spinning_ && !motionStill() && seen();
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

// Repaints the band the halo's edge crossed since it was last drawn, once that is a visible step,
// and sleeps until the edge will have moved a step again.
void HeroStatus::breathe() {
  const BreathStep step = breathStep(breathClock_.elapsed(), halo_);
  if (step.scale) {
    update(haloBand(halo_, *step.scale));
    halo_ = *step.scale;
  }
  breathing_.start(static_cast<int>(step.waitMs));
}

HeroStatus::BreathStep HeroStatus::breathStep(qint64 nowMs, double drawn) {
  BreathStep step;
  const double next = haloAt(nowMs);
  if (std::abs(next - drawn) * haloRadius >= haloStep) {
    step.scale = next;
    drawn = next;
  }
  qint64 wait = frameMs;
  while (wait < breathMs && std::abs(haloAt(nowMs + wait) - drawn) * haloRadius < haloStep) wait += frameMs;
  step.waitMs = wait;
  return step;
}

// The band is a stack of strips, each holding the ring's crossing of a few rows as one or two
// rectangles: a few dozen rectangles rather than an ellipse's hundreds, since painting and
// flushing the region to the window cost by the rectangle, at little more area.
QRegion HeroStatus::haloBand(double from, double to) const {
  const QPointF centre(width() / 2.0, centreY);
  // Two pixels beyond each edge take in its antialiasing and the rounding to whole pixels.
  const double outer = std::max(from, to) * haloRadius + 2;
  const double inner = std::min(from, to) * haloRadius - 2;
  constexpr int stripRows = 6;
  QRegion band;
  const int top = static_cast<int>(std::floor(centre.y() - outer));
  const int bottom = static_cast<int>(std::ceil(centre.y() + outer));
  for (int y = top; y < bottom; y += stripRows) {
    const int end = std::min(y + stripRows, bottom);
    // The rows' distances from the centre: the nearest decides how far out the ring reaches in
    // this strip, the farthest how far in the inner disc still covers every row.
    const double a = y - centre.y();
    const double b = end - centre.y();
    const double nearest = (a <= 0 && b >= 0) ? 0 : std::min(std::abs(a), std::abs(b));
    const double farthest = std::max(std::abs(a), std::abs(b));
    if (nearest >= outer) continue;
    const double reach = std::sqrt(outer * outer - nearest * nearest);
    const int left = static_cast<int>(std::floor(centre.x() - reach));
    const int right = static_cast<int>(std::ceil(centre.x() + reach));
    const double hole = farthest < inner ? std::sqrt(inner * inner - farthest * farthest) : 0;
    const int holeLeft = static_cast<int>(std::ceil(centre.x() - hole));
    const int holeRight = static_cast<int>(std::floor(centre.x() + hole));
    if (holeRight - holeLeft < 2) {
      band += QRect(left, y, right - left, end - y);
    } else {
      band += QRect(left, y, holeLeft - left, end - y);
      band += QRect(holeRight, y, right - holeRight, end - y);
    }
  }
  return band & rect();
}

QRect HeroStatus::haloSquare() const {
  const int reach = static_cast<int>(std::ceil(haloRadius * largestHalo)) + 2;  // with the antialiased edge
  const int centreX = width() / 2;
  return QRect(centreX - reach, static_cast<int>(centreY) - reach, 2 * reach + 2, 2 * reach).intersected(rect());
}

double HeroStatus::ringShare() const {
  if (progress_) return std::max(drawnProgress_->value(), 0.02);
  return spinning_ ? 0.28 : 0;
}

void HeroStatus::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF centre(width() / 2.0, centreY);
  const qreal ratio = devicePixelRatioF();

  // The halo, from its picture at this radius.
  const QString discsKey = QStringLiteral("%1 %2 %3")
                               .arg(Paint::color(color_).name(QColor::HexArgb))
                               .arg(ratio)
                               .arg(width() % 2);
  if (discsKey != discsKey_) {
    discs_.clear();
    discsKey_ = discsKey;
  }
  const int halves = static_cast<int>(std::lround(haloRadius * halo_ * 2));
  const int reach = halves / 2 + 2;  // the radius rounded up, with the antialiased edge
  const QPoint discOrigin(static_cast<int>(std::floor(centre.x())) - reach, static_cast<int>(centre.y()) - reach);
  QPixmap& disc = discs_[halves];
  if (disc.isNull()) {
    disc = QPixmap((QSizeF(2 * reach + 1, 2 * reach) * ratio).toSize());
    disc.setDevicePixelRatio(ratio);
    disc.fill(Qt::transparent);
    QPainter into(&disc);
    into.setRenderHint(QPainter::Antialiasing);
    into.translate(-discOrigin);
    into.setPen(Qt::NoPen);
    into.setBrush(Paint::color(color_.withAlpha(0.1)));
    into.drawEllipse(centre, halves / 2.0, halves / 2.0);
  }
  Paint::copyPicture(painter, event->region(), disc, discOrigin);

  // The still parts of the emblem (track circle, disc, symbol), drawn once per look and size.
  // Made at a whole-pixel place; an odd width puts the centre half a pixel into it.
  const QString key = QStringLiteral("%1 %2 %3 %4 %5")
                          .arg(QString::fromStdString(symbol_), Paint::color(color_).name(QColor::HexArgb))
                          .arg(ratio)
                          .arg(width() % 2)
                          .arg(Paint::symbolsGeneration());
  const QRectF square(std::floor(centre.x() - 82), centre.y() - 82, 166, 164);
  if (key != emblemKey_) {
    emblem_ = QPixmap((square.size() * ratio).toSize());
    emblem_.setDevicePixelRatio(ratio);
    emblem_.fill(Qt::transparent);
    QPainter into(&emblem_);
    into.setRenderHint(QPainter::Antialiasing);
    into.translate(-square.topLeft());
    into.setPen(QPen(Paint::color(color_.withAlpha(0.25)), 1));
    into.setBrush(Qt::NoBrush);
    into.drawEllipse(centre, 81, 81);
    QLinearGradient disc(centre - QPointF(59, 59), centre + QPointF(59, 59));
    disc.setColorAt(0, Paint::color(color_));
    disc.setColorAt(1, Paint::color(color_.withAlpha(0.6)));
    into.setPen(Qt::NoPen);
    into.setBrush(disc);
    into.drawEllipse(centre, 59, 59);
    QPixmap glyph = Paint::symbol(symbol_, 50, Qt::white, ratio);
    into.drawPixmap(QPointF(centre.x() - 25, centre.y() - 25), glyph);
    emblemKey_ = key;
  }
  Paint::copyPicture(painter, event->region(), emblem_, square.topLeft());
  // The ring lies on the track, outside the disc, so it is drawn over the picture.
  if (double share = ringShare(); share > 0) {
    painter.setPen(QPen(Paint::color(color_), 6, Qt::SolidLine, Qt::RoundCap));
    // Qt's angles run counter-clockwise from 3 o'clock; the ring starts at the top, turned by the spin.
    painter.drawArc(QRectF(centre.x() - 81, centre.y() - 81, 162, 162), static_cast<int>((90 - turn_) * 16),
                    -static_cast<int>(share * 360 * 16));
  }

  // The texts' letters lie below the halo's square: a repaint of the halo alone leaves them be.
  const int below = haloSquare().bottom() + 1;
  if (!event->region().intersects(QRect(0, below, width(), height() - below))) return;
  painter.setPen(Qt::white);
  painter.setFont(heroTitleFont(painter.font(), title_, width()));
  painter.drawText(QRectF(0, 200, width(), 40), Qt::AlignCenter, title_);
  painter.setFont(heroSubtitleFont(painter.font()));
  painter.setPen(QColor::fromRgbF(1, 1, 1, 0.65f));
  const int column = heroSubtitleWidth(width());
  painter.drawText(QRectF((width() - column) / 2.0, heroTextTop, column, height() - heroTextTop),
                   Qt::AlignHCenter | Qt::TextWordWrap, subtitle_);
}

}  // namespace ostrel
