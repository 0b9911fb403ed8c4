#include "AgentCore/Processes/ProcessTable.h"

#include "AgentCore/Files/PathForm.h"
#include "AgentCore/Text/AsciiLowercase.h"
#include "Platform/Browser/BrowserInstall.h"

#include <unistd.h>

#include <algorithm>

namespace ostrel {
namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Linux keeps no decaying recent-usage figure per thread, and any figure over an interval would
// make the listing wait. The honest figure available at once is the one `ps` shows: CPU time
// over the process's life, in percent of one core.
double lifetimeCpu(const ProcFS::Stat& stat, double elapsed, const ProcFS& proc) {
  if (elapsed <= 0) return 0;
  return static_cast<double>(stat.cpuTicks) / static_cast<double>(proc.clockTicks) / elapsed * 100.0;
}

// Linux has no "physical footprint". The closest figure is the memory charged to the process
// alone: its resident anonymous pages plus what of them was swapped out. File-backed pages the
// kernel can drop and re-read (the executable, libraries, mapped files) are left out, as the
// footprint leaves them out; both figures come from the world-readable status file.
int64_t statusFootprintKB(const ProcFS::Status& status) {
  return ProcessTable::footprintKB(status.anonymousKB, status.swappedKB);
}

double elapsedSince(double start, double now) {
  return start > 0 ? std::max(0.0, now - start) : 0.0;
}

}  // namespace

uint32_t realUserId() {
  return ::getuid();
}

ProcessTable ProcessTable::current() {
  return current(Options{});
}

ProcessTable ProcessTable::current(const Options& options, const ProcFS& proc) {
  ProcessTable table;
  const auto pids = proc.pids();
  if (!pids) return table;
  const double now = proc.now();
  for (const int32_t pid : *pids) {
    if (pid < 1) continue;
    // The user first, so that other users' processes cost one read; a process whose files are
    // gone ended while the table was being read.
    const auto status = proc.status(pid);
    if (!status || !status->effectiveUid) continue;
    if (options.uid && *status->effectiveUid != *options.uid) continue;
    const auto stat = proc.stat(pid);
    if (!stat) continue;
    AgentProcess process = entry(*stat, *status->effectiveUid, status->residentKB, statusFootprintKB(*status),
                                 options.cpu, now, proc);
    process.argv = proc.arguments(pid);
    auto executable = ProcessTable::executable(pid, process.argv, proc);
    process.executable = std::move(executable.path);
    process.executableFromArgv = executable.fromArguments;
    if (options.folders) process.cwd = proc.link(pid, "cwd");
    table.entries.push_back(std::move(process));
  }
  return table;
}

ProcessTable::Executable ProcessTable::executable(int32_t pid, const std::vector<std::string>& argv,
                                                  const ProcFS& proc) {
  if (auto path = proc.link(pid, "exe")) return {std::move(path), false};
  if (argv.empty()) return {};
  const auto words = BrowserInstall::rewrittenWords(argv);
  const std::string& program = words.empty() ? argv.front() : words.front();
  if (program.starts_with('/')) return {program, true};
  return {};
}

AgentProcess ProcessTable::entry(const ProcFS::Stat& stat, uint32_t uid, int64_t residentKB,
                                 int64_t footprintKB, bool cpu, double now, const ProcFS& proc) {
  AgentProcess process;
  process.pid = stat.pid;
  process.ppid = stat.ppid;
  process.uid = uid;
  process.name = stat.name;
  process.elapsed = elapsedSince(proc.startTime(stat), now);
  process.cpu = cpu ? lifetimeCpu(stat, process.elapsed, proc) : 0;
  process.rssKB = residentKB;
  process.footprintKB = footprintKB;
  return process;
}

std::optional<std::string> ProcessTable::pidPath(int32_t pid, const ProcFS& proc) {
  return proc.link(pid, "exe");
}

int64_t ProcessTable::residentKB(int32_t pid, const ProcFS& proc) {
  const auto status = proc.status(pid);
  return status ? status->residentKB : 0;
}

std::optional<Date> ProcessTable::started(int32_t pid, const ProcFS& proc) {
  const auto stat = proc.stat(pid);
  if (!stat) return std::nullopt;
  const double start = proc.startTime(*stat);
  if (start <= 0) return std::nullopt;
  return dateFromSeconds(start);
}

std::optional<ProcessIdentity> ProcessTable::identity(int32_t pid, const ProcFS& proc) {
  if (pid < 1) return std::nullopt;
  const auto stat = proc.stat(pid);
  if (!stat) return std::nullopt;
  const auto status = proc.status(pid);
  if (!status || !status->effectiveUid) return std::nullopt;
  ProcessUsage listed;
  listed.pid = pid;
  listed.uid = *status->effectiveUid;
  listed.startTicks = stat->startTicks;
  return identity(listed, proc);
}

std::optional<ProcessIdentity> ProcessTable::identity(const ProcessUsage& listed, const ProcFS& proc) {
  if (listed.pid < 1) return std::nullopt;
  const double start = proc.startTime(listed.startTicks);
  if (start <= 0) return std::nullopt;
  auto executable = pidPath(listed.pid, proc);
  if (!executable) return std::nullopt;
  // Read the start again: a different one means the pid ended or was reused since it was listed.
  const auto after = proc.stat(listed.pid);
  if (!after || after->startTicks != listed.startTicks) return std::nullopt;
  return ProcessIdentity{listed.pid, listed.uid, dateFromSeconds(start), std::move(*executable)};
}

std::vector<std::string> ProcessTable::arguments(int32_t pid, const ProcFS& proc) {
  return proc.arguments(pid);
}

std::optional<std::string> ProcessTable::cwd(int32_t pid, const ProcFS& proc) {
  return proc.link(pid, "cwd");
}

double ProcessTable::cpuUsage(int32_t pid, const ProcFS& proc) {
  const auto stat = proc.stat(pid);
  if (!stat) return 0;
  return lifetimeCpu(*stat, elapsedSince(proc.startTime(*stat), proc.now()), proc);
}

std::vector<ProcessUsage> ProcessTable::usage(std::optional<uint32_t> uid, const ProcFS& proc) {
  std::vector<ProcessUsage> list;
  const auto pids = proc.pids();
  if (!pids) return list;
  // The CPU times count clock ticks: nanoseconds = ticks * 10^9 / ticks per second, in unsigned
  // arithmetic that wraps rather than fails.
  const uint64_t numerator = 1'000'000'000;
  const uint64_t denominator = proc.clockTicks > 0 ? static_cast<uint64_t>(proc.clockTicks) : 1;
  list.reserve(pids->size());
  for (const int32_t pid : *pids) {
    if (pid < 1) continue;
    const auto status = proc.status(pid);
    if (!status || !status->effectiveUid) continue;
    if (uid && *status->effectiveUid != *uid) continue;
    auto stat = proc.stat(pid);
    if (!stat) continue;
    list.push_back(ProcessUsage{pid, stat->ppid, *status->effectiveUid, std::move(stat->name),
                                stat->cpuTicks * numerator / denominator, statusFootprintKB(*status),
                                stat->startTicks, status->residentKB});
  }
  return list;
}

ProcessDetails ProcessTable::details(int32_t pid, const ProcFS& proc) {
  ProcessDetails details;
  details.argv = proc.arguments(pid);
  details.executable = executable(pid, details.argv, proc).path;
  details.cwd = proc.link(pid, "cwd");
  return details;
}

std::optional<std::string> ProcessTable::running(const std::vector<std::string>& names) const {
  for (const auto& name : names) {
    const std::string lower = asciiLowercase(name);
    for (const auto& entry : entries) {
      const std::string exe = entry.executable ? asciiLowercase(*entry.executable) : std::string();
      bool matches = false;
      if (contains(exe, "/" + lower + ".app/")) {
        matches = !contains(exe, "/" + lower + ".app/contents/helpers/");
      } else if (!exe.empty() && !contains(exe, ".app/")) {
        matches = entry.name == name;
      } else {
        matches = asciiLowercase(entry.name) == lower;
      }
      if (!matches) continue;
      if (entry.executable && contains(*entry.executable, ".app/")) return name;
      return entry.name;
    }
  }
  return std::nullopt;
}

std::set<std::string> ProcessTable::agentDirectories() const {
  const auto isAgentName = [](const std::string& text) {
    return std::find(agentNames.begin(), agentNames.end(), text) != agentNames.end();
  };
  std::set<std::string> folders;
  for (const auto& entry : entries) {
    bool agent =
        isAgentName(asciiLowercase(entry.name)) ||
        isAgentName(asciiLowercase(PathForm::lastComponent(entry.argv.empty() ? "" : entry.argv.front())));
    if (!agent && entry.executable) {
      const std::string exe = asciiLowercase(*entry.executable);
      agent = std::any_of(agentNames.begin(), agentNames.end(), [&](const std::string& name) {
        return exe.ends_with("/" + name) || contains(exe, "/" + name + "/");
      });
    }
    if (agent && entry.cwd && !entry.cwd->empty() && *entry.cwd != "/") folders.insert(*entry.cwd);
  }
  return folders;
}

}  // namespace ostrel
