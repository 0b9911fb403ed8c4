#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "AgentCore/Processes/ProcFS.h"
#include "AgentCore/Processes/ProcessDetails.h"
#include "AgentCore/Processes/ProcessIdentity.h"
#include "AgentCore/Processes/ProcessTable.h"
#include "AgentCore/Processes/ProcessUsage.h"
#include "Platform/FileDescriptor.h"
#include "Platform/Process/PidListing.h"
#include "Platform/Process/UntilItRuns.h"

namespace ostrel {

// The process table for a reader that looks again every few seconds. It gives what
// ProcessTable::usage, ProcessTable::current and ProcessTable::details give, but remembers each
// process's fixed facts (its user, arguments and executable) by pid, start and short name, so
// that a later walk reads only what changes: "stat" of every process (its start tells a reused
// pid, its name a program started in its place) and the memory sizes of the processes asked
// for, from "statm" while nothing is swapped out (from "status" otherwise, the only place of a
// process's swap). A process seen for the first time is read in full, and the sizes read then
// count as its measurement. The memory sizes of a known process are read again only when its page
// faults or its resident size (both in "stat") changed since they were read, or swap came into or
// out of use: a process maps memory in only through faults it counts, and memory unmapped,
// reclaimed or swapped out changes its resident size.
//
// Two figures are not re-read while a process's pid, start and name stay the same: its effective
// user (a process that changes it later keeps the one it had when first seen) and its arguments
// (a program that rewrites them keeps those first read). The working folder is kept too, and
// read again only when the process's CPU time (in "stat") moved since it was read, or once it is
// `folderWalks` walks old (UntilItRuns): a process changes its folder only while it runs, so a
// sleeping process costs no "cwd" at each walk.
//
// Reading every process's "stat" at each walk is most of a walk's cost, so a frequent walk holds
// each process's "stat" open while the process lives (ProcFS::stat with a kept file), for at most
// `heldFiles` processes: a known process's line then costs one read. And it lists the process
// folder again only when a process came or went since the last listing (PidListing).
//
// Not synchronised: one owner, one thread at a time. Nothing throws; what cannot be read is
// absent as ProcessTable says.
class ProcessWalk {
 public:
  // `heldFiles`: the most "stat" files the walk holds open at any moment; none by default, since
  // a walk made now and then gains nothing from them. The program's frequent walk (the shared one,
  // SharedProcessWalk) holds heldFilesFor(proc).
  explicit ProcessWalk(ProcFS proc = ProcFS::live(), std::size_t heldFiles = 0);

  // The "stat" files a frequent walk may hold open: none over a folder of files (only the
  // kernel's serves a kept file afresh, ProcFS::kernelFiles), else a quarter of the files this
  // program may have open, at most `mostHeldFiles`, so that the rest of the program keeps room.
  static std::size_t heldFilesFor(const ProcFS& proc);
  static constexpr std::size_t mostHeldFiles = 4096;

  const ProcFS& proc() const { return proc_; }

  struct Listing {
    std::optional<uint32_t> uid;  // only this effective user's processes; none lists everyone's
    // With a value: the memory figures of other users' processes are left 0 and not read.
    std::optional<uint32_t> measured = std::nullopt;
  };
  // As ProcessTable::usage(listing.uid).
  std::vector<ProcessUsage> usage(const Listing& listing);
  // As ProcessTable::current(options). With `recentSeconds`, the processes and their "stat" of
  // the last walk serve when it was made at most that long ago (by proc().now), whichever reader
  // made it: another reader that walks at its own pace saves this one a walk. The sizes, folders
  // and other files read for the table are read as without it.
  ProcessTable table(const ProcessTable::Options& options, double recentSeconds = 0);
  // As ProcessTable::details(process.pid): the arguments and executable as first read for this
  // process, the working folder as folder() gives it (left absent, and not read, without
  // `folder`).
  ProcessDetails details(const ProcessUsage& process, bool folder = true);
  // As ProcessTable::cwd(pid) for a process of the last walk: the folder kept for it while its
  // CPU time has not moved since it was read (and for fewer than `folderWalks` walks), else read
  // now and kept. A pid the last walk did not list is read now and nothing is kept.
  std::optional<std::string> folder(int32_t pid);
  static constexpr uint64_t folderWalks = UntilItRuns<std::optional<std::string>>::walks;
  // The identity of a process of the last walk, as ProcessTable::identity gives it, from what is
  // kept for it: its user and start as listed and its executable as first read ("exe" is read
  // once in the process's life, nothing at later calls). None when the last walk did not list
  // this pid, or its executable could not be read or its start placed in time. The process may
  // have ended since the walk: a caller that signals it reads its identity again first.
  std::optional<ProcessIdentity> identity(int32_t pid);

 private:
  struct Sizes {
    int64_t residentKB = 0;
    int64_t footprintKB = 0;
  };
  // A process's sizes as last read, with what its "stat" said then.
  struct Measured {
    uint64_t faults = 0;
    int64_t residentPages = 0;
    bool swapped = false;
    Sizes sizes;
  };
  struct Known {
    uint64_t startTicks = 0;
    std::string name;
    std::optional<uint32_t> uid;
    bool described = false;  // arguments and executable read
    std::vector<std::string> argv;
    std::optional<std::string> executable;
    bool executableFromArgv = false;
    std::optional<Measured> measured;
    uint64_t cpuTicks = 0;                           // as the last walk read it
    uint64_t walk = 0;                               // the last walk that listed it
    UntilItRuns<std::optional<std::string>> folder;  // the working folder
    FileDescriptor statFile;                         // its "stat", when held open
  };
  struct Seen {
    ProcFS::Stat stat;
    Known* known;
    std::optional<Sizes> sizes;  // read with the user when the process was new
  };

  // Every process now, each with its stat and its remembered facts; forgets the processes gone.
  // Those of the last walk when it is at most `recentSeconds` old.
  std::vector<Seen> walk(double recentSeconds = 0);
  Sizes sizes(const ProcFS::Stat& stat, Known& known, bool swapped);
  // A process's sizes in this walk: those read with it when it was new (kept as its measurement,
  // so that the next walk need not read them again), else as sizes() gives them. `swapped` is
  // read once per walk, on first need.
  Sizes measure(const Seen& seen, std::optional<bool>& swapped);
  void describe(int32_t pid, Known& known);
  std::optional<std::string> folder(int32_t pid, Known& known);

  ProcFS proc_;
  std::size_t heldFiles_ = 0;
  std::size_t heldNow_ = 0;  // the "stat" files the processes of the last walk hold
  PidListing listing_;
  std::unordered_map<int32_t, Known> known_;
  uint64_t walks_ = 0;
  // The last walk's "stat" of every process, and when it was read (proc_.now).
  std::vector<ProcFS::Stat> lastStats_;
  std::optional<double> lastAt_;
};

}  // namespace ostrel
