#pragma once

#include "CleanKit/Pulse/MachinePulse.h"
#include "OstrelApp/Models/Components/Palette.h"
#include "OstrelApp/Models/Pages/MainPage.h"
#include "OstrelApp/Models/System/SystemStats.h"
#include "OstrelKit/Model/Snapshot.h"

#include <optional>
#include <string>
#include <vector>

namespace ostrel::OverviewPageRules {

// One ring-gauge card of the overview page.
struct Gauge {
  enum class Action { openSensors, scrollToPulse, openMemory, openDisk };
  std::string title;
  std::optional<double> value;  // the ring's filled share before clamping
  std::string text;             // inside the ring
  std::string caption;          // under it
  std::vector<Rgba> colors;     // low to high
  std::string detail;           // one or two lines under the card
  Action action = Action::openSensors;
};

struct GaugeInputs {
  const Snapshot* snapshot = nullptr;
  std::optional<MachinePulse> pulse;
  std::optional<SystemStats::Memory> memory;
  std::optional<SystemStats::Disk> disk;
  bool fahrenheit = false;
};

// Temperature, CPU load, Memory and Disk, left to right.
std::vector<Gauge> gauges(const GaugeInputs& inputs);

// One chip: symbol, colour, value and caption; every chip opens a page.
struct Chip {
  std::string symbol;
  Rgba color;
  std::string value;
  std::string caption;
  MainPage target;
};

// Fans (with at least one fan), system power (with a reading) and battery (with a known charge),
// in this order, each only when its fact is there; none without a snapshot. While the fan helper's
// failsafe holds the fans (`failsafe`) the fans' chip says so, in orange, where it says manual or auto.
std::vector<Chip> chips(const Snapshot* snapshot, bool failsafe);

}  // namespace ostrel::OverviewPageRules
