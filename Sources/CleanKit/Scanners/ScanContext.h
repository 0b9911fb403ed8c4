#pragma once

#include "AgentCore/Processes/ProcessTable.h"
#include "AgentCore/Time/Date.h"
#include "CleanKit/Model/ScanOptions.h"
#include "CleanKit/Scanners/ProjectSignals.h"
#include "Platform/Files/SmallFile.h"
#include "Platform/Process/ProcessorTime.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ostrel {

// What every scanner of one disk scan is handed, built once per scan by DiskScanner::scan. The
// scanners only read it.
struct ScanContext {
  ScanOptions options;
  Date now;                                  // the scan's start; staleness is measured from here
  ProcessTable processes;                    // the user's processes, read once, without CPU figures
  std::set<std::string> agentDirs;           // working folders of running AI agents
  std::set<std::string> liveClaudeSessions;  // ids of Claude Code sessions whose process lives
  ProjectSignals signals;                    // empty; the project scanner gathers its own
  std::vector<Date> liveClaudeStarts;        // start times of those sessions
  // Told, from any job's thread, of each file a scanner found but did not read (no regular file,
  // larger than its bound, refused), as a sentence in the scan's language saying so and what the
  // scan did without it (ending with its full stop); the scan lists them in its report. May be empty.
  std::function<void(const std::string& sentence)> unreadFile;
  // The calling thread's processor time, which bounds how long a scanner reads one of the user's
  // files line by line; tests put a clock of their own.
  std::function<std::chrono::nanoseconds()> processorTime = threadProcessorTime;
  // The home's cache folders (DiskScanner::cacheFolders), listed by the first job that asks and
  // shared by every copy of the context, so that one scan lists the sandboxes' folders once.
  struct Listing {
    std::mutex lock;
    std::optional<std::pair<std::string, std::vector<std::string>>> folders;  // (home, folders)
  };
  std::shared_ptr<Listing> cacheFolderListing = std::make_shared<Listing>();

  // What a scan asks a program once for all its jobs: the first job that needs the answer asks,
  // the others wait for it. Copies of the context share it.
  struct Asked {
    std::mutex lock;
    bool pnpmAsked = false;                // guarded by `lock`
    std::optional<std::string> pnpmStore;  // the store pnpm named (ToolCleanup::scanPnpmStore)
  };
  std::shared_ptr<Asked> asked = std::make_shared<Asked>();

  void unread(const std::string& sentence) const {
    if (unreadFile) unreadFile(sentence);
  }
  // Why the file at `path`, read as `outcome` says, was not read whole, naming it below the home
  // as "~/…" (FileContents::why); none when it was read or nothing is there.
  std::optional<std::string> whyUnread(const SmallFile::Outcome& outcome, const std::string& path) const;
};

}  // namespace ostrel
