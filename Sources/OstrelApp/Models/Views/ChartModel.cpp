/*
 * Computes the temperature and fan charts from the monitor's history. Each builder collects its
 * series, skipping values that are not finite, then sets the y range and its marks, and last the x
 * range through timeRange(). The three mark functions differ in how they choose a step and share
 * multiples() to lay the marks out. Temperatures stay in Celsius until a point or a range end is
 * stored, so both must be converted with the same flag.
 */
#include "OstrelApp/Models/Views/ChartModel.h"

#include "OstrelApp/Models/Views/MonitorDisplay.h"

#include "OstrelL10n/L10n.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

namespace ostrel {

namespace {

double seconds(std::chrono::system_clock::time_point time) {
  return std::chrono::duration<double>(time.time_since_epoch()).count();
}

double toUnit(double celsius, bool fahrenheit) {
  return fahrenheit ? celsius * 9 / 5 + 32 : celsius;
}

// The x range of the history's points; a single moment is widened by 30 s each way so it shows.
void timeRange(const std::vector<HistoryPoint>& history, ChartModel& model) {
  if (history.empty()) return;
  auto [first, last] = std::minmax_element(history.begin(), history.end(),
                                           [](const auto& a, const auto& b) { return a.time < b.time; });
  model.xMin = seconds(first->time);
  model.xMax = seconds(last->time);
  // Points less than a second apart count as one moment. The widening also gives timeTicks() a
  // range that is not empty, which it needs to return marks.
  if (model.xMax - model.xMin < 1) {
    model.xMin -= 30;
    model.xMax += 30;
  }
  model.xTicks = ChartModel::timeTicks(model.xMin, model.xMax);
}

// Marks are multiples of the step, not offsets from the start, so they stay on round values as the
// range moves. The slack of a billionth of a step keeps a mark that sits on either end despite
// rounding errors.
std::vector<double> multiples(double from, double to, double step) {
  std::vector<double> ticks;
  for (double tick = std::ceil(from / step - 1e-9) * step; tick <= to + step * 1e-9; tick += step)
    ticks.push_back(tick);
  return ticks;
}

}  // namespace

Rgba chartSeriesColor(std::size_t index) {
  static constexpr std::array<Rgba, 6> colors{Palette::blue,   Palette::green, Palette::orange,
                                              Palette::purple, Palette::red,   Palette::cyan};
  // Wraps around, so a seventh series is blue again.
  return colors[index % colors.size()];
}

std::pair<double, double> ChartModel::temperatureDomain(const std::vector<HistoryPoint>& history,
                                                        bool fahrenheit) {
  std::optional<double> low, high;
  for (const auto& point : history) {
    for (const auto& value : {point.cpu, point.gpu}) {
      if (!value || !std::isfinite(*value)) continue;
      low = low ? std::min(*low, *value) : *value;
      high = high ? std::max(*high, *value) : *value;
    }
  }
  // Readings from 45 to 70 give 20 to 105, so ordinary changes leave the axis still; a reading of
  // 12 lowers the start to 7. The limits are in Celsius and converted last: 20 to 105 becomes 68
  // to 221 °F.
  double lower = low ? std::min(*low - 5, 20.0) : 15;
  double upper = high ? std::max(*high + 5, 105.0) : 110;
  return {toUnit(lower, fahrenheit), toUnit(upper, fahrenheit)};
}

std::vector<double> ChartModel::clockTicks(double from, double to, int steps) {
  static constexpr std::array<double, 11> minutes{1, 2, 5, 10, 15, 30, 60, 120, 180, 360, 720};
  // Written as a negation so that NaN fails too. Equal ends are allowed here, unlike in
  // timeTicks(), and give one mark if that moment is a multiple of the step.
  if (!(to >= from) || !std::isfinite(from) || !std::isfinite(to)) return {};
  double step = minutes.back() * 60;
  for (double candidate : minutes) {
    // Three hours in at most 4 steps: 30 min would need 6, so 1 h is taken with 3. A step count
    // below 1 is treated as 1; a range too long for the last candidate keeps the 12 h step and
    // gets more marks.
    if ((to - from) / (candidate * 60) <= std::max(steps, 1)) {
      step = candidate * 60;
      break;
    }
  }
  return multiples(from, to, step);
}

std::vector<double> ChartModel::timeTicks(double from, double to) {
  static constexpr std::array<double, 13> steps{1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};
  if (!(to > from) || !std::isfinite(from) || !std::isfinite(to)) return {};
  // The fallback for ranges over four hours: they keep the one-hour step and get more marks, ten
  // steps for ten hours.
  double step = steps.back();
  for (double candidate : steps) {
    if ((to - from) / candidate <= 4) {
      step = candidate;
      break;
    }
  }
  return multiples(from, to, step);
}

std::vector<double> ChartModel::valueTicks(double from, double to) {
  if (!(to > from) || !std::isfinite(from) || !std::isfinite(to)) return {};
  // For 20 to 105 the raw step is 17 and the magnitude 10; 1 × 10 is too small, 2 × 10 fits, so
  // the marks are 20, 40, 60, 80 and 100. A raw step of 840 exceeds even 5 × 100 and takes the
  // preset 10 × 100.
  double raw = (to - from) / 5;
  double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  double step = 10 * magnitude;
  for (double factor : {1.0, 2.0, 5.0}) {
    if (factor * magnitude >= raw - 1e-12) {
      step = factor * magnitude;
      break;
    }
  }
  return multiples(from, to, step);
}

ChartModel ChartModel::temperatures(const std::vector<HistoryPoint>& history, bool fahrenheit) {
  ChartModel model;
  Series cpu{"CPU", chartSeriesColor(0), {}};
  Series gpu{"GPU", chartSeriesColor(1), {}};
  for (const auto& point : history) {
    double x = seconds(point.time);
    if (point.cpu && std::isfinite(*point.cpu)) cpu.points.emplace_back(x, toUnit(*point.cpu, fahrenheit));
    if (point.gpu && std::isfinite(*point.gpu)) gpu.points.emplace_back(x, toUnit(*point.gpu, fahrenheit));
  }
  // A sensor without points is left out only now, after its colour was given, so the GPU line
  // stays green when it is alone.
  if (!cpu.points.empty()) model.series.push_back(std::move(cpu));
  if (!gpu.points.empty()) model.series.push_back(std::move(gpu));
  if (model.series.empty()) model.overlay = tr("Waiting for temperature readings…");
  std::tie(model.yMin, model.yMax) = temperatureDomain(history, fahrenheit);
  model.yTicks = valueTicks(model.yMin, model.yMax);
  model.yTitle = fahrenheit ? "°F" : "°C";
  timeRange(history, model);
  return model;
}

ChartModel ChartModel::fans(const std::vector<HistoryPoint>& history, const std::vector<std::string>& names) {
  ChartModel model;
  double highest = 0;
  for (const auto& point : history) {
    // Positions past the machine's fans are an earlier machine's, still in the history.
    const std::size_t shown = names.empty() ? point.fans.size() : std::min(point.fans.size(), names.size());
    for (std::size_t i = 0; i < shown; ++i) {
      // Positions are visited in ascending order, so at most one series is missing here. It is
      // added before the finite check below: skipping it for a bad value would shift the index of
      // the fans after it.
      if (model.series.size() <= i) {
        const std::string name = i < names.size() ? names[i] : fanName(fmt::format("Fan {}", i + 1));
        model.series.push_back({name, chartSeriesColor(i), {}});
      }
      if (!std::isfinite(point.fans[i])) continue;
      model.series[i].points.emplace_back(seconds(point.time), point.fans[i]);
      highest = std::max(highest, point.fans[i]);
    }
  }
  // An automatic scale from zero: the highest speed rounded up to the next mark.
  model.yMin = 0;
  model.yMax = 1000;
  if (highest > 0) {
    auto ticks = valueTicks(0, highest);
    double step = ticks.size() > 1 ? ticks[1] - ticks[0] : highest;
    // A highest speed of 4200 has marks every 1000 and gives a top of 5000; the slack keeps
    // exactly 5000 from being pushed up to 6000.
    model.yMax = std::ceil(highest / step - 1e-9) * step;
  }
  model.yTicks = valueTicks(model.yMin, model.yMax);
  model.yTitle = "RPM";
  timeRange(history, model);
  return model;
}

}  // namespace ostrel
