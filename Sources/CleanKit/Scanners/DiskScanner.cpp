#include "CleanKit/Scanners/DiskScanner.h"

#include "AgentCore/Agents/AgentHome.h"
#include "AgentCore/Agents/ClaudeSessions.h"
#include "AgentCore/Files/FileIdentity.h"
#include "AgentCore/Files/Guard.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/Model/ScanReportCache.h"
#include "CleanKit/Removal/Cleaner.h"
#include "CleanKit/Removal/RemovalMode.h"
#include "CleanKit/Rules/Rules.h"
#include "CleanKit/Scanners/AIModels.h"
#include "CleanKit/Scanners/AISessions.h"
#include "CleanKit/Scanners/AITools.h"
#include "CleanKit/Scanners/AppData.h"
#include "CleanKit/Scanners/Projects.h"
#include "CleanKit/Scanners/ScanTiming.h"
#include "CleanKit/Scanners/ScannerHooks.h"
#include "CleanKit/Scanners/Simulators.h"
#include "CleanKit/Scanners/ToolCleanup.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Dispatch/OperationQueue.h"
#include "Platform/Files/OwnMounts.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/SystemPaths.h"

#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

namespace ostrel {
namespace {

std::vector<CleanItem> some(std::optional<CleanItem> item) {
  if (!item) return {};
  return {std::move(*item)};
}

using Scanner = std::vector<CleanItem> (*)(const ScanContext&);

// The items of several scanners, one after another.
std::vector<CleanItem> allItemsOf(std::initializer_list<Scanner> scanners, const ScanContext& ctx) {
  std::vector<CleanItem> items;
  for (const Scanner scanner : scanners) {
    for (CleanItem& item : scanner(ctx)) items.push_back(std::move(item));
  }
  return items;
}

size_t categoryIndex(CleanCategory category) {
  return static_cast<size_t>(std::find(allCleanCategories.begin(), allCleanCategories.end(), category) -
                             allCleanCategories.begin());
}

}  // namespace

DiskScanner::DiskScanner(ScanOptions scanOptions) : options(std::move(scanOptions)) {
  // Removal of what this scan finds, and loading its cached reports, need the answers of the
  // scanners: make sure they are in place whoever creates the first scanner.
  ScannerHooks::install();
}

void DiskScanner::cancel() {
  cancellation_->cancel();
  std::lock_guard lock(runLock_);
  if (running_ != nullptr) running_->wake();
}

int DiskScanner::concurrency(int processors) {
  return processors > 3 ? std::min(processors / 2, 4) : 2;
}

std::vector<DiskScanner::Job> DiskScanner::jobs(const ScanContext& context) {
  using C = CleanCategory;
  // One copy shared by every job.
  const auto shared = std::make_shared<const ScanContext>(context);
  std::vector<Job> list = {
      {"projects",
       {C::projects, C::agentWorktrees, C::aiCaches},
       [this, shared] {
         return Projects::scan(*shared, [this](const CleanItem& item) {
           if (onItems) onItems({item});
         });
       }},
      {"AI sessions",
       {C::aiSessions},
       [shared] {
         return allItemsOf({AISessions::claudeCode, AISessions::codex, AISessions::gemini,
                            AISessions::editorTasks, AISessions::editorWorkspaces, AISessions::opencode},
                           *shared);
       }},
      {"AI tools",
       {C::aiCaches},
       [shared] {
         return allItemsOf(
             {AITools::versions, AITools::claudePlugins, AITools::claudeScratch, AITools::codexRuntimes},
             *shared);
       }},
      {"AI models",
       {C::aiModels},
       [shared] {
         return allItemsOf(
             {AIModels::ollama, AIModels::huggingFace, AIModels::lmStudio, AIModels::flatModelDirs}, *shared);
       }},
      {"other caches",
       {C::system},
       [this, shared] {
         std::vector<CleanItem> items = some(markedCaches(*shared));
         for (CleanItem& item : some(otherCaches(*shared))) items.push_back(std::move(item));
         return items;
       }},
      {"virtual environments", {C::devCaches}, [this, shared] { return virtualenvs(*shared); }},
      {"docker", {C::devCaches}, [shared] { return some(docker(*shared)); }},
      {"simulators", {C::xcode}, [shared] { return Simulators::scan(*shared); }},
      {"app data", {C::system}, [shared] { return AppData::scan(*shared); }},
      {"tools", {C::devCaches}, [shared] { return ToolCleanup::scan(*shared); }},
      {"electron apps",
       {C::system},
       [shared] { return some(ToolCleanup::electronCaches(*shared, std::nullopt)); }},
      {"code-sign clones",
       {C::system},
       [shared] {
         // The clones lie in "X" beside the per-user temporary folder; the deletion guard knows
         // where that is (nowhere, with only the shared /tmp).
         const std::vector<std::string> roots = Guard(shared->options.home).cloneRoots;
         if (roots.empty()) return std::vector<CleanItem>{};
         return some(ToolCleanup::codeSignClones(*shared, roots.front()));
       }},
      {"browser updates",
       {C::browsers},
       [shared] {
         return ToolCleanup::browserOldVersions(*shared, SystemPaths::system("/Applications").string());
       }},
  };
  for (const PathRule& rule : Rules::paths()) {
    if (rule.paths.empty()) continue;
    list.push_back({rule.title, {rule.category}, [this, &rule, shared] {
                      return some(
                          evaluate(rule, *shared, [this](const std::string& path) { deniedPath(path); }));
                    }});
  }
  return list;
}

// One scan's state. Each queued job owns it with the scan, so that a job left waiting in the kernel
// when the scan gives up finds everything it touches when it returns: the scanner whose jobs run
// (with its caches and the lists of denied and unread paths), the token and what was found. The
// caller's callbacks belong to the caller and may go once scan() returned: they are made only
// before that.
struct DiskScanner::Run {
  explicit Run(const DiskScanner& scanner)
      : worker(scanner.options),
        token(scanner.cancellation_),
        onProgress_(scanner.onProgress),
        onItems_(scanner.onItems) {
    worker.cancellation_ = token;
    worker.onItems = [this](const std::vector<CleanItem>& found) { handOut(found); };
  }

  // Runs one job (on a worker of the scan's queue) and records what it found.
  void perform(const Job& job) {
    const ScanCancellation::Binding workerBinding(token);
    const OwnMounts::Sharing workerSharing(mounts);
    const FS::KeepOff keepOff(files.get());
    if (token->isCancelled()) return;
    const auto start = std::chrono::steady_clock::now();
    std::vector<CleanItem> found = job.run();
    std::erase_if(found,
                  [&](const CleanItem& item) { return !worker.options.categories.contains(item.category); });
    if (token->isCancelled() && job.name != "projects") return;
    if (timing.on()) {
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      timing.line(fmt::format("{:6.2f}s {}\n", seconds, job.name));
    }
    {
      std::lock_guard guard(lock);
      items.insert(items.end(), found.begin(), found.end());
    }
    if (!found.empty() && job.name != "projects") handOut(found);
    std::shared_lock guard(handing_);
    if (open_ && onProgress_) onProgress_(job.name);
  }

  void handOut(const std::vector<CleanItem>& found) {
    std::shared_lock guard(handing_);
    if (open_ && onItems_) onItems_(found);
  }

  // No callback is made once this returns; those under way are waited for.
  void close() {
    std::unique_lock guard(handing_);
    open_ = false;
  }

  DiskScanner worker;
  const std::shared_ptr<ScanCancellation> token;
  const ScanTiming timing;
  // The scan's one reading of the mount table, which every walk and check of its jobs shares: the
  // one the caller shares, else one read now.
  const std::shared_ptr<const OwnMounts::Reading> mounts =
      OwnMounts::shared() ? OwnMounts::shared() : OwnMounts::read();
  // The scan's gate from that reading, shared by every job: nothing on a network or FUSE mount other
  // than the home's own, nor on one that failed, is asked (FS::KeepOff). Set before the first job
  // runs.
  std::shared_ptr<const UserFiles> files;
  std::mutex lock;
  std::vector<CleanItem> items;  // guarded by `lock`

 private:
  std::shared_mutex handing_;
  bool open_ = true;  // guarded by `handing_`
  const std::function<void(const std::string&)> onProgress_;
  const std::function<void(const std::vector<CleanItem>&)> onItems_;
};

ScanReport DiskScanner::scan() {
  const Date started = std::chrono::system_clock::now();
  const std::string language = L10n::current() == Language::simplifiedChinese ? "zh-Hans" : "en";
  const ScanCancellation::Binding binding(cancellation_);
  if (cancellation_->isCancelled()) {
    ScanReport report;
    report.started = started;
    report.cancelled = true;
    return report;
  }

  const auto run = std::make_shared<Run>(*this);
  DiskScanner& worker = run->worker;
  const ScanTiming& timing = run->timing;
  // Every walk and check of the scan shares one reading of the mount table.
  const OwnMounts::Sharing sharing(run->mounts);
  run->files = run->mounts ? std::make_shared<const UserFiles>(run->mounts->table(), options.home)
                           : std::make_shared<const UserFiles>(MountTable{}, options.home);
  const FS::KeepOff keepOff(run->files.get());
  timing.line("scan: reading processes\n");
  ScanContext ctx;
  ctx.options = options;
  ctx.now = started;
  ctx.unreadFile = [&worker](const std::string& sentence) {
    std::lock_guard lock(worker.scanLock_);
    worker.unread_.push_back(sentence);
  };
  if (processorTime) ctx.processorTime = processorTime;
  ctx.processes =
      listProcesses ? listProcesses() : ProcessTable::current(ProcessTable::Options{::getuid(), false});
  if (timing.on()) timing.line(fmt::format("scan: processes {:.2f}s\n", timing.elapsed()));
  ctx.agentDirs = ctx.processes.agentDirectories();
  for (const ClaudeLiveSession& session : ClaudeSessions::live(AgentHome{options.home})) {
    ctx.liveClaudeSessions.insert(session.sessionId);
    if (session.startedAt) ctx.liveClaudeStarts.push_back(*session.startedAt);
  }

  std::vector<Job> selected;
  std::set<std::string> ruleIDs;
  for (const PathRule& rule : Rules::paths()) ruleIDs.insert(rule.id);
  for (Job& job : worker.jobs(ctx)) {
    const bool inScope =
        std::any_of(job.categories.begin(), job.categories.end(),
                    [&](CleanCategory category) { return options.categories.contains(category); });
    if (!inScope) continue;
    if (options.onlyIDs && std::none_of(options.onlyIDs->begin(), options.onlyIDs->end(),
                                        [&](const std::string& id) { return step(job.name, ruleIDs, id); })) {
      continue;
    }
    selected.push_back(std::move(job));
  }

  {
    const int processors = static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
    OperationQueue queue(concurrency(processors), options.lowPriority
                                                      ? OperationQueue::QualityOfService::background
                                                      : OperationQueue::QualityOfService::userInitiated);
    for (const Job& job : selected) queue.add([run, job] { run->perform(job); });
    {
      std::lock_guard lock(runLock_);
      running_ = &queue;
    }
    // Once cancelled, the jobs still running are not waited for: one may wait in the kernel for
    // ever on a file system that stopped answering. They end alone, owning what they use.
    const bool finished =
        queue.waitUntilAllOperationsAreFinished([this] { return cancellation_->isCancelled(); });
    {
      std::lock_guard lock(runLock_);
      running_ = nullptr;
    }
    if (!finished) queue.abandon();
  }
  run->close();

  std::vector<CleanItem> items;
  {
    std::lock_guard lock(run->lock);
    items = run->items;
  }
  for (CleanItem& item : items) {
    if (item.paths.empty()) continue;
    std::map<std::string, std::string> identities;
    for (const std::string& path : item.paths) {
      if (auto identity = FileIdentity::of(path)) identities[path] = std::move(*identity);
    }
    item.identities = std::move(identities);
  }
  // An item the clean moves to the Trash says before the clean what the Trash will not take (a
  // cache folder on a tmpfs): those files stay where they are, and an item of nothing else is not
  // cleaned.
  for (CleanItem& item : items) {
    if (item.paths.empty() || (item.commands && !item.commands->empty()) ||
        !trashes(RemovalMode::automatic, item.safety))
      continue;
    const auto refused = static_cast<std::size_t>(std::count_if(
        item.paths.begin(), item.paths.end(), [](const std::string& path) { return Cleaner::trashRefusal(path).has_value(); }));
    if (refused == 0) continue;
    const bool all = refused == item.paths.size();
    const std::string said =
        all ? tr("the Trash does not take files from this file system")
            : tr("the Trash does not take some of its files from their file system: they stay where they are");
    item.note = item.note ? *item.note + tr("; ") + said : said;
    if (all && !item.blocked) item.blocked = said;
  }
  std::stable_sort(items.begin(), items.end(), [](const CleanItem& a, const CleanItem& b) {
    const size_t left = categoryIndex(a.category);
    const size_t right = categoryIndex(b.category);
    if (left != right) return left < right;
    if (a.bytes != b.bytes) return a.bytes > b.bytes;
    return a.id < b.id;
  });

  ScanReport report;
  report.items = std::move(items);
  {
    std::lock_guard lock(worker.scanLock_);
    std::set<std::string> unique(worker.denied_.begin(), worker.denied_.end());
    report.denied.assign(unique.begin(), unique.end());
  }
  report.started = started;
  report.duration = secondsSince1970(std::chrono::system_clock::now()) - secondsSince1970(started);
  report.claudeCleanupDays = claudeCleanupDays(ctx);
  {
    std::lock_guard lock(worker.scanLock_);
    std::set<std::string> unique(worker.unread_.begin(), worker.unread_.end());
    report.unreadFiles.assign(unique.begin(), unique.end());
  }
  report.leftOut = run->files->leftOut();
  report.cancelled = cancellation_->isCancelled();
  std::vector<CleanCategory> categories;
  for (CleanCategory category : allCleanCategories) {
    if (options.categories.contains(category)) categories.push_back(category);
  }
  report.categories = categories;
  report.olderThanDays = options.olderThanDays;
  std::set<std::string> roots(options.projectRoots.begin(), options.projectRoots.end());
  report.projectRoots = std::vector<std::string>(roots.begin(), roots.end());
  report.discoverProjectRoots = options.discoverProjectRoots;
  report.language = language;
  if (saveReport && !options.onlyIDs) ScanReportCache::save(report, options.home);
  return report;
}

void DiskScanner::deniedPath(const std::string& path) {
  std::lock_guard lock(scanLock_);
  denied_.push_back(path);
}

}  // namespace ostrel
