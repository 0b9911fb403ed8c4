#include "OstrelApp/Widgets/Components/LineChart.h"

#include "OstrelApp/Widgets/Support/Paint.h"

#include <QDateTime>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace ostrel {

LineChart::LineChart(int height, QWidget* parent) : QWidget(parent) {
  setFixedHeight(height);
  setMinimumWidth(200);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LineChart::setModel(ChartModel model) {
  model_ = std::move(model);
  update();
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

  auto number = [](double value) { return QString::number(value, 'g', 6); };
  qreal yLabelWidth = metrics.horizontalAdvance(Paint::text(model_.yTitle));
  for (double tick : model_.yTicks)
    yLabelWidth = std::max(yLabelWidth, metrics.horizontalAdvance(number(tick)));

  // The legend above the plot, at the trailing edge.
  qreal legendHeight = metrics.height() + 4;
  qreal x = width();
  for (auto it = model_.series.rbegin(); it != model_.series.rend(); ++it) {
    QString name = Paint::text(it->name);
    qreal w = metrics.horizontalAdvance(name);
    x -= w;
    painter.setPen(labels);
    painter.drawText(QPointF(x, metrics.ascent()), name);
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

  painter.setPen(QPen(faint, 1));
  for (double tick : model_.yTicks) {
    qreal y = yAt(tick);
    painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
  }
  for (double tick : model_.xTicks) {
    qreal px = xAt(tick);
    painter.drawLine(QPointF(px, plot.top()), QPointF(px, plot.bottom()));
  }
  painter.drawLine(plot.bottomLeft(), plot.bottomRight());

  painter.setPen(labels);
  // In a short chart the marks may sit closer than a line of text: a label is left out when it
  // would touch the one drawn before it.
  qreal lastLabel = 1e9;
  for (double tick : model_.yTicks) {
    qreal y = yAt(tick);
    if (lastLabel - y < metrics.height()) continue;
    painter.drawText(QPointF(plot.right() + 6, y + metrics.ascent() / 2 - 1), number(tick));
    lastLabel = y;
  }
  // The y title sits at the leading end of the legend's line, clear of the marks.
  if (!model_.yTitle.empty()) painter.drawText(QPointF(0, metrics.ascent()), Paint::text(model_.yTitle));
  // Hours and minutes in the locale's form (with its AM/PM marker where it uses one), no seconds.
  QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
  format.remove(":ss").remove(".ss");
  QString previous;
  for (double tick : model_.xTicks) {
    QString text = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::llround(tick))).toString(format);
    if (text == previous) continue;  // marks within one minute read the same: the first stands for them
    previous = text;
    qreal w = metrics.horizontalAdvance(text);
    qreal px = std::clamp(xAt(tick) - w / 2, plot.left(), plot.right() - w);
    painter.drawText(QPointF(px, plot.bottom() + 3 + metrics.ascent()), text);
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
