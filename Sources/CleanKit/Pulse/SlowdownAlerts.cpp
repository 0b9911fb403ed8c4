#include "CleanKit/Pulse/SlowdownAlerts.h"

#include "CleanKit/Format/MemoryFormat.h"
#include "OstrelL10n/L10n.h"

#include <fmt/format.h>

#include <functional>

namespace ostrel {
namespace {

using Hog = MachinePulse::Hog;

// A window of length L takes the records at most L + 30 s old; a condition holds over it when the
// window is not empty, its oldest record is at least L − 30 s old and every record meets it. The
// 30 s on either side absorb the recorder's timer leeway.
constexpr double windowSlack = 30;
// Swap growth is judged against the first record of the last 15 minutes, whatever the limits.
constexpr double swapLookBack = 900;

double age(const PulseRecord& record, Date now) {
  return secondsSince1970(now) - secondsSince1970(record.t);
}

bool heldOver(const std::vector<PulseRecord>& records, Date now, double length,
              const std::function<bool(const PulseRecord&)>& condition) {
  bool any = false;
  double oldest = 0;
  for (const auto& record : records) {
    if (age(record, now) > length + windowSlack) continue;
    if (!any) oldest = age(record, now);
    any = true;
    if (!condition(record)) return false;
  }
  return any && oldest >= length - windowSlack;
}

const Hog* heaviest(const std::vector<Hog>& hogs) {
  const Hog* best = nullptr;
  for (const auto& hog : hogs) {
    if (best == nullptr || hog.memoryKB > best->memoryKB) best = &hog;
  }
  return best;
}

// The advice text of the first program with that name, when it has advice.
std::optional<std::string> adviceText(const std::vector<Hog>& hogs, const std::string& name) {
  for (const auto& hog : hogs) {
    if (hog.name != name) continue;
    if (hog.advice) return hog.advice->text;
    return std::nullopt;
  }
  return std::nullopt;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

}  // namespace

std::vector<SlowdownAlerts::Alert> SlowdownAlerts::evaluate(const std::vector<PulseRecord>& records,
                                                            const MachinePulse& latest, Date now) {
  if (records.empty()) return {};
  const PulseRecord& last = records.back();
  const Hog* largest = heaviest(latest.hogs);
  const std::optional<std::string> largestName = largest ? std::optional(largest->name) : std::nullopt;
  std::vector<Alert> candidates;

  if (static_cast<double>(last.swapUsedMB) / 1024.0 >= limits.swapGB) {
    const PulseRecord* first = nullptr;
    for (const auto& record : records) {
      if (age(record, now) <= swapLookBack) {
        first = &record;
        break;
      }
    }
    if (first != nullptr && first->swapUsedMB < last.swapUsedMB) {
      std::string second;
      if (largest) {
        second = adviceText(latest.hogs, largest->name)
                     .value_or(tr("%1$@ uses %2$@.", largest->name,
                                  MemoryFormat::stringFromKibibytes(largest->memoryKB)));
      }
      const std::string opening = tr("%1$@ of memory has been moved to the disk and it keeps growing.",
                                     MemoryFormat::stringFromKibibytes(last.swapUsedMB * 1024));
      candidates.push_back(Alert{"swap", tr("Your Mac is running out of memory"),
                                 joined({opening, second}, " "), largestName});
    }
  }

  if (heldOver(records, now, limits.memoryCriticalFor,
               [](const PulseRecord& record) { return record.memory == MachinePulse::Memory::critical; })) {
    std::string body;
    if (largest) {
      body = adviceText(latest.hogs, largest->name)
                 .value_or(tr("%1$@ uses the most memory (%2$@).", largest->name,
                              MemoryFormat::stringFromKibibytes(largest->memoryKB)));
    }
    candidates.push_back(Alert{"memory", tr("Memory is critically low"), body, largestName});
  }

  for (const auto& program : last.top) {
    if (program.cpu < limits.cpuPercent) continue;
    const bool busyThroughout = heldOver(records, now, limits.cpuFor, [&](const PulseRecord& record) {
      for (const auto& other : record.top) {
        if (other.name == program.name && other.cpu >= limits.cpuPercent) return true;
      }
      return false;
    });
    if (!busyThroughout) continue;
    std::vector<std::string> extras;
    if (program.project) extras.push_back(*program.project);
    if (program.owner) extras.push_back(tr("started by %1$@", *program.owner));
    const std::string opening = tr("It is using %1$@ cores.", fmt::format("{:.1f}", program.cpu / 100.0));
    candidates.push_back(Alert{"cpu:" + program.name, tr("%1$@ has been busy for 10 minutes", program.name),
                               joined({opening, joined(extras, " \u00B7 ")}, " "), program.name});
  }

  if (last.thermal == MachinePulse::Thermal::serious || last.thermal == MachinePulse::Thermal::critical) {
    std::string body;
    std::optional<std::string> program;
    if (!last.top.empty()) {
      body = tr("%1$@ is the busiest program.", last.top.front().name);
      program = last.top.front().name;
    }
    candidates.push_back(
        Alert{"thermal", tr("Your Mac is too hot and is slowing itself down"), body, program});
  }

  // The cooldown looks at the firing times as they were before this call, so two alerts of one
  // key in the same call both come back.
  const auto before = lastFired;
  std::vector<Alert> kept;
  for (auto& alert : candidates) {
    const auto fired = before.find(alert.key);
    if (fired != before.end() && secondsSince1970(now) - secondsSince1970(fired->second) < limits.cooldown)
      continue;
    lastFired[alert.key] = now;
    kept.push_back(std::move(alert));
  }
  return kept;
}

}  // namespace ostrel
