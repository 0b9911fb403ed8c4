/*
 * Draws the recorder's recent load as a filled line and shows the details of the record nearest to
 * a tap. The chart holds the state (the span in hours and the picked record), while the plot keeps
 * no data and asks the chart for its records at every paint. A recorder notice, the span switch
 * and a tap all lead to refresh(), which sets the texts and visibility and schedules the repaint.
 * Painting, time labels and taps share one time range, so a tap lands on the record drawn under
 * it.
 */
#include "OstrelApp/Widgets/Pulse/PulseHistoryChart.h"

#include "OstrelApp/Models/Pulse/PulseRecorder.h"
#include "OstrelApp/Models/Views/ChartModel.h"
#include "OstrelApp/Models/Views/PulseHistoryRules.h"
#include "OstrelApp/Widgets/Components/SegmentedPicker.h"
#include "OstrelApp/Widgets/Components/ViewParts.h"
#include "OstrelApp/Widgets/Support/ClockText.h"
#include "OstrelApp/Widgets/Support/Paint.h"
#include "OstrelL10n/L10n.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

namespace ostrel {

// The plot: orange area and line of the load per core over the span, the picked record's rule,
// about three time labels under it, each on a whole minute and none repeating another.
class PulseHistoryChart::Plot : public QWidget {
 public:
  // 46 pixels for the curve and 14 below for the time labels; paintEvent() draws its area with the
  // same 46.
  explicit Plot(PulseHistoryChart& chart) : chart_(chart) {
    setFixedHeight(46 + 14);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

  // The span's time range in seconds; the records' first and last time.
  std::pair<double, double> range(const std::vector<PulseRecord>& records) const {
    // Without records the range is the chosen span ending now, for 6 hours 21600 seconds, so the
    // time labels still have something to stand on.
    if (records.empty()) {
      const double end = secondsSince1970(currentDate());
      return {end - chart_.hours_ * 3600.0, end};
    }
    // Relies on the records being in time order, the oldest first.
    double from = secondsSince1970(records.front().t);
    double to = secondsSince1970(records.back().t);
    // A single record gives a range of zero length; one second more keeps the divisions by (to -
    // from) defined and puts that record at the left edge.
    if (to <= from) to = from + 1;
    return {from, to};
  }

  void mousePressEvent(QMouseEvent* event) override { chart_.pickAt(event->position().x()); }

  void paintEvent(QPaintEvent*) override {
    // Fetched once per paint, so that range, peak, curve and labels all describe the same records.
    const auto records = chart_.records();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(0, 0, width(), 46);
    // Plain names rather than a structured binding: the lambdas below capture them, which clang 14
    // refuses for a binding.
    const auto span = range(records);
    const double from = span.first;
    const double to = span.second;
    // The scale reaches at least 1, so a quiet machine stays low in the plot and nothing is
    // divided by zero. With a peak of 1 a load of 0.5 is drawn at y = 46 - 0.5 * 44 = 24; the 2
    // pixels held back keep the highest point off the upper edge.
    double peak = 1;
    for (const auto& record : records) peak = std::max(peak, PulseHistoryRules::load(record));
    auto xAt = [&](double t) { return area.left() + (t - from) / (to - from) * area.width(); };
    auto yAt = [&](double value) { return area.bottom() - value / peak * (area.height() - 2); };
    const QColor orange = Paint::color(Palette::orange);
    // Asks about all the recorder holds, not just the chosen span; when that suffices but the span
    // has no records, neither branch draws.
    if (!PulseHistoryRules::shows(chart_.recorder_.recent())) {
      // A steady chart, shown before there is a load to draw.
      QFont note = font();
      note.setPixelSize(10);
      painter.setFont(note);
      painter.setPen(Paint::color(Palette::secondary));
      painter.drawText(area, Qt::AlignCenter, Paint::text(ostrel::tr("Waiting for load readings…")));
    } else if (!records.empty()) {
      QPainterPath line;
      QPainterPath fill;
      // The area starts on the base line, follows the points and returns to the base line under
      // the last one. The line is a path of its own, so that the base and sides are not stroked.
      fill.moveTo(xAt(secondsSince1970(records.front().t)), area.bottom());
      for (size_t i = 0; i < records.size(); ++i) {
        const QPointF point(xAt(secondsSince1970(records[i].t)), yAt(PulseHistoryRules::load(records[i])));
        if (i == 0)
          line.moveTo(point);
        else
          line.lineTo(point);
        fill.lineTo(point);
      }
      fill.lineTo(xAt(secondsSince1970(records.back().t)), area.bottom());
      fill.closeSubpath();
      QColor translucent = orange;
      translucent.setAlphaF(0.25);
      painter.fillPath(fill, translucent);
      painter.setPen(QPen(orange, 1.5));
      painter.drawPath(line);
    }
    // The rule needs the picked record to be among those drawn: one older than the span would lie
    // left of the plot, so it gets no rule.
    if (chart_.picked_) {
      const double t = secondsSince1970(chart_.picked_->t);
      for (const auto& record : records) {
        if (record.t != chart_.picked_->t) continue;
        painter.setPen(QPen(Paint::color(Palette::secondary), 1));
        painter.drawLine(QPointF(xAt(t), area.top()), QPointF(xAt(t), area.bottom()));
        break;
      }
    }
    QFont small = font();
    small.setPixelSize(10);
    painter.setFont(small);
    painter.setPen(Paint::color(Palette::secondary));
    for (const auto& [t, text] : labels(records)) {
      const double w = QFontMetricsF(small).horizontalAdvance(text);
      // Centred under its time but kept inside the plot: a label 30 wide at the left edge would
      // start at -15 and is moved to 0.
      const double x = std::clamp(xAt(t) - w / 2, 0.0, width() - w);
      painter.drawText(QPointF(x, height() - 2), text);
    }
  }

  std::vector<std::pair<double, QString>> labels(const std::vector<PulseRecord>& records) const {
    const auto [from, to] = range(records);
    return ClockText::marks(ChartModel::clockTicks(from, to, 2));
  }

 private:
  PulseHistoryChart& chart_;
};

PulseHistoryChart::PulseHistoryChart(PulseRecorder& recorder, QWidget* parent, bool steady)
    : QWidget(parent), recorder_(recorder), steady_(steady) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(28, 0, 0, 0);
  column->setSpacing(4);
  auto* header = new QHBoxLayout;
  title_ = ViewParts::label("", 10, Palette::secondary);
  header->addWidget(title_);
  header->addStretch(1);
  // The first segment is chosen here, which matches the initial span of 1 hour.
  span_ = new SegmentedPicker({QStringLiteral("1h"), QStringLiteral("6h")}, 0, 80);
  span_->onChange = [this](int index) { setHours(index == 0 ? 1 : 6); };
  header->addWidget(span_);
  column->addLayout(header);
  plot_ = new Plot(*this);
  plot_->setObjectName("pulseHistoryPlot");
  column->addWidget(plot_);
  caption_ = ViewParts::label("", 10, Palette::secondary, QFont::Normal, true);
  caption_->setObjectName("pulseHistoryCaption");
  // Room for two lines of text; a longer caption does not push the card further apart.
  caption_->setMaximumHeight(caption_->fontMetrics().lineSpacing() * 2 + 2);
  column->addWidget(caption_);
  subscription_ = recorder_.subscribe([this] { refresh(); });
  // Comes last because it writes to the title, caption and plot made above.
  refresh();
}

PulseHistoryChart::~PulseHistoryChart() {
  // The callback holds this chart's pointer, so it must be gone before the chart is.
  recorder_.unsubscribe(subscription_);
}

std::vector<PulseRecord> PulseHistoryChart::records() const {
  // The span is cut against the present time at each call, so a repaint can show fewer records
  // than the last one.
  return PulseHistoryRules::records(recorder_.recent(), hours_, currentDate());
}

std::vector<QString> PulseHistoryChart::timeLabels() const {
  std::vector<QString> texts;
  for (const auto& [t, text] : plot_->labels(records())) texts.push_back(text);
  return texts;
}

void PulseHistoryChart::setHours(int hours) {
  hours_ = hours;
  // When the switch itself led here it already shows the choice; a call from code has to move it.
  // Any span but 1 is shown as the second segment.
  if (span_->chosen() != (hours == 1 ? 0 : 1)) span_->choose(hours == 1 ? 0 : 1);
  refresh();
}

void PulseHistoryChart::pickAt(double x) {
  const auto records = this->records();
  const auto [from, to] = plot_->range(records);
  if (plot_->width() <= 0) return;
  // The reverse of the plot's xAt: in a plot 300 wide over 3600 seconds, x = 75 is 900 seconds
  // after the start. The width is checked first, as it is the divisor.
  const double t = from + x / plot_->width() * (to - from);
  if (!std::isfinite(t)) return;
  picked_ = PulseHistoryRules::nearest(records, dateFromSeconds(t));
  refresh();
}

void PulseHistoryChart::refresh() {
  // Unless steady, the chart gives up its place while there is too little to draw.
  ViewParts::setShown(*this, steady_ || PulseHistoryRules::shows(recorder_.recent()));
  title_->setText(Paint::text(ostrel::tr("Load, last %1$@ h", std::to_string(hours_))));
  caption_->setVisible(picked_.has_value());
  if (picked_) {
    const auto time = ClockText::hoursAndMinutes(secondsSince1970(picked_->t)).toStdString();
    caption_->setText(Paint::text(PulseHistoryRules::caption(*picked_, time)));
  }
  plot_->update();
}

}  // namespace ostrel
