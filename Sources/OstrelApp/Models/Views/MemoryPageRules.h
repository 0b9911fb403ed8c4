#pragma once

#include "AgentCore/Time/Date.h"
#include "CleanKit/Pulse/MachinePulse.h"
#include "CleanKit/Pulse/MemoryBreakdown.h"
#include "CleanKit/Pulse/PulseRecord.h"
#include "OstrelApp/Models/Components/Palette.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the Memory page shows, as plain functions; the page only paints them.
namespace ostrel::MemoryPageRules {

// One coloured part of the memory bar.
struct Slice {
  std::string id;
  std::string title;
  std::uint64_t bytes = 0;
  Rgba color;
  std::string help;
  bool operator==(const Slice&) const = default;
};
// Memory as Linux accounts it, in this order: programs (their own, anonymous memory), shared
// memory, the kernel (its memory that cannot be paged out and its caches), compressed memory (only
// where zswap or zram is in use), the page cache (buffers included) and free memory.
std::vector<Slice> slices(const MemoryBreakdown& breakdown);
// The ids of every slice `slices` can give, in their order: the legend has a place for each.
std::vector<std::string> sliceIds();
// The bar's segment widths for the available width: each slice's share of the sum (a sum of 0
// counts as 1) of the width less a 2-point gap between slices, never below 0.
std::vector<double> segmentWidths(const std::vector<Slice>& slices, double width);

struct Styled {
  std::string text;
  Rgba color;
  bool operator==(const Styled&) const = default;
};
// "Pressure: <word>" in green, orange or red.
Styled pressurePill(const MemoryBreakdown& breakdown);
// Whether the machine has swap set up; without, the page names none (no swap figure, no swap line).
bool hasSwap(const MemoryBreakdown& breakdown);
// "<used> of <size>", orange from 4 GiB in use; nothing on a machine without swap.
std::optional<Styled> swapValue(const MemoryBreakdown& breakdown);
// The card that tells what happens when memory runs short: what swap is, with the pages written
// and read back since startup under it; on a machine without swap, what Linux does instead.
struct Explainer {
  std::string title;
  std::vector<std::string> lines;
  bool swapCounters = false;  // the since-startup line (swapSinceStartup) follows the lines
  bool operator==(const Explainer&) const = default;
};
Explainer explainer(const MemoryBreakdown& breakdown);
// The header's sentence: the breakdown's summary, or "Reading memory…" before the first reading.
std::string verdict(const std::optional<MemoryBreakdown>& breakdown);
// The swap explanation's last line, with the pages written and read back since startup.
std::string swapSinceStartup(const MemoryBreakdown& breakdown, std::uint64_t pageSize);

// ---- Trend card -------------------------------------------------------------------------------

// The records of the last `hours` hours (at or after the cut-off), oldest first.
std::vector<PulseRecord> trendRecords(const std::vector<PulseRecord>& day, int hours, Date now);
struct Trend {
  struct Point {
    double t = 0;  // seconds since 1970
    double gigabytes = 0;
    bool operator==(const Point&) const = default;
  };
  struct Rule {
    double t = 0;
    Rgba color;  // red at 25 % for critical pressure, orange at 18 % for warning
    bool operator==(const Rule&) const = default;
  };
  std::vector<Point> used;  // records with a memory figure only
  std::vector<Point> swap;
  std::vector<Rule> pressure;
  std::optional<double> installedGigabytes;  // the dashed line, with a reading
  bool operator==(const Trend&) const = default;
};
// The chart's content; nothing below two records (the card then shows its placeholder). Without
// swap now (a reading) and in the records, there is no swap line.
std::optional<Trend> trend(const std::vector<PulseRecord>& records,
                           const std::optional<MemoryBreakdown>& breakdown);
// The chart's title: "Memory and swap" while it has a swap line, else "Memory".
std::string trendTitle(const std::optional<Trend>& trend);
// A y mark's label: the value (in GiB, as the page counts memory) cut to a whole number and " GiB"
// ("15.7" → "15 GiB").
std::string gigabyteLabel(double value);

// ---- Programs card ----------------------------------------------------------------------------

// The programs listed: all while `showAll` or below 16 programs, else the first 15.
std::vector<MachinePulse::Hog> shown(const std::vector<MachinePulse::Hog>& programs, bool showAll);
// What the card says while it lists no program, so that it is never blank: "Measuring…" until the
// first sample is in, then why the list is empty (no program's memory could be read, or none is
// as large as the list's smallest); nothing while programs are listed.
std::optional<std::string> programsNote(bool sampled, bool memoryRead, std::size_t count);
// The button under the list: "Show fewer" or "Show all <n>"; nothing below 16 programs.
std::optional<std::string> showAllTitle(std::size_t count, bool showAll);
// The largest program's memory (at least 1) against which the bars are drawn.
double top(const std::vector<MachinePulse::Hog>& programs);
// A row's bar fill for an 80-point track: at least 2 points.
double barWidth(const MachinePulse::Hog& hog, double top);
// "×" and the number of processes from two up.
std::optional<std::string> processCount(const MachinePulse::Hog& hog);
// The row's detail line: project, owner, uptime, mostly swapped out, pages opened, processes,
// joined by " · ".
std::string detail(const MachinePulse::Hog& hog);
// A process row under an expanded program: "<role> · pid <n>".
std::string partLine(const MachinePulse::Part& part);

}  // namespace ostrel::MemoryPageRules
