#include "CleanKit/Pulse/MachinePulse.h"

#include "CleanKit/Browser/ChromeInspector.h"
#include "CleanKit/Format/ByteFormat.h"
#include "CleanKit/Format/MemoryFormat.h"
#include "OstrelL10n/L10n.h"
#include "Platform/SystemPaths.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel {
namespace {

// A whole number rounded half away from zero, in decimal ("2.5" → "3"); 0 for a value that is not
// finite, and the nearest end of the range for one beyond it.
std::string rounded(double value) {
  if (!std::isfinite(value)) return "0";
  const double whole = std::round(value);
  if (whole >= 9.2e18) return std::to_string(std::numeric_limits<long long>::max());
  if (whole <= -9.2e18) return std::to_string(std::numeric_limits<long long>::min());
  return std::to_string(static_cast<long long>(whole));
}

std::string oneDecimal(double value) {
  return fmt::format("{:.1f}", value);
}

std::string kibibytes(std::int64_t kB) {
  return MemoryFormat::format(static_cast<double>(kB) * 1024.0);
}

std::string mebibytes(std::int64_t mB) {
  return MemoryFormat::format(static_cast<double>(mB) * 1048576.0);
}

bool isHot(MachinePulse::Thermal state) {
  return state == MachinePulse::Thermal::serious || state == MachinePulse::Thermal::critical;
}

// The first program with the most of `key` (the first of equals); nothing for no programs.
template <class Key>
const MachinePulse::Hog* heaviest(const std::vector<MachinePulse::Hog>& hogs, Key key) {
  const MachinePulse::Hog* best = nullptr;
  for (const auto& hog : hogs) {
    if (best == nullptr || key(hog) > key(*best)) best = &hog;
  }
  return best;
}

std::string pauseWork() {
  return tr("Pause work you can postpone, then check CPU load and thermal pressure again.");
}

// Said where the load has no one program of the user's behind it: the programs of other accounts
// when they use half a core or more and a quarter of what the cores could do under this load (the
// load, or the cores where it passes them: beyond them the load is waiting, not running), else
// nobody.
std::string noneStandsOut(const MachinePulse& pulse) {
  const double running = std::min(pulse.load1, static_cast<double>(std::max<std::int64_t>(pulse.cores, 1)));
  if (pulse.othersCPU && *pulse.othersCPU >= 50.0 && *pulse.othersCPU / 100.0 >= running * 0.25)
    return tr("Programs of other users use %1$@ (not shown)", fmt::format("{:.0f}%", *pulse.othersCPU));
  return tr("Load is high, but no single program stands out.");
}

// The disk space left, for the disk tests: the capacity for important use when the volume gives
// it, else the plain available capacity; nothing skips the disk tests.
std::optional<std::int64_t> diskLeft(const MachinePulse& pulse) {
  if (pulse.diskAvailableBytes) return pulse.diskAvailableBytes;
  return pulse.diskFreeBytes;
}

bool diskCritical(const MachinePulse& pulse) {
  const auto left = diskLeft(pulse);
  return left && *left < MachinePulse::diskCriticalBytes;
}

// The figure printed in disk sentences is always the plain free capacity.
std::string diskFreeText(const MachinePulse& pulse) {
  return ByteFormat::string(pulse.diskFreeBytes.value_or(0));
}

}  // namespace

double MachinePulse::busy() const {
  return load1 / static_cast<double>(std::max<std::int64_t>(cores, 1));
}

MachinePulse::Verdict MachinePulse::verdict() const {
  if (isHot(thermal)) return Verdict::hot;
  if (diskCritical(*this)) return Verdict::disk;
  if (busy() >= 2.0) return Verdict::overloaded;
  if (memory != Memory::normal) return Verdict::memory;
  if (busy() >= 1.0) return Verdict::busy;
  return Verdict::ok;
}

std::string MachinePulse::verdictText() const {
  switch (verdict()) {
    case Verdict::hot:
      return tr("Your Mac is too hot and is slowing itself down");
    case Verdict::disk:
      return tr("The disk is almost full: %1$@ left", diskFreeText(*this));
    case Verdict::overloaded:
      return trCount(cores, "This computer is overloaded: load %2$@ on %1$@ core",
                     "This computer is overloaded: load %2$@ on %1$@ cores", {rounded(load1)});
    case Verdict::memory:
      return tr("Memory is running out");
    case Verdict::busy:
      return trCount(cores, "This computer is busy: load %2$@ on %1$@ core",
                     "This computer is busy: load %2$@ on %1$@ cores", {rounded(load1)});
    case Verdict::ok:
      break;
  }
  return tr("No CPU, memory or thermal bottleneck is detected in this reading");
}

std::optional<std::string> MachinePulse::culpritText() const {
  if (diskCritical(*this)) {
    return tr(
        "With only %1$@ free, macOS cannot grow swap or write caches, so programs stall waiting on the "
        "disk; that is what the load measures.",
        diskFreeText(*this));
  }
  if (!hogs.empty()) {
    // The grouping lists the busiest program first; in a sampler's reading its CPU is the share
    // since the previous reading, so this names what is busy now.
    const Hog& first = hogs.front();
    if (first.cpu >= 50.0 && load1 * 0.25 <= first.cpu / 100.0)
      return tr("Mostly %1$@, using %2$@ cores", first.name, oneDecimal(first.cpu / 100.0));
  }
  if (memory == Memory::normal) {
    if (busy() < 1.0) return std::nullopt;
    if (swapUsedMB < 4096) return noneStandsOut(*this);
  }
  const Hog* largest = heaviest(hogs, [](const Hog& hog) { return hog.memoryKB; });
  if (largest == nullptr) {
    if (busy() >= 1.0) return noneStandsOut(*this);
    return std::nullopt;
  }
  // Without swap in use (a machine without swap, or none used yet) nothing waits on swap: what
  // makes programs wait is the system freeing memory for them (dropping cached files, reading them
  // again), and the sentence says so without a word about swap.
  if (swapUsedMB == 0) {
    return tr("Memory is tight, so programs wait while the system frees memory for them; %1$@ uses the most "
              "memory (%2$@)",
              largest->name, kibibytes(largest->memoryKB));
  }
  if (swapUsedMB < 4096) {
    return tr(
        "Memory is tight: %1$@ of swap in use, so programs wait on the disk; %2$@ uses the most memory "
        "(%3$@)",
        mebibytes(swapUsedMB), largest->name, kibibytes(largest->memoryKB));
  }
  return tr(
      "%1$@ of memory has been moved to the disk, memory pressure may be contributing to slow responses. "
      "%2$@ uses the most (%3$@).",
      mebibytes(swapUsedMB), largest->name, kibibytes(largest->memoryKB));
}

std::optional<MachinePulse::NextStep> MachinePulse::nextStep() const {
  if (diskCritical(*this) && !isHot(thermal)) {
    return NextStep{
        "freeDisk", std::nullopt,
        tr("Free disk space first (Ostrel → Disk, or ostrel clean); quitting programs will not help "
           "while the disk is full.")};
  }
  if (isHot(thermal) || busy() >= 2.0) {
    const Hog* busiest = heaviest(hogs, [](const Hog& hog) { return hog.cpu; });
    return NextStep{"pauseWork", busiest ? std::optional(busiest->name) : std::nullopt, pauseWork()};
  }
  if (memory == Memory::normal) {
    if (busy() >= 1.0) return NextStep{"pauseWork", std::nullopt, pauseWork()};
    return std::nullopt;
  }
  const Hog* candidate = nullptr;
  for (const auto& hog : hogs) {
    if (!hog.quittable || hog.memoryKB < 524'288) continue;
    if (candidate == nullptr || hog.memoryKB > candidate->memoryKB) candidate = &hog;
  }
  if (candidate == nullptr)
    return NextStep{"pauseWork", std::nullopt,
                    tr("Pause work in the apps you control, then check memory pressure again.")};
  if (ChromeInspector::isBrowser(candidate->name)) {
    return NextStep{
        "inspectBrowser", candidate->name,
        tr("Check %1$@'s pages first; close unused heavy pages before considering a full restart.",
           candidate->name)};
  }
  return NextStep{
      "reviewApp", candidate->name,
      tr("If you are not using %1$@, save its work and quit it, then check memory pressure again.",
         candidate->name)};
}

std::optional<std::string> MachinePulse::diskText() const {
  if (!diskFreeBytes || *diskFreeBytes > diskLowBytes - 1) return std::nullopt;
  if (diskCritical(*this)) return std::nullopt;
  return tr("Only %1$@ of disk space is left; when it runs out, swap cannot grow and everything slows down.",
            diskFreeText(*this));
}

std::optional<std::string> MachinePulse::swapDiskText() const {
  if (swapTotalMB < 8192) return std::nullopt;
  return tr("Swap files take %1$@ of disk space; macOS gives it back once memory frees up.",
            mebibytes(swapTotalMB));
}

std::optional<MachinePulse::Advice> MachinePulse::advice(const Hog& hog) {
  if (!hog.app || !hog.quittable || !hog.uptime || !(*hog.uptime >= 43'200) || hog.memoryKB < 2'097'152)
    return std::nullopt;
  // Below 6 GiB a program must hold at least twice what it keeps resident: the rest has been
  // compressed or swapped out, which is what a restart gives back.
  const std::int64_t resident = hog.residentKB.value_or(hog.memoryKB);
  if (hog.memoryKB < 6'291'456 && static_cast<double>(hog.memoryKB) < 2.0 * static_cast<double>(resident))
    return std::nullopt;
  const std::string hours =
      trCount(static_cast<long long>(std::min(*hog.uptime / 3600.0, 9.2e18)), "%1$@ hour", "%1$@ hours");
  const std::string memory = kibibytes(hog.memoryKB);
  const std::string main =
      !hog.pagesOpened || *hog.pagesOpened < 100
          ? tr("%1$@ has run for %2$@; it currently uses %3$@. Restarting may release accumulated memory.",
               hog.name, hours, memory)
          : tr("%1$@ has run for %2$@ and opened about %3$@; it currently uses %4$@. Restarting may release "
               "accumulated memory.",
               hog.name, hours, trCount(*hog.pagesOpened, "%1$@ page", "%1$@ pages"), memory);
  const BrowserSession::Windows windows = BrowserSession::windows(hog.name, SystemPaths::home());
  return Advice{"restart", sentences(main, restartNote(windows)), hog.memoryKB, windows};
}

std::string MachinePulse::restartNote(BrowserSession::Windows windows) {
  switch (windows) {
    case BrowserSession::Windows::restoresItself:
      return tr("It reopens your tabs itself.");
    case BrowserSession::Windows::ostrelReopensTabs:
      return tr(
          "It is not set to reopen its tabs, so Ostrel saves them and opens them again; anything typed and "
          "not sent is lost.");
    case BrowserSession::Windows::unknown:
      break;
  }
  return tr("Save your work first: it may not reopen its windows.");
}

std::string MachinePulse::sentences(std::string_view first, std::string_view second) {
  if (first.empty()) return std::string(second);
  std::string joined(first);
  if (!first.ends_with("。")) joined += ' ';
  joined += second;
  return joined;
}

std::string MachinePulse::memoryName(Memory level) {
  switch (level) {
    case Memory::warning:
      return tr("tight");
    case Memory::critical:
      return tr("running out");
    case Memory::normal:
      break;
  }
  return tr("normal");
}

std::string MachinePulse::thermalName(Thermal state) {
  switch (state) {
    case Thermal::fair:
      return tr("warm");
    case Thermal::serious:
      return tr("hot, slowing down");
    case Thermal::critical:
      return tr("critical, slowing down");
    case Thermal::nominal:
      break;
  }
  return tr("normal");
}

}  // namespace ostrel
