#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>

#include "AgentCore/Processes/ProcFS.h"
#include "AgentCore/Processes/ProcessWalk.h"

namespace ostrel {

// One ProcessWalk for readers on several threads (the live pulse, the recorder, the memory page),
// so that what one walk learnt of each process serves them all and one may take another's recent
// walk (ProcessWalk::table's `recentSeconds`). Whoever uses the walk holds the mutex meanwhile.
// Being the program's frequent walk, it holds the processes' "stat" files open
// (ProcessWalk::heldFilesFor).
struct SharedProcessWalk {
  std::mutex mutex;
  std::optional<ProcessWalk> walk;  // made on first use
  // The process file system of this moment: the live one over SystemPaths::procRoot(), or a
  // test's fixture.
  std::function<ProcFS()> proc = [] { return ProcFS::live(); };

  // The walk over the process root of this moment, made anew when the root changed; the caller
  // holds the mutex.
  static ProcessWalk& current(SharedProcessWalk& shared) {
    ProcFS now = shared.proc();
    if (!shared.walk || shared.walk->proc().root != now.root) {
      const std::size_t held = ProcessWalk::heldFilesFor(now);
      shared.walk.emplace(std::move(now), held);
    }
    return *shared.walk;
  }
};

}  // namespace ostrel
