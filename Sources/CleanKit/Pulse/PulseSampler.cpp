#include "CleanKit/Pulse/PulseSampler.h"

#include "AgentCore/Files/PathForm.h"
#include "AgentCore/Text/AsciiLowercase.h"
#include "Platform/Workspace/Workspace.h"

#include <unistd.h>

#include <algorithm>
#include <thread>

namespace ostrel {
namespace {

constexpr std::chrono::microseconds firstInterval{400'000};
constexpr int ancestorLimit = 16;

std::unordered_map<std::int32_t, ProcessUsage> indexByPid(const std::vector<ProcessUsage>& usage) {
  std::unordered_map<std::int32_t, ProcessUsage> index;
  for (const auto& process : usage) index.try_emplace(process.pid, process);
  return index;
}

}  // namespace

void PulseSampler::Sources::defaultSleep(std::chrono::microseconds duration) {
  std::this_thread::sleep_for(duration);
}

std::int32_t PulseSampler::Sources::ownPid() {
  return static_cast<std::int32_t>(::getpid());
}

PulseSampler::PulseSampler() : PulseSampler(Sources{}) {}

PulseSampler::PulseSampler(Sources sources) : sources_(std::move(sources)), walk_(sources_.proc) {}

void PulseSampler::remember(const std::vector<ProcessUsage>& usage, std::uint64_t at) {
  Previous previous;
  previous.at = at;
  previous.cpu.reserve(usage.size());
  for (const auto& process : usage) previous.cpu.try_emplace(process.pid, process.cpuNanos);
  last_ = std::move(previous);
  // Only ancestors that still run stay cached, so the cache does not grow with every process
  // the machine ever ran.
  std::erase_if(exeCache_, [&](const auto& entry) { return !last_->cpu.contains(entry.first); });
}

// CPU share here: the process's CPU time since the previous reading over the time between the two
// readings (not the table's lifetime average), in percent of one core.
MachinePulse PulseSampler::sample() {
  std::unique_lock<std::mutex> lock;
  if (!sources_.shared) return read(walk_, lock);
  lock = std::unique_lock(sources_.shared->mutex);
  return read(SharedProcessWalk::current(*sources_.shared), lock);
}

// `lock` holds a shared walk, and is let go while the first reading waits.
MachinePulse PulseSampler::read(ProcessWalk& first, std::unique_lock<std::mutex>& lock) {
  // Every process, for the ancestors of the user's; only the user's own are measured.
  const ProcessWalk::Listing everyone{.uid = std::nullopt, .measured = sources_.uid};
  std::vector<ProcessUsage> usage = first.usage(everyone);
  std::uint64_t now = sources_.uptimeNanos();
  ProcessWalk* current = &first;
  if (!last_) {
    remember(usage, now);
    if (lock.owns_lock()) lock.unlock();
    sources_.sleep(firstInterval);
    if (lock.mutex()) {
      lock.lock();
      // Another reader may have made the shared walk anew (over another process root) meanwhile.
      current = &SharedProcessWalk::current(*sources_.shared);
    }
    usage = current->usage(everyone);
    now = sources_.uptimeNanos();
  }
  ProcessWalk& walk = *current;
  const ProcFS& proc = walk.proc();
  std::uint64_t elapsed = now > last_->at ? now - last_->at : 0;
  if (elapsed < 2) elapsed = 1;
  const std::unordered_map<std::int32_t, std::uint64_t> previous = std::move(last_->cpu);
  remember(usage, now);
  const auto index = indexByPid(usage);

  // Every process of the user counts with its program, as on the memory page: a program of many
  // small processes (a browser's pages) is as large here as there, and the one the reading names
  // for its memory is the one the page lists first, with the same figure.
  std::vector<MachinePulse::Candidate> candidates;
  std::vector<const ProcessUsage*> listed;
  // Other accounts' programs are not listed, but what they use is said: on a shared machine they
  // may be all the load there is.
  double othersCPU = 0;
  for (const auto& process : usage) {
    double cpu = 0;
    if (const auto before = previous.find(process.pid);
        before != previous.end() && before->second <= process.cpuNanos)
      cpu = static_cast<double>(process.cpuNanos - before->second) / static_cast<double>(elapsed) * 100.0;
    if (process.uid != sources_.uid) othersCPU += cpu;
    if (process.uid != sources_.uid || process.pid == sources_.me) continue;
    MachinePulse::Candidate candidate;
    candidate.pid = process.pid;
    candidate.uid = process.uid;
    candidate.name = process.name;
    candidate.cpu = cpu;
    candidate.memoryKB = process.footprintKB;
    candidate.details = walk.details(process, false);
    // The resident size and start as the listing read them a moment ago.
    candidate.residentKB = process.residentKB;
    if (const double started = proc.startTime(process.startTicks); started > 0)
      candidate.uptime = proc.now() - secondsSince1970(dateFromSeconds(started));
    candidates.push_back(std::move(candidate));
    listed.push_back(&process);
  }
  // Working folders and owners (both only ever shown for programs that are no application's)
  // only for the processes of the programs large or busy enough to be listed: the others' are
  // not read at every reading.
  const auto needing =
      MachinePulse::needingFolders(candidates, MachinePulse::smallestListedKB, MachinePulse::busiestPercent);
  for (size_t at = 0; at < candidates.size(); ++at) {
    MachinePulse::Candidate& candidate = candidates[at];
    if (!needing.contains(candidate.pid)) continue;
    candidate.details.cwd = walk.folder(candidate.pid);
    candidate.owner = owner(*listed[at], index);
  }

  const MachinePulse::Memory level = MachinePulse::memoryLevel(sources_.figures);
  const auto swap = sources_.figures.swapUsage();
  const std::int64_t swapUsedMB = swap ? static_cast<std::int64_t>(swap->used >> 20) : 0;
  auto programs = MachinePulse::group(candidates, MachinePulse::listsLargest(level, swapUsedMB), sources_.me, 4);
  MachinePulse reading = MachinePulse::measure(std::move(programs), sources_.figures);
  reading.othersCPU = othersCPU;
  // The identities come from what the walk keeps of each process (its executable is read once in
  // its life): a program of hundreds of processes costs no reading per process at each reading.
  for (auto& hog : reading.hogs) {
    std::vector<ProcessIdentity> identities;
    for (const std::int32_t pid : hog.pids) {
      auto identity = index.contains(pid) ? walk.identity(pid) : ProcessTable::identity(pid, proc);
      if (identity) identities.push_back(std::move(*identity));
    }
    hog.processIdentities = std::move(identities);
  }
  return reading;
}

std::optional<std::string> PulseSampler::owner(const ProcessUsage& process,
                                               const std::unordered_map<std::int32_t, ProcessUsage>& index) {
  std::int32_t pid = process.ppid;
  for (int level = 0; level < ancestorLimit; ++level) {
    if (pid < 2 || index.empty()) return std::nullopt;
    const auto found = index.find(pid);
    if (found == index.end()) return std::nullopt;
    const ProcessUsage& ancestor = found->second;
    pid = ancestor.ppid;
    auto cached = exeCache_.find(ancestor.pid);
    if (cached == exeCache_.end() || cached->second.startTicks != ancestor.startTicks ||
        cached->second.name != ancestor.name) {
      // Not known, the pid now names a process that started later, or the process runs another
      // program under its name: look it up again.
      std::string executable = ProcessTable::pidPath(ancestor.pid, sources_.proc).value_or("");
      auto recognised = recognise(ancestor.name, executable);
      cached = exeCache_
                   .insert_or_assign(ancestor.pid, Ancestor{ancestor.startTicks, ancestor.name,
                                                            std::move(executable), std::move(recognised)})
                   .first;
    }
    if (cached->second.recognised) return cached->second.recognised;
  }
  return std::nullopt;
}

std::optional<std::string> PulseSampler::recognise(std::string_view name, std::string_view executable) {
  const std::string base = asciiLowercase(PathForm::lastComponent(executable));
  if (executable.find("/claude/versions/") != std::string_view::npos) return "Claude Code";
  if (base == "claude") return "Claude Code";
  if (base == "codex") return "Codex";
  if (executable.find("/codex/") != std::string_view::npos &&
      executable.find(".app/") == std::string_view::npos)
    return "Codex";
  const std::string lowerName = asciiLowercase(name);
  for (const auto& agent : ProcessTable::agentNames) {
    if (agent == base || agent == lowerName) return agent;
  }
  if (auto application = Workspace::applicationOf(executable)) return std::move(application->name);
  return std::nullopt;
}

MachinePulse MachinePulse::sample(const std::optional<ProcessTable>& processes,
                                  const MachineFigures& figures) {
  if (!processes) return PulseSampler(PulseSampler::Sources{.figures = figures}).sample();
  // The table's own CPU figures (lifetime averages) are used as they are: a one-shot reading has
  // no earlier sample to measure against.
  const auto swap = figures.swapUsage();
  const bool largest =
      listsLargest(memoryLevel(figures), swap ? static_cast<std::int64_t>(swap->used >> 20) : 0);
  std::vector<Candidate> candidates;
  candidates.reserve(processes->entries.size());
  for (const auto& process : processes->entries) candidates.push_back(candidate(process));
  return measure(group(candidates, largest, PulseSampler::Sources::ownPid(), 4), figures);
}

}  // namespace ostrel
