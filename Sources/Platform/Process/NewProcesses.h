#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Process/PidListing.h"
#include "Platform/Process/ProcessStat.h"
#include "Platform/Process/UntilItRuns.h"

namespace ostrel {

// The program that process `pid` (listed in `proc`) runs, when `user` owns the process: its
// owner is looked at first, so another user's process costs no reading of its link, and the link
// is read with one readlink (no lstat before it). None when either cannot be read.
std::optional<std::string> ownedProgram(const std::filesystem::path& proc, std::int32_t pid, uid_t user);

// A fact of every process listed in a proc folder (what it runs, say), read only for the processes
// that are new since the last look. The folder is listed again only when a process came or went
// (PidListing), and a look that finds the same pids as the one before reads nothing. When they
// changed, each new pid's "stat" is read for its parent, and the fact of a known process is kept
// until it may run another program (UntilItRuns, counting this one's looks), marked by the
// processes it starts: a script that runs a program in its own process, like a browser, starts that
// program's helpers from that process at once. A pid missing from a look is forgotten, so a later
// process given it is read afresh.
template <class T>
class NewProcesses {
 public:
  // Looks at `proc` (a proc folder other than the last look's starts afresh) and reads
  // `read(pid)` for each process whose fact is not kept.
  template <class Read>
  void look(const std::filesystem::path& proc, Read&& read) {
    if (proc_ != proc) *this = NewProcesses();
    static const std::vector<std::int32_t> none;
    const auto& listed = listing_.pids(proc);
    const std::vector<std::int32_t>& pids = listed ? *listed : none;
    if (pids_ && *pids_ == pids) return;
    proc_ = proc;
    ++looks_;
    std::vector<Process> processes;
    processes.reserve(pids.size());
    std::vector<pid_t> parents;  // of the new processes
    auto known = processes_.begin();
    for (const std::int32_t pid : pids) {
      while (known != processes_.end() && known->pid < pid) ++known;
      if (known != processes_.end() && known->pid == pid) {
        processes.push_back(std::move(*known));
        continue;
      }
      const auto stat = ProcessStat::read(pid, proc);
      if (!stat) continue;  // ended since it was listed
      parents.push_back(stat->parent);
      processes.push_back(Process{pid, 0, {}});
    }
    for (const pid_t parent : parents) {
      if (Process* found = find(processes, parent)) ++found->started;
    }
    for (auto& process : processes)
      process.fact.get(process.started, looks_, [&] { return read(process.pid); });
    pids_ = pids;
    processes_ = std::move(processes);
  }

  // `visit(pid, fact)` for each process of the last look, in pid order.
  template <class Visit>
  void forEach(Visit&& visit) const {
    for (const auto& process : processes_) visit(process.pid, *process.fact.kept());
  }

 private:
  struct Process {
    std::int32_t pid = 0;
    std::uint64_t started = 0;  // the new processes seen with it as their parent
    UntilItRuns<T> fact;
  };

  static Process* find(std::vector<Process>& processes, pid_t pid) {
    const auto found = std::lower_bound(processes.begin(), processes.end(), pid,
                                        [](const Process& process, pid_t value) { return process.pid < value; });
    return found != processes.end() && found->pid == pid ? &*found : nullptr;
  }

  std::filesystem::path proc_;
  PidListing listing_;
  std::optional<std::vector<std::int32_t>> pids_;  // none before the first look
  std::vector<Process> processes_;                 // in pid order
  std::uint64_t looks_ = 0;
};

}  // namespace ostrel
