#pragma once

#include "CleanKit/Pulse/PulseRecord.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;

namespace ostrel {

class PulseRecorder;
class SegmentedPicker;

// The load of the last hour or 6 hours from the recorder's records, under the pulse card's
// programs: a header with the span switch, an area and line of the load per core, and, after a
// tap, the time, load and busiest programs of the nearest record. Takes no space while the
// recorder holds fewer than two records; a `steady` chart takes its place and size from the start
// (its plot saying that it waits for readings), so that nothing under it moves when the records
// come. Built once; it redraws when the records change.
class PulseHistoryChart : public QWidget {
  Q_OBJECT
 public:
  explicit PulseHistoryChart(PulseRecorder& recorder, QWidget* parent = nullptr, bool steady = false);
  ~PulseHistoryChart() override;

  int hours() const { return hours_; }
  // Says its title and caption again in the language in force.
  void followLanguage() { refresh(); }
  void setHours(int hours);
  const std::optional<PulseRecord>& picked() const { return picked_; }
  // A tap at this x in the plot's own coordinates.
  void pickAt(double x);
  // The time labels under the plot, as it draws them: hours and minutes in the application's
  // language, none repeating another.
  std::vector<QString> timeLabels() const;

 private:
  class Plot;
  void refresh();
  std::vector<PulseRecord> records() const;

  PulseRecorder& recorder_;
  bool steady_;
  int subscription_ = 0;
  int hours_ = 1;
  std::optional<PulseRecord> picked_;
  QLabel* title_;
  SegmentedPicker* span_;
  Plot* plot_;
  QLabel* caption_;
};

}  // namespace ostrel
