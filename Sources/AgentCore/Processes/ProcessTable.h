#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AgentCore/Processes/AgentProcess.h"
#include "AgentCore/Processes/ProcFS.h"
#include "AgentCore/Processes/ProcessDetails.h"
#include "AgentCore/Processes/ProcessIdentity.h"
#include "AgentCore/Processes/ProcessUsage.h"
#include "AgentCore/Time/Date.h"

namespace ostrel {

uint32_t realUserId();

// The system's one view of running processes. Nothing here throws: a listing that cannot be
// read gives an empty table, a detail that cannot be read gives an absent or zero field (another
// user's process keeps its pid, parent, user, name and start, without arguments, executable,
// working folder or sizes), and a process that ends while it is being read is left out.
//
// Every reader takes the process file system to read; the default is the live one
// (SystemPaths::procRoot()).
struct ProcessTable {
  struct Options {
    // Only this effective user's processes; none lists every user's.
    std::optional<uint32_t> uid = realUserId();
    bool cpu = true;  // measure CPU use; false leaves every `cpu` at 0
    bool folders = true;  // read each process's working folder; false leaves every `cwd` absent
  };

  // The processes that count as AI coding agents.
  static inline const std::vector<std::string> agentNames = {
      "claude", "codex", "gemini", "opencode", "aider", "amp", "cursor-agent", "qwen", "goose", "crush"};

  // In the order the kernel listed them (by pid on this system); callers sort as they need.
  std::vector<AgentProcess> entries;

  static ProcessTable current();  // the calling user's processes, with CPU use
  static ProcessTable current(const Options& options, const ProcFS& proc = ProcFS::live());

  // The executable's full path; none when unreadable (another user's process, a kernel thread).
  static std::optional<std::string> pidPath(int32_t pid, const ProcFS& proc = ProcFS::live());
  // Resident size in KiB; 0 when unreadable.
  static int64_t residentKB(int32_t pid, const ProcFS& proc = ProcFS::live());
  static std::optional<Date> started(int32_t pid, const ProcFS& proc = ProcFS::live());
  // None when the process does not exist, its executable cannot be read, or it ended or its pid
  // was reused while it was being read.
  static std::optional<ProcessIdentity> identity(int32_t pid, const ProcFS& proc = ProcFS::live());
  // The same for a process of a listing, taking its user and start from there: its executable is
  // read now, then its start again, so none also when the pid no longer names the listed process.
  static std::optional<ProcessIdentity> identity(const ProcessUsage& listed,
                                                 const ProcFS& proc = ProcFS::live());

  // The executable of a process started with `argv`: its own path, else the program its first
  // argument names when that is an absolute path (`fromArguments` then true). A browser helper
  // that rewrote its arguments into one text names its program with the first word of that text
  // (BrowserInstall::rewrittenWords). None when neither is known.
  struct Executable {
    std::optional<std::string> path;
    bool fromArguments = false;
  };
  static Executable executable(int32_t pid, const std::vector<std::string>& argv,
                               const ProcFS& proc = ProcFS::live());
  // A process of the table from its "stat", effective user and sizes: pid, parent, user, name,
  // time since its start (at `now`, seconds since 1970), CPU over its life when `cpu` (else 0),
  // resident size and footprint. Arguments, executable and working folder are left empty.
  static AgentProcess entry(const ProcFS::Stat& stat, uint32_t uid, int64_t residentKB, int64_t footprintKB,
                            bool cpu, double now, const ProcFS& proc);
  // The memory charged to the process alone (see ProcessTable.cpp): resident anonymous pages
  // plus those swapped out.
  static int64_t footprintKB(int64_t anonymousKB, int64_t swappedKB) { return anonymousKB + swappedKB; }

  // The arguments, the first being the program as it was started; empty when unreadable.
  static std::vector<std::string> arguments(int32_t pid, const ProcFS& proc = ProcFS::live());
  static std::optional<std::string> cwd(int32_t pid, const ProcFS& proc = ProcFS::live());
  // Percent of one core over the process's life; 0 when unreadable.
  static double cpuUsage(int32_t pid, const ProcFS& proc = ProcFS::live());

  // The light listing for frequent sampling: identity fields, start, CPU time and sizes only.
  static std::vector<ProcessUsage> usage(std::optional<uint32_t> uid, const ProcFS& proc = ProcFS::live());
  // Executable, arguments and working folder of one process, each empty when unreadable.
  static ProcessDetails details(int32_t pid, const ProcFS& proc = ProcFS::live());

  // The first of `names` (tried in order) that runs, matched by short name or, for an app
  // bundle, by its executable's folder (helpers inside the bundle do not count). Gives the name
  // as asked for a bundle match, else the process's own name; none when none runs.
  std::optional<std::string> running(const std::vector<std::string>& names) const;
  // The working folders of the processes that are AI agents (by name, by the program in their
  // first argument, or by their executable), without "/" and the empty text.
  std::set<std::string> agentDirectories() const;
};

}  // namespace ostrel
