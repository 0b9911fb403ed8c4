/*
 * Turns a sensor snapshot, a pulse reading and memory and disk figures into the ring gauges and
 * chips of the overview page. The gauges form a fixed row: a card whose input is missing stays in
 * place with an unset value and a dash, and is filled in once the reading is there. The chips work
 * the other way round, so a missing fact leaves its chip out. Both lists are built afresh from the
 * arguments, and the two share no state.
 */
#include "OstrelApp/Models/Views/OverviewPageRules.h"

#include "CleanKit/Format/ByteFormat.h"
#include "CleanKit/Format/MemoryFormat.h"
#include "OstrelApp/Models/Formatting/TemperatureText.h"
#include "OstrelApp/Models/Views/MonitorDisplay.h"
#include "OstrelL10n/L10n.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/printf.h>

namespace ostrel::OverviewPageRules {

namespace {
const std::vector<Rgba> heat{Palette::green, Palette::yellow, Palette::orange, Palette::red};
// The disk ring fills with used space, so these colours run from an empty disk to a full one.
const std::vector<Rgba> space{Palette::cyan, Palette::blue, Palette::purple, Palette::pink};
}  // namespace

std::vector<Gauge> gauges(const GaugeInputs& in) {
  std::vector<Gauge> result;

  std::optional<double> hottest, cpu, gpu;
  if (in.snapshot) {
    hottest = in.snapshot->maximumKnownTemperature();
    cpu = in.snapshot->cpu();
    gpu = in.snapshot->gpu();
  }
  // The ring spans 30 to 110 °C: 70 °C gives (70 − 30) / 80 = 0.5. The share is not clamped here,
  // so 20 °C gives −0.125. It does not depend on the Fahrenheit setting, which reaches the texts
  // alone.
  Gauge temperature{tr("Temperature"),
                    hottest ? std::optional<double>((*hottest - 30) / 80) : std::nullopt,
                    tempText(hottest, in.fahrenheit),
                    tr("hottest"),
                    heat,
                    "CPU " + tempText(cpu, in.fahrenheit) + " · GPU " + tempText(gpu, in.fahrenheit),
                    Gauge::Action::openSensors};
  result.push_back(std::move(temperature));

  Gauge load{tr("CPU load"), std::nullopt, "—", tr("load per core"), heat, "", Gauge::Action::scrollToPulse};
  if (in.pulse) {
    double perCore = in.pulse->busy();
    // A full ring means a load of 2 per core, so a load of 1.0 per core fills half of it.
    load.value = perCore * 0.5;
    load.text = fmt::sprintf("%.1f×", perCore);
    load.detail = trCount(in.pulse->cores, "%1$@ core", "%1$@ cores") + " · " +
                  tr("load %1$@", fmt::sprintf("%.1f", in.pulse->load1));
  }
  result.push_back(std::move(load));

  Gauge memory{tr("Memory"),
               std::nullopt,
               "—",
               MachinePulse::memoryName(in.pulse ? in.pulse->memory : MachinePulse::Memory::normal),
               heat,
               "",
               Gauge::Action::openMemory};
  std::vector<std::string> lines;
  if (in.memory) {
    // The casts keep this from being an integer division, and the floor of 1 avoids dividing by
    // zero when the total is 0.
    double share = static_cast<double>(in.memory->used) /
                   static_cast<double>(std::max<std::uint64_t>(in.memory->total, 1));
    memory.value = share;
    memory.text = fmt::sprintf("%.0f%%", share * 100);
    lines.push_back(
        tr("%1$@ of %2$@", MemoryFormat::string(in.memory->used), MemoryFormat::string(in.memory->total)));
  }
  // Swap comes from the pulse and not from the memory figures, so this line can appear while the
  // ring is still unset.
  if (in.pulse && in.pulse->swapUsedMB >= 1)
    lines.push_back(tr("swap %1$@", MemoryFormat::stringFromMebibytes(in.pulse->swapUsedMB)));
  // The line break goes between lines, so a single line gets none and no lines leave the detail
  // empty.
  for (std::size_t i = 0; i < lines.size(); ++i) memory.detail += (i ? "\n" : "") + lines[i];
  result.push_back(std::move(memory));

  Gauge disk{tr("Disk"), std::nullopt, "—", tr("free"), space, "", Gauge::Action::openDisk};
  if (in.disk) {
    double total = static_cast<double>(std::max<std::int64_t>(in.disk->total, 1));
    // The ring shows the used share while the text gives the free space: 100 available of 400
    // fills 0.75.
    disk.value = 1 - static_cast<double>(in.disk->available) / total;
    disk.text = ByteFormat::string(in.disk->available);
    disk.detail = tr("%1$@ in all", ByteFormat::string(in.disk->total));
  }
  result.push_back(std::move(disk));
  return result;
}

std::vector<Chip> chips(const Snapshot* snapshot, bool failsafe) {
  std::vector<Chip> result;
  if (!snapshot) return result;
  if (!snapshot->fans.empty()) {
    // A NaN speed never replaces the highest so far. If no fan has a usable speed this stays at
    // minus infinity, which wholeNumber turns into a dash.
    double highest = -INFINITY;
    bool manual = false;
    for (const auto& fan : snapshot->fans) {
      highest = std::max(highest, fan.rpm);
      // One manual fan among several is enough for the caption to say manual.
      manual = manual || fan.manual;
    }
    if (failsafe)
      result.push_back({"exclamationmark.triangle.fill", Palette::orange, tr("%1$@ rpm", wholeNumber(highest)),
                        tr("Failsafe: fans on Auto"), MainPage::fans()});
    else
      result.push_back({"fan.fill", Palette::blue, tr("%1$@ rpm", wholeNumber(highest)),
                        manual ? tr("manual") : tr("auto"), MainPage::fans()});
  }
  if (auto power = snapshot->systemPower()) {
    result.push_back(
        {"bolt.fill", Palette::yellow, fmt::sprintf("%.1f W", *power), tr("System"), MainPage::sensors()});
  }
  if (snapshot->battery && snapshot->battery->percent) {
    const BatteryInfo& battery = *snapshot->battery;
    // The colour is decided on the unrounded charge: 20 is green, while 19.6 is red although it
    // reads as "20%". Health is held as a share, so 0.87 is shown as 87.
    result.push_back(
        {battery.charging ? "battery.100.bolt" : "battery.75",
         *battery.percent < 20 ? Palette::red : Palette::green, fmt::sprintf("%.0f%%", *battery.percent),
         battery.health ? tr("health %1$@%%", fmt::sprintf("%.0f", *battery.health * 100)) : tr("Battery"),
         MainPage::sensors()});
  }
  return result;
}

}  // namespace ostrel::OverviewPageRules
