/*
 * Draws a small line chart of memory used and swap over time, with value labels on the right,
 * clock labels below and a legend on top. New data comes in through the setter, which stores it
 * and schedules a repaint. Painting then derives everything again from the stored trend: first the
 * time and value ranges, then the value ticks, then the plot rectangle, whose width depends on the
 * tick labels. The two mapping lambdas turn data into pixels for all later drawing, so they must
 * follow those steps.
 */
#include "OstrelApp/Widgets/Memory/MemoryTrendChart.h"

#include "OstrelApp/Models/Views/ChartModel.h"
#include "OstrelApp/Widgets/Support/ClockText.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace ostrel {

MemoryTrendChart::MemoryTrendChart(QWidget* parent) : QWidget(parent) {
  setFixedHeight(150);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MemoryTrendChart::setTrend(MemoryPageRules::Trend trend) {
  // An equal trend returns early, so repeated samples without a change cost no repaint.
  if (trend == trend_) return;
  trend_ = std::move(trend);
  update();
}

void MemoryTrendChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont small = font();
  small.setPixelSize(10);
  painter.setFont(small);
  const QFontMetricsF metrics(small);

  // The inverted limits let the first point set both ends of the time range. The value ceiling
  // starts at 1, so the scale never divides by zero when all figures are 0.
  double from = 1e300, to = -1e300, top = 1;
  for (const auto* series : {&trend_.used, &trend_.swap}) {
    for (const auto& point : *series) {
      from = std::min(from, point.t);
      to = std::max(to, point.t);
      top = std::max(top, point.gigabytes);
    }
  }
  if (trend_.installedGigabytes) top = std::max(top, *trend_.installedGigabytes);
  // Still inverted means neither series has a point, and the widget stays blank even if the
  // installed size is known.
  if (from > to) return;
  // A single moment gets a range of one unit, as the time mapping divides by the difference.
  if (to <= from) to = from + 1;
  const auto yTicks = ChartModel::valueTicks(0, top * 1.1);
  // The scale keeps 10% of headroom and grows to hold the last tick: with a top of 16 it is at
  // least 17.6, and a last tick at 20 would raise it to 20.
  const double yMax = yTicks.empty() ? top * 1.1 : std::max(top * 1.1, yTicks.back());

  // The legend above the plot, at the trailing edge; the marks' labels on the trailing side.
  const double legendHeight = metrics.height() + 4;
  double labelWidth = 0;
  for (double tick : yTicks)
    labelWidth =
        std::max(labelWidth, metrics.horizontalAdvance(Paint::text(MemoryPageRules::gigabyteLabel(tick))));
  const QRectF plot(0, legendHeight, width() - labelWidth - 6,
                    height() - legendHeight - metrics.height() - 4);
  auto xAt = [&](double t) { return plot.left() + (t - from) / (to - from) * plot.width(); };
  // Pixel y grows downwards, so values are subtracted from the bottom: 15 on a scale of 20 lies
  // three quarters of the way up.
  auto yAt = [&](double v) { return plot.bottom() - v / yMax * plot.height(); };

  const QColor faint = Paint::color(Palette::whiteAt(0.12));
  const QColor labels = Paint::color(Palette::secondary);
  // Drawn first, so that the grid and the series lie over the pressure marks. Their times did not
  // widen the range above.
  for (const auto& rule : trend_.pressure) {
    painter.setPen(QPen(Paint::color(rule.color), 2));
    painter.drawLine(QPointF(xAt(rule.t), plot.top()), QPointF(xAt(rule.t), plot.bottom()));
  }
  for (double tick : yTicks) {
    painter.setPen(QPen(faint, 1));
    painter.drawLine(QPointF(plot.left(), yAt(tick)), QPointF(plot.right(), yAt(tick)));
    painter.setPen(labels);
    painter.drawText(QPointF(plot.right() + 6, yAt(tick) + metrics.ascent() / 2 - 1),
                     Paint::text(MemoryPageRules::gigabyteLabel(tick)));
  }
  // Hours and minutes as the application's language writes them, on whole minutes only.
  for (const auto& [tick, text] : ClockText::marks(ChartModel::clockTicks(from, to, 4))) {
    // Each label is centred on its tick, then shifted inwards where it would cross the plot's left
    // or right edge.
    const double w = metrics.horizontalAdvance(text);
    painter.drawText(QPointF(std::clamp(xAt(tick) - w / 2, plot.left(), plot.right() - w),
                             plot.bottom() + 3 + metrics.ascent()),
                     text);
  }
  auto line = [&](const std::vector<MemoryPageRules::Trend::Point>& points, const Rgba& color) {
    if (points.size() < 2) return;
    QPainterPath path;
    path.moveTo(xAt(points.front().t), yAt(points.front().gigabytes));
    for (size_t i = 1; i < points.size(); ++i) path.lineTo(xAt(points[i].t), yAt(points[i].gigabytes));
    painter.setPen(QPen(Paint::color(color), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
  };
  line(trend_.used, Palette::green);
  line(trend_.swap, Palette::yellow);
  if (trend_.installedGigabytes) {
    QPen dashed(Paint::color(Palette::whiteAt(0.25)), 1);
    dashed.setDashPattern({3, 3});
    painter.setPen(dashed);
    painter.drawLine(QPointF(plot.left(), yAt(*trend_.installedGigabytes)),
                     QPointF(plot.right(), yAt(*trend_.installedGigabytes)));
  }
  // Legend: the series' names, styled by their colours; swap only where there is a swap line.
  double x = width();
  std::vector<std::pair<std::string, Rgba>> names = {{ostrel::tr("Memory used"), Palette::green}};
  if (!trend_.swap.empty()) names.emplace_back(ostrel::tr("Swap"), Palette::yellow);
  // Laid out from the right edge in reverse, so the first name ends up leftmost. At width 300, a
  // 24 wide name starts at 276, its dot spans 266 to 272, and the next name ends at 254.
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    const QString name = Paint::text(it->first);
    x -= metrics.horizontalAdvance(name);
    painter.setPen(labels);
    painter.drawText(QPointF(x, metrics.ascent()), name);
    x -= 10;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Paint::color(it->second));
    painter.drawEllipse(QPointF(x + 3, metrics.height() / 2), 3, 3);
    x -= 12;
  }
}

}  // namespace ostrel
