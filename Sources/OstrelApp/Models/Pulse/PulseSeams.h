#pragma once

// The ways out of the pulse models (the live pulse, the recorder and the memory page): their
// serial queues, the machine readings, the processes they may signal, the running applications
// and the browsers' tab backup. The application composes the real ones; tests hand in fakes.

#include "AgentCore/Processes/ProcessIdentity.h"
#include "AgentCore/Processes/ProcessTable.h"
#include "AgentCore/Processes/ProcessWalk.h"
#include "AgentCore/Processes/SharedProcessWalk.h"
#include "CleanKit/Browser/BrowserSession.h"
#include "CleanKit/Pulse/MachinePulse.h"
#include "OstrelApp/Models/Monitor/MonitorSeams.h"
#include "Platform/SystemPaths.h"
#include "Platform/Workspace/Workspace.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// One serial queue with a thread of its own: work runs one item at a time, in order. Destroying
// a timer cancels it (a tick already running finishes).
class SerialQueue {
 public:
  virtual ~SerialQueue() = default;
  virtual void async(std::function<void()> work) = 0;
  virtual void after(double seconds, std::function<void()> work) = 0;
  // The first tick `first` seconds from now, then one every `period` seconds.
  virtual std::unique_ptr<MonitorLoop::Timer> repeat(double first, double period, double leeway,
                                                     std::function<void()> tick) = 0;
};
using QueueFactory = std::function<std::unique_ptr<SerialQueue>(const std::string& label)>;

// Machine readings for one owner, used on its owner's queue only (a PulseSampler in the app).
class PulseSource {
 public:
  virtual ~PulseSource() = default;
  virtual MachinePulse sample() = 0;
};
using PulseSourceFactory = std::function<std::unique_ptr<PulseSource>()>;

// The processes of this user, as the quit and restart see them.
struct ProcessAccess {
  using SharedWalk = SharedProcessWalk;

  // The live pulse reads the machine this often, give or take its leeway; the memory page takes
  // a walk over the processes no older than that from whoever made it (the pulse shares it).
  static constexpr double pulseSeconds = 3.0;
  static constexpr double pulseLeeway = 0.5;

  std::function<std::optional<ProcessIdentity>(std::int32_t)> identity = [](std::int32_t pid) {
    return ProcessTable::identity(pid);
  };
  // The user's processes without CPU measurement. The copies of one seam share a walk that
  // remembers each process's fixed facts (ProcessWalk): the memory page lists the same processes
  // every few seconds.
  std::shared_ptr<SharedWalk> walk = std::make_shared<SharedWalk>();
  std::function<ProcessTable()> userTable = [shared = walk] {
    std::lock_guard lock(shared->mutex);
    return SharedWalk::current(*shared).table(ProcessTable::Options{.uid = realUserId(), .cpu = false});
  };
  // The same processes for listing the programs of at least `smallestKB` (MachinePulse::group,
  // then those below it left out): the working folder is read only for the processes it can
  // change such a program for (MachinePulse::needingFolders), not for all of them every time.
  // Listed from the shared walk's last "stat" of every process while that is no older than the
  // pulse's pace: the pulse and the memory page, shown together, then walk once between them.
  std::function<ProcessTable(std::int64_t smallestKB)> programsTable = [shared = walk](std::int64_t smallestKB) {
    std::lock_guard lock(shared->mutex);
    ProcessWalk& walk = SharedWalk::current(*shared);
    ProcessTable table = walk.table(ProcessTable::Options{.uid = realUserId(), .cpu = false, .folders = false},
                                    pulseSeconds + pulseLeeway);
    const auto needing = MachinePulse::needingFolders(table.entries, smallestKB);
    for (auto& entry : table.entries) {
      if (needing.contains(entry.pid)) entry.cwd = walk.folder(entry.pid);
    }
    return table;
  };
  // The identity of a process as the walk of the last table saw it (ProcessWalk::identity: its
  // executable read once in its life); none when that walk did not list it.
  std::function<std::optional<ProcessIdentity>(std::int32_t)> listedIdentity = [shared = walk](std::int32_t pid) {
    std::lock_guard lock(shared->mutex);
    return SharedWalk::current(*shared).identity(pid);
  };
  // The executable an application folder starts (Workspace::executableOf): the one process of
  // an application's that may stand for it.
  std::function<std::filesystem::path(const std::filesystem::path&)> applicationExecutable =
      [](const std::filesystem::path& bundle) { return Workspace::executableOf(bundle); };
  // The arguments of an application's main process, its program first, read right after it was
  // identified; none when its pid no longer holds that process once they are read.
  std::function<std::optional<std::vector<std::string>>(const ProcessIdentity&)> applicationArguments =
      [](const ProcessIdentity& identity) -> std::optional<std::vector<std::string>> {
    auto arguments = ProcessTable::arguments(identity.pid);
    const auto after = ProcessTable::identity(identity.pid);
    if (!after || *after != identity) return std::nullopt;
    return arguments;
  };
  // kill(2): 0 when delivered.
  std::function<int(std::int32_t, int)> signal = [](std::int32_t pid, int number) {
    return ::kill(pid, number);
  };
  std::uint32_t uid = realUserId();
  std::int32_t me = static_cast<std::int32_t>(::getpid());
};

// The browsers' own session settings and the tab backup around a restart.
struct BrowserTabs {
  std::function<BrowserSession::Windows(const std::string&, const std::filesystem::path&)> windows =
      [](const std::string& app, const std::filesystem::path& home) {
        return BrowserSession::windows(app, home);
      };
  std::function<std::optional<BrowserSession::Saved>(const std::string&, const std::filesystem::path&)> save =
      [](const std::string& app, const std::filesystem::path& home) {
        return BrowserSession::save(app, home);
      };
  std::function<bool(const BrowserSession::Saved&)> reopen = [](const BrowserSession::Saved& saved) {
    return BrowserSession::reopen(saved);
  };
};

}  // namespace ostrel
