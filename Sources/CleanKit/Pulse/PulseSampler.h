#pragma once

#include "AgentCore/Processes/ProcFS.h"
#include "AgentCore/Processes/ProcessTable.h"
#include "AgentCore/Processes/ProcessUsage.h"
#include "AgentCore/Processes/ProcessWalk.h"
#include "AgentCore/Processes/SharedProcessWalk.h"
#include "CleanKit/Pulse/MachineFigures.h"
#include "CleanKit/Pulse/MachinePulse.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ostrel {

// Machine readings with the CPU each process used since the previous reading. The process table
// only knows each process's CPU time since it started (its `cpu` is that time over the process's
// life, as `ps` shows it), which says nothing about what is busy now; the sampler keeps the
// previous CPU times and measures the difference over the time between two readings.
//
// Not synchronised: its owner calls it from one thread at a time. A reading walks the whole
// process table and must never run on the UI thread. The walk remembers each process's fixed
// facts (ProcessWalk), so a reading after the first reads little more than each process's "stat".
class PulseSampler {
 public:
  struct Sources {
    ProcFS proc = ProcFS::live();
    // The monotonic uptime clock in nanoseconds.
    std::function<std::uint64_t()> uptimeNanos = [] {
      return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                            std::chrono::steady_clock::now().time_since_epoch())
                                            .count());
    };
    std::function<void(std::chrono::microseconds)> sleep = defaultSleep;
    std::uint32_t uid = realUserId();  // whose processes count
    std::int32_t me = ownPid();        // never part of a reading
    MachineFigures figures;
    // A walk shared with other readers (held locked while a reading uses it) in place of one of
    // the sampler's own over `proc`: what each reader's walk learns of the processes serves the
    // others, and one may take another's recent walk.
    std::shared_ptr<SharedProcessWalk> shared = nullptr;

    static void defaultSleep(std::chrono::microseconds duration);
    static std::int32_t ownPid();
  };

  PulseSampler();
  explicit PulseSampler(Sources sources);

  // One reading. The current user's processes (the app's own left out), with their CPU since the
  // previous reading, grouped with a limit of 4 (the two largest by memory added when the reading
  // names one, MachinePulse::listsLargest), the processes of the programs that can be listed
  // with the agent or app that started them, each program with the identities of its processes
  // that could be identified. The first call waits 0.4 s between two readings of the table; later
  // ones measure since the call before. A process new since the previous reading, or whose CPU
  // time went back (a reused pid), counts 0 % CPU. The CPU of every other account's processes is
  // summed into `othersCPU`.
  MachinePulse sample();

  // The recognised agent or application among the ancestors of `process` (its parent first, at
  // most 16 levels, stopping at pid 1 or an unknown pid); the process itself is not tested.
  // Executable paths of ancestors, and what each was recognised as, are cached by pid, start and
  // process name, so that a reused pid or a process that started another program is looked up
  // again.
  std::optional<std::string> owner(const ProcessUsage& process,
                                   const std::unordered_map<std::int32_t, ProcessUsage>& index);

  // The agent or application a process stands for: "Claude Code", "Codex", an agent name of
  // ProcessTable::agentNames, or the name of the application its executable belongs to
  // (Workspace::applicationOf).
  static std::optional<std::string> recognise(std::string_view name, std::string_view executable);

 private:
  struct Previous {
    std::uint64_t at = 0;
    std::unordered_map<std::int32_t, std::uint64_t> cpu;
  };

  void remember(const std::vector<ProcessUsage>& usage, std::uint64_t at);

  // An ancestor's executable as it was looked up, and what it was recognised as (recognise()).
  struct Ancestor {
    std::uint64_t startTicks = 0;
    std::string name;
    std::string executable;  // empty when unreadable
    std::optional<std::string> recognised;
  };

  MachinePulse read(ProcessWalk& first, std::unique_lock<std::mutex>& lock);

  Sources sources_;
  ProcessWalk walk_;  // over sources_.proc, used without a shared walk
  std::optional<Previous> last_;
  std::unordered_map<std::int32_t, Ancestor> exeCache_;  // by pid
};

}  // namespace ostrel
