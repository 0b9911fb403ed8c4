#include "OstrelApp/Widgets/Components/LineChart.h"

#include "OstrelApp/Widgets/Support/ClockText.h"
#include "OstrelApp/Widgets/Support/Paint.h"

#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <cmath>

namespace ostrel {

LineChart::LineChart(int height, QWidget* parent) : QWidget(parent) {
  setFixedHeight(height);
  setMinimumWidth(200);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LineChart::setModel(ChartModel model) {
  // The pages hand the chart a model at every change of the monitor, most of which leave it as
  // it was: only a new one is drawn.
  if (model == model_) return;
  model_ = std::move(model);
  update();
}

LineChart::Label LineChart::label(const QString& text, const QFont& font) {
  if (labelFont_ != font || labels_.size() > mostLabels) {
    labels_.clear();
    labelFont_ = font;
  }
  auto found = labels_.find(text);
  if (found == labels_.end()) {
    QStaticText laidOut(text);
    laidOut.setTextFormat(Qt::PlainText);
    laidOut.prepare(QTransform(), font);
    found = labels_.insert(text, Label{std::move(laidOut), QFontMetricsF(font).horizontalAdvance(text)});
  }
  return *found;
}

void LineChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont small = font();
  small.setPixelSize(10);
  painter.setFont(small);
  QFontMetricsF metrics(small);
  const QColor faint = Paint::color(Palette::whiteAt(0.12));
  const QColor labels = Paint::color(Palette::secondary);
  // The chart is drawn every second with the same few labels: each is laid out once (label()) and
  // drawn with its baseline at `baseline`.
  auto drawLabel = [&](qreal left, qreal baseline, const Label& text) {
    painter.drawStaticText(QPointF(left, baseline - metrics.ascent()), text.text);
  };

  auto number = [](double value) { return QString::number(value, 'g', 6); };
  qreal yLabelWidth = label(Paint::text(model_.yTitle), small).advance;
  for (double tick : model_.yTicks) yLabelWidth = std::max(yLabelWidth, label(number(tick), small).advance);

  // The legend above the plot, at the trailing edge.
  qreal legendHeight = metrics.height() + 4;
  qreal x = width();
  for (auto it = model_.series.rbegin(); it != model_.series.rend(); ++it) {
    const Label name = label(Paint::text(it->name), small);
    x -= name.advance;
    painter.setPen(labels);
    drawLabel(x, metrics.ascent(), name);
    x -= 10;
    painter.setBrush(Paint::color(it->color));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(x + 3, metrics.height() / 2), 3, 3);
    x -= 10;
  }

  QRectF plot(0, legendHeight + metrics.height() / 2, width() - yLabelWidth - 6,
              height() - legendHeight - metrics.height() / 2 - metrics.height() - 4);
  if (plot.width() <= 0 || plot.height() <= 0) return;
  double ySpan = model_.yMax - model_.yMin;
  double xSpan = model_.xMax - model_.xMin;
  auto yAt = [&](double v) {
    return ySpan > 0 ? plot.bottom() - (v - model_.yMin) / ySpan * plot.height() : plot.bottom();
  };
  auto xAt = [&](double t) {
    return xSpan > 0 ? plot.left() + (t - model_.xMin) / xSpan * plot.width() : plot.left();
  };

  // The grid lines lie on the pixel grid, one pixel wide: each is filled as a rectangle. Stroked
  // with antialiasing, a line across the chart costs a span per pixel, and Qt hands that many to
  // its painting threads, waking them at every repaint.
  const int left = static_cast<int>(std::floor(plot.left()));
  const int top = static_cast<int>(std::floor(plot.top()));
  const int across = static_cast<int>(std::floor(plot.right())) - left + 1;
  const int down = static_cast<int>(std::floor(plot.bottom())) - top + 1;
  auto gridRow = [&](qreal y) {
    painter.fillRect(QRect(left, static_cast<int>(std::floor(y)), across, 1), faint);
  };
  for (double tick : model_.yTicks) gridRow(yAt(tick));
  for (double tick : model_.xTicks)
    painter.fillRect(QRect(static_cast<int>(std::floor(xAt(tick))), top, 1, down), faint);
  gridRow(plot.bottom());

  painter.setPen(labels);
  // In a short chart the marks may sit closer than a line of text: a label is left out when it
  // would touch the one drawn before it.
  qreal lastLabel = 1e9;
  for (double tick : model_.yTicks) {
    qreal y = yAt(tick);
    if (lastLabel - y < metrics.height()) continue;
    drawLabel(plot.right() + 6, y + metrics.ascent() / 2 - 1, label(number(tick), small));
    lastLabel = y;
  }
  // The y title sits at the leading end of the legend's line, clear of the marks.
  if (!model_.yTitle.empty()) drawLabel(0, metrics.ascent(), label(Paint::text(model_.yTitle), small));
  // Hours and minutes as the application's language writes them, no seconds; marks within one
  // minute read the same, and the first stands for them.
  for (const auto& [tick, text] : ClockText::marks(model_.xTicks)) {
    const Label time = label(text, small);
    qreal px = std::clamp(xAt(tick) - time.advance / 2, plot.left(), plot.right() - time.advance);
    drawLabel(px, plot.bottom() + 3 + metrics.ascent(), time);
  }

  painter.save();
  painter.setClipRect(plot.adjusted(-2, -2, 2, 2));
  for (const auto& series : model_.series) {
    if (series.points.empty()) continue;
    QPainterPath path;
    path.moveTo(xAt(series.points.front().first), yAt(series.points.front().second));
    for (std::size_t i = 1; i < series.points.size(); ++i)
      path.lineTo(xAt(series.points[i].first), yAt(series.points[i].second));
    painter.setPen(QPen(Paint::color(series.color), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    if (series.points.size() == 1) {
      painter.setBrush(Paint::color(series.color));
      painter.drawEllipse(QPointF(xAt(series.points[0].first), yAt(series.points[0].second)), 2, 2);
    } else {
      painter.drawPath(path);
    }
  }
  painter.restore();

  if (model_.overlay) {
    QFont caption = font();
    caption.setPixelSize(11);
    painter.setFont(caption);
    painter.setPen(labels);
    painter.drawText(QRectF(rect()), Qt::AlignCenter, Paint::text(*model_.overlay));
  }
}

}  // namespace ostrel
