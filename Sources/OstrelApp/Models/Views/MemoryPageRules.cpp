/*
 * Computes what the Memory page paints from a memory breakdown, the day's pulse records and the
 * list of programs; the functions keep no state between calls. The breakdown becomes slices, whose
 * byte counts segmentWidths then turns into bar widths, and it also decides whether swap is spoken
 * of at all, through hasSwap. Records pass through trendRecords to cut the time range and then
 * through trend, whose result also decides the chart's title. The program functions expect the
 * list sorted with the largest first: shown takes its beginning, and top reads its first entry as
 * the scale for barWidth.
 */
#include "OstrelApp/Models/Views/MemoryPageRules.h"

#include "AgentCore/Files/PathForm.h"
#include "CleanKit/Format/ByteFormat.h"
#include "CleanKit/Format/MemoryFormat.h"
#include "CleanKit/Pulse/MemoryRestartCandidates.h"
#include "OstrelL10n/L10n.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace ostrel::MemoryPageRules {
namespace {

constexpr std::uint64_t heavySwapBytes = 4'294'967'296;  // 4 GiB
// Used by both shown and showAllTitle, so the button appears exactly when rows can be left out.
constexpr std::size_t shortList = 15;
constexpr double trackWidth = 80;

}  // namespace

// The app figure includes shared memory, so it is split in two here rather than counted twice: app
// 10 GiB with 3 GiB shared gives programs 7 and shared 3.
std::vector<Slice> slices(const MemoryBreakdown& b) {
  // The cap keeps the unsigned subtraction below from wrapping when the shared figure is above the
  // app figure: shared 5 and app 3 give shared 3 and programs 0.
  const std::uint64_t shared = std::min(b.shared, b.app);
  std::vector<Slice> result = {
      {"programs", tr("Programs"), b.app - shared, Palette::green,
       tr("Memory programs asked for and still hold.")},
      {"shared", tr("Shared memory"), shared, Palette::teal,
       tr("Memory programs share with each other, and files kept in memory (tmpfs, such as /dev/shm).")},
      {"kernel", tr("Kernel"), b.wired + b.kernelCaches, Palette::orange,
       tr("The kernel's own memory, page tables and memory locked in place; %1$@ of it is the kernel's "
          "caches, handed back when programs need room.",
          MemoryFormat::string(b.kernelCaches))},
  };
  // Added between the fixed slices and the cache, because the position in the vector is the
  // position in the bar.
  if (b.compression) {
    result.push_back(
        {"compressed", tr("Compressed"), b.compressed, Palette::purple,
         tr("%1$@ of memory kept compressed in this space (zswap or zram) instead of being written "
            "to the disk.",
            MemoryFormat::string(b.compressedHolds))});
  }
  result.push_back(
      {"cache", tr("Page cache"), b.cached, Palette::blue,
       tr("Copies of files, and the disk's buffers, kept in spare memory; handed back the moment a "
          "program needs it.")});
  result.push_back({"free", tr("Free"), b.free, Palette::gray, tr("Not used at all.")});
  return result;
}

// Kept in step with slices by hand: a slice added or moved there needs the same change here, or
// the legend loses its place for it.
std::vector<std::string> sliceIds() {
  return {"programs", "shared", "kernel", "compressed", "cache", "free"};
}

// For example, 1, 1 and 2 bytes in a width of 110 leave 110 - 4 = 106 for the segments, which
// become 26.5, 26.5 and 53.
std::vector<double> segmentWidths(const std::vector<Slice>& slices, double width) {
  double total = 0;
  for (const auto& slice : slices) total += static_cast<double>(slice.bytes);
  // With every slice at 0 this avoids dividing by zero, and all widths come out as 0.
  if (total <= 0) total = 1;
  std::vector<double> widths;
  // The empty case is taken apart because size() - 1 is unsigned and would wrap to a huge number.
  const double gaps = slices.empty() ? 0 : 2.0 * static_cast<double>(slices.size() - 1);
  for (const auto& slice : slices)
    widths.push_back(std::max(0.0, static_cast<double>(slice.bytes) / total * (width - gaps)));
  return widths;
}

// Red is the remainder: any level other than normal and warning gets it.
Styled pressurePill(const MemoryBreakdown& b) {
  const Rgba color = b.pressure == MachinePulse::Memory::normal    ? Palette::green
                     : b.pressure == MachinePulse::Memory::warning ? Palette::orange
                                                                   : Palette::red;
  return {tr("Pressure: %1$@", MachinePulse::memoryName(b.pressure)), color};
}

bool hasSwap(const MemoryBreakdown& b) {
  return b.swapFiles > 0;
}

std::optional<Styled> swapValue(const MemoryBreakdown& b) {
  if (!hasSwap(b)) return std::nullopt;
  return Styled{tr("%1$@ of %2$@", MemoryFormat::string(b.swapUsed), MemoryFormat::string(b.swapFiles)),
                b.swapUsed >= heavySwapBytes ? Palette::orange : Palette::white};
}

Explainer explainer(const MemoryBreakdown& b) {
  const std::string oomKiller = tr(
      "When memory and swap are both full, the kernel ends a program to free memory, usually the one using "
      "the most (the out-of-memory killer).");
  if (!hasSwap(b)) {
    return {
        tr("When memory runs short"),
        {tr("This computer has no swap. When programs need more memory than it has, Linux takes back memory "
            "holding copies of files, and programs wait while those files are read from the disk again."),
         tr("When that is not enough, the kernel ends a program to free memory, usually the one using the "
            "most (the out-of-memory killer).")},
        false};
  }
  return {
      tr("What swap is"),
      {tr("When programs need more memory than this computer has, Linux takes back memory holding copies of "
          "files, then moves memory that programs have not used for a while to swap: a partition or file on "
          "the disk, or compressed memory (zram). Reading it back from the disk is far slower than memory, "
          "which is when the computer feels slow."),
       tr("Swap stays in use until memory frees up and the system reads it back by itself; there is nothing "
          "to "
          "delete by hand. Restarting the program that holds the memory, or the computer, gives it back."),
       oomKiller},
      true};
}

std::string verdict(const std::optional<MemoryBreakdown>& breakdown) {
  return breakdown ? breakdown->summary() : tr("Reading memory…");
}

// The counters are in pages, so the caller must pass the page size of the machine they were read
// on: 1,000 pages of 4,096 bytes are 4,096,000 bytes.
std::string swapSinceStartup(const MemoryBreakdown& b, std::uint64_t pageSize) {
  return tr("Since startup %1$@ was written to swap and %2$@ read back.",
            MemoryFormat::string(b.swapOuts * pageSize), MemoryFormat::string(b.swapIns * pageSize));
}

// Filters without sorting, so the result is oldest first only if `day` is. With now at 10,000 s
// and 1 hour, the cut-off is 6,400 s and a record at exactly that time stays.
std::vector<PulseRecord> trendRecords(const std::vector<PulseRecord>& day, int hours, Date now) {
  const double from = secondsSince1970(now) - hours * 3600.0;
  std::vector<PulseRecord> kept;
  std::copy_if(day.begin(), day.end(), std::back_inserter(kept),
               [&](const PulseRecord& record) { return secondsSince1970(record.t) >= from; });
  return kept;
}

std::optional<Trend> trend(const std::vector<PulseRecord>& records,
                           const std::optional<MemoryBreakdown>& breakdown) {
  if (records.size() < 2) return std::nullopt;
  Trend chart;
  for (const auto& record : records) {
    const double t = secondsSince1970(record.t);
    // A record without the figure leaves out its point instead of drawing a false drop to 0, so
    // `used` can be shorter than `swap` and the two must not be paired by index.
    if (record.usedMB) chart.used.push_back({t, static_cast<double>(*record.usedMB) / 1024.0});
    chart.swap.push_back({t, static_cast<double>(record.swapUsedMB) / 1024.0});
    if (record.memory == MachinePulse::Memory::critical)
      chart.pressure.push_back({t, Palette::red.withAlpha(0.25)});
    if (record.memory == MachinePulse::Memory::warning)
      chart.pressure.push_back({t, Palette::orange.withAlpha(0.18)});
  }
  if (breakdown) chart.installedGigabytes = static_cast<double>(breakdown->total) / 1073741824.0;
  // Any use in the records keeps the line, even if swap has been turned off since.
  const bool swapSeen = std::any_of(chart.swap.begin(), chart.swap.end(),
                                    [](const Trend::Point& point) { return point.gigabytes > 0; });
  // The line goes only when both signs are missing. Swap that is set up but idle keeps a flat line
  // at 0, while without a reading the records alone decide.
  if (!swapSeen && !(breakdown && hasSwap(*breakdown))) chart.swap.clear();
  return chart;
}

std::string trendTitle(const std::optional<Trend>& trend) {
  return trend && !trend->swap.empty() ? tr("Memory and swap") : tr("Memory");
}

// The clamp comes before the cast because converting a double outside the range of long long is
// undefined; 9e18 lies just inside it. Infinity and NaN have no label.
std::string gigabyteLabel(double value) {
  if (!std::isfinite(value)) return "";
  return std::to_string(static_cast<long long>(std::trunc(std::clamp(value, -9e18, 9e18)))) + " GiB";
}

// The size test also guards the iterator below, which would run past the end of a shorter list.
std::vector<MachinePulse::Hog> shown(const std::vector<MachinePulse::Hog>& programs, bool showAll) {
  if (showAll || programs.size() <= shortList) return programs;
  return {programs.begin(), programs.begin() + shortList};
}

// The order matters: before the first sample nothing is known about reading memory, so
// "Measuring…" must come before the failure text.
std::optional<std::string> programsNote(bool sampled, bool memoryRead, std::size_t count) {
  if (count >= 1) return std::nullopt;
  if (!sampled) return tr("Measuring…");
  if (!memoryRead) return tr("The memory of your programs could not be read.");
  return tr("No program of yours uses %1$@ or more.", MemoryFormat::stringFromKibibytes(MachinePulse::smallestListedKB));
}

std::optional<std::string> showAllTitle(std::size_t count, bool showAll) {
  if (count <= shortList) return std::nullopt;
  return showAll ? tr("Show fewer") : tr("Show all %1$@", std::to_string(count));
}

// The floor of 1 gives an empty list or a zero first entry a usable scale.
double top(const std::vector<MachinePulse::Hog>& programs) {
  if (programs.empty()) return 1;
  return std::max<double>(static_cast<double>(programs.front().memoryKB), 1);
}

// With a top of 400,000 a program of 100,000 fills 80 * 0.25 = 20 points; one of 4,000 would get
// 0.8 and is raised to 2 so it stays visible. Nothing limits the upper end, so `top` must come
// from the largest program listed.
double barWidth(const MachinePulse::Hog& hog, double top) {
  return std::max(2.0, trackWidth * static_cast<double>(hog.memoryKB) / std::max(top, 1.0));
}

std::optional<std::string> processCount(const MachinePulse::Hog& hog) {
  if (hog.pids.size() < 2) return std::nullopt;
  return "\u00D7" + std::to_string(hog.pids.size());
}

// Each part is added only when its value is present, so the order of these tests is the order on
// screen and a program with none of them gives an empty text.
std::string detail(const MachinePulse::Hog& hog) {
  std::vector<std::string> items;
  if (hog.project) items.push_back(PathForm::lastComponent(*hog.project));
  if (hog.owner) items.push_back(tr("started by %1$@", *hog.owner));
  if (hog.uptime) items.push_back(tr("up %1$@", MemorySuspects::duration(*hog.uptime)));
  // Says so only when more than half of the memory is not resident, and only from 204,800 KiB (200
  // MiB) up. At 300,000 in all, 100,000 resident qualifies, but 150,000 does not, as the
  // comparison is strict.
  if (hog.residentKB && hog.memoryKB >= 204'800 && hog.memoryKB > 2 * *hog.residentKB)
    items.push_back(tr("mostly compressed or swapped out"));
  if (hog.pagesOpened && *hog.pagesOpened >= 1)
    items.push_back(
        trCount(*hog.pagesOpened, "%1$@ page opened since launch", "%1$@ pages opened since launch"));
  if (hog.parts) items.push_back(tr("click for its processes"));
  std::string text;
  // The separator goes in front of every item but the first, so missing parts leave no stray dots.
  for (const auto& item : items) {
    if (!text.empty()) text += " \u00B7 ";
    text += item;
  }
  return text;
}

std::string partLine(const MachinePulse::Part& part) {
  return MachinePulse::roleName(part.role) + " \u00B7 pid " + std::to_string(part.pid);
}

}  // namespace ostrel::MemoryPageRules
