/*
 * Picks the programs worth a restart by setting each one's current memory against its recorded
 * history. For each quittable program `find` builds a time line ending in the present reading,
 * tests it for growth, and tries the long-running rule only when that fails. `duration` words the
 * time spans for the suspects' sentences.
 */
#include "CleanKit/Pulse/MemoryRestartCandidates.h"

#include "OstrelL10n/L10n.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ostrel::MemorySuspects {
namespace {

constexpr double minimumWindow = 3'600;
constexpr size_t minimumPoints = 4;
constexpr std::int64_t minimumSizeToGrowKB = 512'000;
constexpr std::int64_t minimumGrowthKB = 307'200;
constexpr double growthFactor = 1.5;
constexpr double staysUpFactor = 0.9;
constexpr double longRunningAge = 86'400;
constexpr std::int64_t longRunningSizeKB = 1'572'864;

// The whole number of `value`, truncated toward zero, in decimal; at least `floor`.
std::string whole(double value, long long floor) {
  // A value that is not finite or is too large yields `floor`, since converting a double beyond
  // the range of `long long` is undefined.
  long long number = floor;
  if (std::isfinite(value) && value < 9.2e18)
    number = std::max(floor, static_cast<long long>(std::max(value, -9.2e18)));
  return std::to_string(number);
}

}  // namespace

std::vector<MemorySuspect> find(const std::vector<MachinePulse::Hog>& programs,
                                const std::vector<ProgramMemoryRecord>& history, Date now) {
  const double nowSeconds = secondsSince1970(now);
  std::vector<MemorySuspect> suspects;
  for (const auto& program : programs) {
    if (!program.quittable) continue;
    std::vector<std::pair<double, std::int64_t>> points;
    for (const auto& record : history) {
      if (record.programs.empty()) continue;
      const auto found = record.programs.find(program.id);
      if (found != record.programs.end()) points.emplace_back(secondsSince1970(record.t), found->second);
    }
    // The present reading closes the list, so `front()` below is valid even without history, and
    // the minimum of 4 points means three records plus this one.
    points.emplace_back(nowSeconds, program.memoryKB);

    const std::int64_t current = program.memoryKB;
    // Takes the first point as the oldest, which holds only while `history` is ordered oldest
    // first.
    bool growing = nowSeconds - points.front().first >= minimumWindow && points.size() >= minimumPoints &&
                   current >= minimumSizeToGrowKB;
    std::int64_t low = 0;
    double lowTime = 0;
    if (growing) {
      low = points.front().second;
      lowTime = points.front().first;
      std::int64_t high = points.front().second;
      for (const auto& [time, kB] : points) {
        // The strict comparison keeps the earliest of equal low points, so the reported span
        // reaches back to when the low was first seen.
        if (kB < low) {
          low = kB;
          lowTime = time;
        }
        high = std::max(high, kB);
      }
      // With a low of 400,000 kB, a high of 780,000 and 720,000 now, growth is 320,000 (at least
      // 307,200), 1.5 × the low is 600,000 and 0.9 × the high is 702,000, so the program counts as
      // growing. At 700,000 now it would have dropped too far from its high.
      growing = current - low >= minimumGrowthKB &&
                static_cast<double>(current) >= growthFactor * static_cast<double>(low) &&
                static_cast<double>(current) >= staysUpFactor * static_cast<double>(high);
    }
    if (growing) {
      suspects.push_back(MemorySuspect{program.id, program.name, MemorySuspect::Kind::growing, current,
                                       current - low, nowSeconds - lowTime, program.uptime});
    } else if (program.uptime && *program.uptime >= longRunningAge && current >= longRunningSizeKB) {
      suspects.push_back(MemorySuspect{program.id, program.name, MemorySuspect::Kind::longRunning, current,
                                       std::nullopt, std::nullopt, program.uptime});
    }
  }
  // Stable, so suspects equal in kind and memory keep the order of `programs`.
  std::stable_sort(suspects.begin(), suspects.end(), [](const MemorySuspect& a, const MemorySuspect& b) {
    if (a.kind != b.kind) return a.kind == MemorySuspect::Kind::growing;
    return a.memoryKB > b.memoryKB;
  });
  return suspects;
}

std::string duration(double seconds) {
  // 47 hours is still "47 h" and 48 hours becomes "2 d"; 20 seconds is raised to "1 min".
  if (seconds >= 172'800) return tr("%1$@ d", whole(seconds / 86'400, 0));
  if (seconds >= 3'600) return tr("%1$@ h", whole(seconds / 3'600, 0));
  return tr("%1$@ min", whole(seconds / 60, 1));
}

}  // namespace ostrel::MemorySuspects
