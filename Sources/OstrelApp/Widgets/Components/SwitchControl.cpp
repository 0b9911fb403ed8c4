/*
 * A checkable button drawn as a label with a sliding switch at its right. The button's toggled
 * signal sends an animated value towards 1 or 0, and painting reads that value, not the checked
 * state, for both the knob's place and the track's colour, so the two move together.
 */
#include "OstrelApp/Widgets/Components/SwitchControl.h"

#include "OstrelApp/Models/Components/ComponentStyle.h"
#include "OstrelApp/Widgets/Support/AnimatedValue.h"
#include "OstrelApp/Widgets/Support/DisplaySettings.h"
#include "OstrelApp/Widgets/Support/FocusRing.h"
#include "OstrelApp/Widgets/Support/Paint.h"

#include <QPainter>
#include <QPainterPath>

namespace ostrel {
namespace {
constexpr int trackWidth = 38;
constexpr int trackHeight = 22;
constexpr int textGap = 8;
constexpr int knobMs = 150;
}  // namespace

SwitchControl::SwitchControl(const QString& text, QWidget* parent) : QAbstractButton(parent) {
  setText(text);
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  QFont f = font();
  f.setPixelSize(13);
  setFont(f);
  // The handler below uses knob_ on each toggle, so it has to exist before the connection.
  knob_ = new AnimatedValue(0, this);
  // A switch set before it is shown just stands in its place.
  connect(this, &QAbstractButton::toggled, this, [this](bool on) {
    int ms = isVisible() ? ComponentStyle::animationMs(knobMs, motionStill()) : 0;
    knob_->moveTo(on ? 1 : 0, ms, QEasingCurve::OutCubic);
  });
}

double SwitchControl::knob() const {
  return knob_->value();
}

QSize SwitchControl::sizeHint() const {
  // A text 60 wide asks for 60 + 8 + 38 + 4 = 110; without text neither the text nor its gap
  // counts, which leaves 42. The 4 is room for the focus ring, which reaches 2 past the track on
  // each side.
  int textWidth = text().isEmpty() ? 0 : fontMetrics().horizontalAdvance(text()) + textGap;
  return {textWidth + trackWidth + 4, std::max(trackHeight + 4, fontMetrics().height())};
}

// The whole widget takes the click, so the label switches it too.
bool SwitchControl::hitButton(const QPoint& position) const {
  return rect().contains(position);
}

void SwitchControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) painter.setOpacity(0.45);
  // The track stands against the right edge, 2 in: in a width of 110 it runs from 70 to 108, and
  // the text ends at 62.
  QRectF track(width() - trackWidth - 2, (height() - trackHeight) / 2.0, trackWidth, trackHeight);
  if (!text().isEmpty()) {
    painter.setPen(Paint::color(Palette::whiteAt(0.9)));
    painter.drawText(QRectF(0, 0, track.left() - textGap, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     text());
  }
  double on = knob_->value();
  QColor off = Paint::color(Palette::whiteAt(0.18));
  QColor accent = Paint::color(Palette::accent);
  // Each channel is mixed in proportion to the knob's travel, alpha included, because the off
  // colour is a faint white and would otherwise keep its transparency.
  QColor fill = QColor::fromRgbF(off.redF() + (accent.redF() - off.redF()) * on,
                                 off.greenF() + (accent.greenF() - off.greenF()) * on,
                                 off.blueF() + (accent.blueF() - off.blueF()) * on,
                                 off.alphaF() + (accent.alphaF() - off.alphaF()) * on);
  QPainterPath capsule;
  capsule.addRoundedRect(track, trackHeight / 2.0, trackHeight / 2.0);
  painter.fillPath(capsule, fill);
  qreal knobSize = trackHeight - 4;
  // The knob is 18 wide and keeps 2 from the track's ends, which leaves it 38 - 4 - 18 = 16 to
  // travel: with the track at 70 its centre goes from 81 to 97.
  QPointF centre(track.left() + 2 + knobSize / 2 + (track.width() - 4 - knobSize) * on, track.center().y());
  // The shadow is drawn before the knob, which covers all but its soft rim, and sits half a pixel
  // lower.
  Paint::softCircle(painter, centre + QPointF(0, 0.5), knobSize / 2, 1.5, QColor::fromRgbF(0, 0, 0, 0.3f));
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawEllipse(centre, knobSize / 2, knobSize / 2);
  if (FocusRing::shown(*this)) Paint::focusRing(painter, track.adjusted(-2, -2, 2, 2), trackHeight / 2.0 + 2);
}

}  // namespace ostrel
