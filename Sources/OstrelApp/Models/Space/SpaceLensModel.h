#pragma once

#include "CleanKit/Duplicates/Duplicates.h"
#include "CleanKit/Removal/CleanResult.h"
#include "CleanKit/Space/SpaceLens.h"
#include "OstrelApp/Models/Monitor/MonitorSeams.h"
#include "OstrelApp/Models/Pulse/PulseSeams.h"
#include "OstrelApp/Models/Support/BackgroundTasks.h"
#include "OstrelApp/Models/Support/Observers.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ostrel {

// The model behind the Space Lens page: the size tree of the home folder (the cached one at
// first, read on the walk's queue, then a fresh walk's), the folder the browser shows, the basket of paths the user picked
// for the Trash and what the last move there did, the last-opened dates of the large files,
// and the duplicate search. Every member is used on the main thread; observers run after each
// change. Everything that asks the file system anything (the walk, a mount's own walk, the checks
// of picked paths, the move, the search, the date lookups) runs off the main thread, on queues of
// its own, and comes back only while the run's token is still the one the model holds: a mount
// that stops answering can hold a walk, never the page.
class SpaceLensModel {
 public:
  using Walk = std::function<SpaceTree(const std::string& root, const std::shared_ptr<ScanCancellation>&,
                                       const std::function<void(const SpaceLens::Progress&)>&)>;
  using MoveToTrash =
      std::function<CleanResult(const std::vector<std::string>& paths,
                                const std::map<std::string, std::int64_t>& sizes, const std::string& home)>;
  using FindDuplicates = std::function<std::vector<DuplicateGroup>(
      const std::vector<std::string>& roots, std::int64_t minimum, const std::shared_ptr<ScanCancellation>&,
      const std::function<void(const Duplicates::Progress&)>&)>;
  using Refuse = std::function<std::optional<std::string>(const std::string& path, const std::string& home)>;

  struct Parts {
    MonitorLoop& main;       // the main thread
    QueueFactory makeQueue;  // the walk's, the move's, the search's and the lookups' queues
    std::string root;        // the folder walked; the home folder of every hand-picked removal
    // Empty members take the cleaning library's own.
    std::filesystem::path cacheURL = {};                                     // SpaceLens::cacheURL()
    Walk walk = {};                                                          // SpaceLens::scan
    MoveToTrash trash = {};                                                  // ManualRemoval::trash
    FindDuplicates findDuplicates = {};                                      // Duplicates::find
    std::function<std::optional<Date>(const std::string&)> lastOpened = {};  // SpaceLens::lastOpened
    std::function<bool(const std::string&)> exists = {};                     // FS::exists
    Refuse refuse = {};                                                      // ManualRemoval::refusal
    // Where the walk of a mount the user opens runs: on a thread that nothing waits for, since
    // the mount may never answer. None: the walk's queue (a test's).
    std::shared_ptr<BackgroundTasks> tasks = nullptr;
  };

  // What is known of whether removal by hand refuses a path.
  struct Refusal {
    bool checked = false;               // the check has answered
    std::optional<std::string> reason;  // its answer
  };

  // Files of at least this size are compared for duplicates (1 MiB).
  static constexpr std::int64_t duplicateMinimum = 1'048'576;
  // Last-opened dates looked up per call.
  static constexpr std::size_t lookupsPerCall = 3000;

  // Starts reading the cached tree of `root` on the walk's queue (a walk asked for meanwhile runs
  // after it): until its answer has come, `scanning` without progress and no tree.
  explicit SpaceLensModel(Parts parts);
  ~SpaceLensModel();
  SpaceLensModel(const SpaceLensModel&) = delete;
  SpaceLensModel& operator=(const SpaceLensModel&) = delete;

  int subscribe(std::function<void()> observer) { return observers_.add(std::move(observer)); }
  void unsubscribe(int token) { observers_.remove(token); }

  const std::string& root() const { return parts_.root; }
  // The tasks that run work nothing waits for (null in a test that runs all on its queue).
  const std::shared_ptr<BackgroundTasks>& tasks() const { return parts_.tasks; }
  // Published state.
  const std::optional<SpaceTree>& tree() const { return tree_; }
  // The tree's root holds nothing but Ostrel's own files (OwnFiles::only), as looked at when the
  // tree came: for the page, an empty home.
  bool onlyOwnFiles() const { return onlyOwnFiles_; }
  const std::string& path() const { return path_; }
  // A walk runs, or the cached tree is still being read.
  bool scanning() const { return scanning_ || loading_; }
  const std::optional<SpaceLens::Progress>& progress() const { return progress_; }
  const std::map<std::string, std::int64_t>& basket() const { return basket_; }
  bool working() const { return working_; }
  // What the last move to the Trash did, worded in the language in force when asked.
  std::optional<std::string> outcome() const;
  const std::map<std::string, std::optional<Date>>& lastOpened() const { return lastOpened_; }
  const std::optional<std::vector<DuplicateGroup>>& duplicates() const { return duplicates_; }
  // The mount points of the shares the last finished search left unasked, each once.
  const std::vector<std::string>& duplicatesLeftOut() const { return duplicatesLeftOut_; }
  bool findingDuplicates() const { return findingDuplicates_; }
  const std::optional<Duplicates::Progress>& duplicateProgress() const { return duplicateProgress_; }

  // The page's own writes: "Clear" empties the basket, the banner's dismiss drops the outcome.
  void clearBasket();
  void dismissOutcome();

  // The measured folder shown, or nothing.
  const SpaceFolder* folder() const;
  std::int64_t basketBytes() const;
  // One line per picked path, largest first: the size padded to 10 characters, then the path
  // with the home folder as "~".
  std::vector<std::string> basketLines() const;
  // The home folder's Desktop, Documents, Downloads, Movies, Music, Pictures and Videos, each once:
  // the user folders where user-dirs.dirs puts them, and the other desktop's Movies.
  // Asks the file system (user-dirs.dirs): off the main thread only.
  std::vector<std::string> duplicateRoots() const;
  static std::vector<std::string> duplicateRootsOf(const std::string& home);

  // Walks the root afresh (a running walk is dropped); the old tree stays shown meanwhile.
  void scan();
  // The page came on screen: walks the root when there is neither a tree nor a walk; while the
  // cached tree is being read, once that read has brought none.
  void scanIfNothingShown();
  // Stops the walk (of the root or of a mount); the tree stays.
  void stop();
  // Shows another measured folder. A mount point of the tree that was not measured yet is
  // measured now, by a walk of its own (`scanning` meanwhile, stopped by stop()), and shown once
  // that walk has reached its end. Anything else changes nothing.
  void open(const std::string& path);
  // Unpicks a picked path; else picks it unless removal would refuse it or a picked folder holds
  // it already (picking a folder replaces the picks inside it). A path not checked yet is checked
  // first, off the main thread, and picked when the answer allows it.
  void toggle(const std::string& path, std::int64_t bytes);
  // The path lies inside a picked folder (a picked path itself is not covered).
  bool isCovered(const std::string& path) const;
  // Starts the removal check (ManualRemoval::refusal with the root as home) of the paths that have
  // none yet, off the main thread; observers run when the answers come. Answers are remembered
  // until the next walk ends.
  void check(const std::vector<std::string>& paths);
  // What is known of the path's check; unchecked until check() (or a pick) has had its answer.
  const Refusal& refusal(const std::string& path) const;
  // A mount point of the tree: the walk neither entered nor measured it.
  const SpaceMount* mountAt(const std::string& path) const;
  // The mount point of the tree the path is or lies in, if any.
  const SpaceMount* mountAround(const std::string& path) const;
  // Moves the basket to the Trash; nothing with an empty basket or while a move runs.
  void trash();
  // Applies a move's result: moved paths, and picks that were no longer there (`attempted` less
  // the moved and the failed ones), leave the basket, the tree (saved again) and the duplicate
  // groups; the outcome says what moved and what did not.
  void afterTrash(const CleanResult& result, const std::vector<std::string>& attempted);
  // Takes paths removed elsewhere (a disk cleanup) off the tree, its cache, the basket and the
  // duplicate groups.
  void forget(const std::set<std::string>& removed);
  // Looks up the missing last-opened dates of the large files, at most 3000 per call.
  void loadLastOpened();
  void findDuplicates();
  void stopDuplicates();
  // Picks every copy but the first (oldest) of each group, except refused paths and paths a
  // picked folder already holds (once the copies not checked yet have their answers).
  void pickAllButOldest();

 private:
  // Starts a job (the walk, a mount's walk, the duplicate search) in place of the one whose token
  // `current` holds, which is cancelled: a new token in `current`, `running` set and `progress`
  // cleared, the observers told. Returns the new token.
  template <class Progress>
  std::shared_ptr<ScanCancellation> restart(std::shared_ptr<ScanCancellation>& current, bool& running,
                                            std::optional<Progress>& progress);
  // What the job of `token` reports its progress through, from any thread: `post` hands each report
  // to the main thread, where it becomes `progress` while the model lives and `current` still holds
  // `token`.
  template <class Progress>
  std::function<void(const Progress&)> progressTo(const std::shared_ptr<ScanCancellation>& token,
                                                  const std::shared_ptr<ScanCancellation>& current,
                                                  std::optional<Progress>& progress,
                                                  std::function<void(std::function<void()>)> post);
  void finishWalk(const std::shared_ptr<ScanCancellation>& token, SpaceTree tree, bool ownOnly);
  // Takes the cached tree read on the walk's queue, unless a walk has brought one since.
  void finishLoad(std::optional<SpaceTree> cached, bool ownOnly);
  void measureMount(const std::string& path);
  // Checks the paths without an answer off the main thread, then runs `then` on the main thread.
  void whenChecked(std::vector<std::string> paths, std::function<void()> then);
  // Picks the path when nothing forbids it; true when it did.
  bool pick(const std::string& path, std::int64_t bytes);
  // Whether the tree's root holds nothing but Ostrel's own files; looked at on disk only for a
  // root whose few entries are all too small to be listed.
  static bool holdsOnlyOwnFiles(const SpaceTree& tree);
  // Takes `gone` off the basket, the tree and its cache, and the duplicate groups.
  void drop(const std::set<std::string>& gone);
  void fixPath();
  // Writes the tree to the cache, off the main thread.
  void save();

  Parts parts_;
  std::unique_ptr<SerialQueue> walkQueue_;
  std::unique_ptr<SerialQueue> trashQueue_;
  std::unique_ptr<SerialQueue> searchQueue_;
  std::unique_ptr<SerialQueue> lookupQueue_;
  std::unique_ptr<SerialQueue> checkQueue_;
  std::unique_ptr<SerialQueue> saveQueue_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  Observers observers_;
  std::optional<SpaceTree> tree_;
  bool onlyOwnFiles_ = false;
  std::string path_;
  bool scanning_ = false;
  // The cached tree is being read (shown as a walk; a stop ends the showing, not the read);
  // its answer has come; the page asked for a walk should it bring nothing; paths gone meanwhile.
  bool loading_ = true;
  bool loaded_ = false;
  bool scanWhenLoaded_ = false;
  std::set<std::string> goneBeforeLoad_;
  std::optional<SpaceLens::Progress> progress_;
  std::map<std::string, std::int64_t> basket_;
  bool working_ = false;
  std::optional<CleanResult> outcome_;  // the last move's result, kept as facts
  std::map<std::string, std::optional<Date>> lastOpened_;
  std::optional<std::vector<DuplicateGroup>> duplicates_;
  std::vector<std::string> duplicatesLeftOut_;
  bool findingDuplicates_ = false;
  std::optional<Duplicates::Progress> duplicateProgress_;
  std::shared_ptr<ScanCancellation> cancellation_;
  std::shared_ptr<ScanCancellation> duplicateCancellation_;
  std::map<std::string, Refusal> refusals_;
  std::set<std::string> checking_;  // asked and not answered yet
  std::uint64_t checks_ = 0;        // the generation of the answers: a finished walk starts the next
};

}  // namespace ostrel
