#pragma once

#include "OstrelApp/Models/Components/Palette.h"
#include "OstrelApp/Models/Monitor/HistoryPoint.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

// A line chart over the monitor's history, computed apart from its painting: the series with
// their points (x in seconds since the epoch), both axes' ranges and marks, the y title and the
// text shown over an empty chart. The widget only draws this.
struct ChartModel {
  struct Series {
    std::string name;
    Rgba color;
    std::vector<std::pair<double, double>> points;
    bool operator==(const Series&) const = default;
  };
  std::vector<Series> series;
  double xMin = 0, xMax = 0;
  std::vector<double> xTicks;
  double yMin = 0, yMax = 1;
  std::vector<double> yTicks;
  std::string yTitle;
  std::optional<std::string> overlay;
  bool operator==(const ChartModel&) const = default;

  // The CPU and GPU temperatures: one line per sensor with a finite value, y in the user's unit
  // over temperatureDomain, titled "°C" or "°F"; with no finite value at all the overlay reads
  // "Waiting for temperature readings…".
  static ChartModel temperatures(const std::vector<HistoryPoint>& history, bool fahrenheit);
  // The fans of the machine, named as the fan cards name them (`names`, by position): positions
  // past them (an earlier machine's fans, still in the history) get no line and no legend entry.
  // Without names (no sample yet) every position of the samples, "Fan 2" in the language in force;
  // y from 0 to a rounded maximum.
  static ChartModel fans(const std::vector<HistoryPoint>& history,
                         const std::vector<std::string>& names = {});

  // The temperature chart's y range: the smallest finite CPU/GPU value minus 5 but never above 20,
  // up to the largest plus 5 but never below 105; 15 … 110 without a value; converted to °F
  // (×9/5+32) when asked.
  static std::pair<double, double> temperatureDomain(const std::vector<HistoryPoint>& history,
                                                     bool fahrenheit);

  // About four time marks: multiples of the smallest of 1 s, 2 s, 5 s, 10 s, 15 s, 30 s, 1, 2, 5,
  // 10, 15, 30 min, 1 h that splits the range into at most four steps.
  static std::vector<double> timeTicks(double from, double to);
  // Marks for an axis labelled with hours and minutes alone: multiples of the smallest of 1, 2, 5,
  // 10, 15, 30 min, 1, 2, 3, 6, 12 h that splits the range into at most `steps` steps, so that no
  // two marks fall in one minute and read the same (a range shorter than a minute gets at most
  // the one whole minute inside it).
  static std::vector<double> clockTicks(double from, double to, int steps);
  // Marks on multiples of the smallest 1, 2 or 5 × 10^k step that splits the range into at most
  // five steps.
  static std::vector<double> valueTicks(double from, double to);
};

// The colours a chart gives its series in order (blue, green, orange, purple, red, cyan), repeating.
Rgba chartSeriesColor(std::size_t index);

}  // namespace ostrel
