#pragma once

#include "OstrelApp/Models/Components/Palette.h"
#include "OstrelKit/Fans/FanPolicy.h"
#include "OstrelKit/Model/Snapshot.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// What the overview panel of the popover shows, decided apart from its widgets.
namespace OverviewPanel {

// The line under the title that names the machine: its model, said to be the simulated machine's
// (temperatures, fans and model come from the simulated machine on this system, never from this
// computer's own hardware); empty while the model is not known.
std::string machineLine(const std::string& model);

// One sensor group's line: its name, a bar filled to temperature ÷ 100 in the temperature colour,
// and the temperature in the user's unit.
struct GroupRow {
  SensorGroup group = SensorGroup::other;
  std::string name;
  double fraction = 0;
  Rgba color;
  std::string value;
};
// A row per group in declaration order, for the groups that have a hottest known temperature.
std::vector<GroupRow> groupRows(const Snapshot& snapshot, bool fahrenheit);

// One fan's line: symbol and bar orange while the fan is under manual control (symbol secondary,
// bar blue otherwise), the bar at (rpm − min) ÷ (max − min), the speed and the help text.
struct FanRow {
  std::string name;
  Rgba symbolColor;
  Rgba barColor;
  double fraction = 0;
  std::string speed;  // "%1$@ rpm"
  std::string help;   // "%1$@–%2$@ rpm · %3$@"
};
FanRow fanRow(const FanReading& fan);

// The policy a fan is shown with: its pending policy, else the helper's, else automatic.
FanPolicy currentPolicy(int fan, const std::map<int, FanPolicy>& policies,
                        const std::map<int, FanPolicy>& pending);

// A fixed speed that is finite and below the fan's maximum, or a curve.
bool isCustom(const FanPolicy& policy, const FanReading& fan);

// The quick switch of one fan. The shown policy is known when the helper's policies were read, or
// when the user's own choice waits for the helper while a setup runs that will send it: then that
// choice is highlighted. A choice kept after the setup stopped (no helper installed, no password
// prompt) is in force nowhere and is not shown. With neither, nothing is highlighted and "Custom"
// is hidden, since what is in force is not known. While the helper's failsafe holds the fans
// (`failsafe`), what they do is shown: Auto, unless the policy runs the fan flat out, which the
// failsafe lets through.
struct QuickSwitch {
  bool autoHighlighted = false;
  bool maxHighlighted = false;
  bool customShown = false;
  bool enabled = true;
};
QuickSwitch quickSwitch(const FanReading& fan, const std::map<int, FanPolicy>& policies,
                        const std::map<int, FanPolicy>& pending, bool policiesAvailable, bool helperBusy,
                        bool settingUp, bool failsafe);

// The battery line; each optional part is left out when its inputs are missing.
struct BatteryRow {
  std::string symbol;
  std::optional<std::string> charge;
  std::optional<std::string> temperature;
  Rgba temperatureColor;
  std::optional<std::string> power;
  std::optional<std::string> health;
  std::optional<std::string> cycles;
};
BatteryRow batteryRow(const BatteryInfo& battery, bool fahrenheit);

}  // namespace OverviewPanel
}  // namespace ostrel
