#include "AgentCore/Processes/ProcessWalk.h"

#include <sys/resource.h>

#include <algorithm>
#include <utility>

namespace ostrel {
namespace {

// CPU times in clock ticks as nanoseconds, in unsigned arithmetic that wraps rather than fails
// (as ProcessTable::usage counts them).
uint64_t nanosOf(uint64_t ticks, long clockTicks) {
  const uint64_t perSecond = clockTicks > 0 ? static_cast<uint64_t>(clockTicks) : 1;
  return ticks * 1'000'000'000 / perSecond;
}

}  // namespace

ProcessWalk::ProcessWalk(ProcFS proc, std::size_t heldFiles)
    : proc_(std::move(proc)), heldFiles_(heldFiles) {}

std::size_t ProcessWalk::heldFilesFor(const ProcFS& proc) {
  rlimit limit{};
  if (!proc.kernelFiles() || ::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return 0;
  return static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur / 4, mostHeldFiles));
}

std::vector<ProcessWalk::Seen> ProcessWalk::walk(double recentSeconds) {
  std::vector<Seen> seen;
  const std::optional<double> now = proc_.now ? std::optional(proc_.now()) : std::nullopt;
  if (recentSeconds > 0 && lastAt_ && now && *now >= *lastAt_ && *now - *lastAt_ <= recentSeconds) {
    // Every process of the last walk is known: the walk kept exactly those.
    seen.reserve(lastStats_.size());
    for (const auto& stat : lastStats_) seen.push_back(Seen{stat, &known_.at(stat.pid), std::nullopt});
    return seen;
  }
  ++walks_;
  lastStats_.clear();
  lastAt_ = now;
  const auto& listed = listing_.pids(proc_.root);
  if (!listed) {
    known_.clear();
    heldNow_ = 0;
    return seen;
  }
  const auto& pids = *listed;
  seen.reserve(pids.size());
  known_.reserve(pids.size());
  // The processes of this walk are marked with it, and the others forgotten at its end: what is
  // kept of a known process stays where it is, so a walk over processes it knows moves and
  // allocates nothing per process. The pointers into `known_` stay valid: the elements of an
  // unordered map keep their place when it grows, and when other elements are erased.
  // The files open stay within the bound throughout: those of the processes kept so far, plus
  // those the last walk's processes not yet reached still hold (closed at the end when gone).
  std::size_t keptHeld = 0;
  std::size_t lastHeld = heldNow_;
  for (const int32_t pid : pids) {
    if (pid < 1) continue;
    auto found = known_.find(pid);
    FileDescriptor statFile;
    if (found != known_.end() && found->second.statFile) {
      statFile = std::move(found->second.statFile);
      --lastHeld;
    }
    auto stat = proc_.stat(pid, statFile, statFile.valid() || keptHeld + lastHeld < heldFiles_);
    if (!stat) continue;  // ended while the table was read
    std::optional<Sizes> sizes;
    if (found == known_.end() || found->second.startTicks != stat->startTicks ||
        found->second.name != stat->name) {
      // New, a reused pid, or another program run by the same process: everything is read again.
      const auto status = proc_.status(pid);
      if (!status || !status->effectiveUid) continue;
      Known fresh;
      fresh.startTicks = stat->startTicks;
      fresh.name = stat->name;
      fresh.uid = status->effectiveUid;
      sizes = Sizes{status->residentKB, ProcessTable::footprintKB(status->anonymousKB, status->swappedKB)};
      found = known_.insert_or_assign(pid, std::move(fresh)).first;
    }
    Known& known = found->second;
    known.walk = walks_;
    known.cpuTicks = stat->cpuTicks;
    known.statFile = std::move(statFile);
    if (known.statFile) ++keptHeld;
    seen.push_back(Seen{std::move(*stat), &known, sizes});
  }
  // Only the processes still running are kept (those this walk did not mark ended or could not
  // be read); their held files close with them.
  std::erase_if(known_, [&](const auto& entry) { return entry.second.walk != walks_; });
  heldNow_ = keptHeld;
  lastStats_.reserve(seen.size());
  for (const auto& one : seen) lastStats_.push_back(one.stat);
  return seen;
}

ProcessWalk::Sizes ProcessWalk::sizes(const ProcFS::Stat& stat, Known& known, bool swapped) {
  if (const auto& last = known.measured; last && stat.residentPages >= 0 && last->faults == stat.faults &&
                                         last->residentPages == stat.residentPages && last->swapped == swapped)
    return last->sizes;
  std::optional<Sizes> read;
  // Without swap in use no process has any, and statm's sizes give the rest.
  if (!swapped) {
    if (const auto statm = proc_.statm(stat.pid))
      read = Sizes{statm->residentKB, ProcessTable::footprintKB(statm->residentKB - statm->sharedKB, 0)};
  }
  if (!read) {
    if (const auto status = proc_.status(stat.pid))
      read = Sizes{status->residentKB, ProcessTable::footprintKB(status->anonymousKB, status->swappedKB)};
  }
  if (!read) {
    known.measured.reset();
    return Sizes{};
  }
  if (stat.residentPages >= 0) known.measured = Measured{stat.faults, stat.residentPages, swapped, *read};
  return *read;
}

ProcessWalk::Sizes ProcessWalk::measure(const Seen& seen, std::optional<bool>& swapped) {
  if (!swapped) swapped = proc_.swapInUse();
  if (!seen.sizes) return sizes(seen.stat, *seen.known, *swapped);
  if (seen.stat.residentPages >= 0)
    seen.known->measured = Measured{seen.stat.faults, seen.stat.residentPages, *swapped, *seen.sizes};
  return *seen.sizes;
}

void ProcessWalk::describe(int32_t pid, Known& known) {
  if (known.described) return;
  known.argv = proc_.arguments(pid);
  auto executable = ProcessTable::executable(pid, known.argv, proc_);
  known.executable = std::move(executable.path);
  known.executableFromArgv = executable.fromArguments;
  known.described = true;
}

std::optional<std::string> ProcessWalk::folder(int32_t pid, Known& known) {
  return known.folder.get(known.cpuTicks, walks_, [&] { return proc_.link(pid, "cwd"); });
}

std::optional<std::string> ProcessWalk::folder(int32_t pid) {
  const auto found = known_.find(pid);
  if (found == known_.end()) return proc_.link(pid, "cwd");
  return folder(pid, found->second);
}

std::vector<ProcessUsage> ProcessWalk::usage(const Listing& listing) {
  std::vector<ProcessUsage> list;
  auto seen = walk();
  list.reserve(seen.size());
  std::optional<bool> swapped;
  for (auto& one : seen) {
    auto& [stat, known, fresh] = one;
    const uint32_t uid = *known->uid;
    if (listing.uid && uid != *listing.uid) continue;
    Sizes measured;
    if (!listing.measured || uid == *listing.measured) measured = measure(one, swapped);
    list.push_back(ProcessUsage{stat.pid, stat.ppid, uid, std::move(stat.name),
                                nanosOf(stat.cpuTicks, proc_.clockTicks), measured.footprintKB,
                                stat.startTicks, measured.residentKB});
  }
  return list;
}

ProcessTable ProcessWalk::table(const ProcessTable::Options& options, double recentSeconds) {
  ProcessTable table;
  auto seen = walk(recentSeconds);
  const double now = proc_.now();
  std::optional<bool> swapped;
  for (auto& one : seen) {
    auto& [stat, known, fresh] = one;
    const uint32_t uid = *known->uid;
    if (options.uid && uid != *options.uid) continue;
    const Sizes measured = measure(one, swapped);
    AgentProcess process =
        ProcessTable::entry(stat, uid, measured.residentKB, measured.footprintKB, options.cpu, now, proc_);
    describe(stat.pid, *known);
    process.argv = known->argv;
    process.executable = known->executable;
    process.executableFromArgv = known->executableFromArgv;
    if (options.folders) process.cwd = folder(stat.pid, *known);
    table.entries.push_back(std::move(process));
  }
  return table;
}

ProcessDetails ProcessWalk::details(const ProcessUsage& process, bool folder) {
  const auto found = known_.find(process.pid);
  if (found == known_.end() || found->second.startTicks != process.startTicks ||
      found->second.name != process.name) {
    ProcessDetails read = ProcessTable::details(process.pid, proc_);
    if (!folder) read.cwd.reset();
    return read;
  }
  Known& known = found->second;
  describe(process.pid, known);
  return ProcessDetails{known.executable, known.argv, folder ? this->folder(process.pid, known) : std::nullopt};
}

std::optional<ProcessIdentity> ProcessWalk::identity(int32_t pid) {
  const auto found = known_.find(pid);
  if (found == known_.end() || !found->second.uid) return std::nullopt;
  Known& known = found->second;
  describe(pid, known);
  // An executable taken from the arguments is no reading of "exe", which the identity needs.
  if (!known.executable || known.executableFromArgv) return std::nullopt;
  const double start = proc_.startTime(known.startTicks);
  if (start <= 0) return std::nullopt;
  return ProcessIdentity{pid, *known.uid, dateFromSeconds(start), *known.executable};
}

}  // namespace ostrel
