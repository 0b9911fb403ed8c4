#include "OstrelApp/Widgets/Components/HeroStatus.h"

#include "OstrelApp/Widgets/Support/Paint.h"

#include <QPainter>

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
}

double HeroStatus::ringShare() const {
  if (progress_) return std::max(*progress_, 0.02);
  return spinning_ ? 0.28 : 0;
}

void HeroStatus::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPointF centre(width() / 2.0, 100);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Paint::color(color_.withAlpha(0.15)));
  painter.drawEllipse(centre, 95, 95);
  painter.setPen(QPen(Paint::color(color_.withAlpha(0.25)), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(centre, 81, 81);
  if (double share = ringShare(); share > 0) {
    painter.setPen(QPen(Paint::color(color_), 6, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(QRectF(centre.x() - 81, centre.y() - 81, 162, 162), 90 * 16,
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
