#include "OstrelApp/Models/Space/SpaceLensModel.h"

#include "AgentDoctor/Text/Strings.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/FileSystem/PathText.h"
#include "CleanKit/Format/ByteFormat.h"
#include "CleanKit/Removal/ManualRemoval.h"
#include "OstrelApp/Models/Space/OwnFiles.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/SystemPaths.h"

#include <algorithm>

namespace ostrel {
namespace {

bool inside(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/';
}

}  // namespace

SpaceLensModel::SpaceLensModel(Parts parts) : parts_(std::move(parts)) {
  if (parts_.cacheURL.empty()) parts_.cacheURL = SpaceLens::cacheURL();
  if (!parts_.walk) parts_.walk = SpaceLens::scan;
  if (!parts_.trash) parts_.trash = ManualRemoval::trash;
  if (!parts_.findDuplicates) parts_.findDuplicates = Duplicates::find;
  if (!parts_.lastOpened) parts_.lastOpened = SpaceLens::lastOpened;
  if (!parts_.exists) parts_.exists = FS::exists;
  if (!parts_.refuse) parts_.refuse = ManualRemoval::refusal;
  walkQueue_ = parts_.makeQueue("dev.ostrel.app.space-lens");
  trashQueue_ = parts_.makeQueue("dev.ostrel.app.space-lens.trash");
  searchQueue_ = parts_.makeQueue("dev.ostrel.app.space-lens.duplicates");
  lookupQueue_ = parts_.makeQueue("dev.ostrel.app.space-lens.last-opened");
  checkQueue_ = parts_.makeQueue("dev.ostrel.app.space-lens.checks");
  saveQueue_ = parts_.makeQueue("dev.ostrel.app.space-lens.cache");
  path_ = parts_.root;
  // The cache lies in the home, which the main thread never asks: it is read where the walks run,
  // ahead of any of them.
  std::weak_ptr<int> alive = life_;
  MonitorLoop& main = parts_.main;
  walkQueue_->async([this, alive, &main, root = parts_.root, cache = parts_.cacheURL] {
    std::optional<SpaceTree> tree = SpaceLens::cached(root, cache);
    const bool ownOnly = tree && holdsOnlyOwnFiles(*tree);
    main.onMain([this, alive, tree = std::move(tree), ownOnly]() mutable {
      if (alive.lock()) finishLoad(std::move(tree), ownOnly);
    });
  });
}

void SpaceLensModel::finishLoad(std::optional<SpaceTree> cached, bool ownOnly) {
  loading_ = false;
  loaded_ = true;
  if (cached && !tree_) {
    tree_ = std::move(cached);
    onlyOwnFiles_ = ownOnly;
    // A cleanup or a move while the cache was read took these away already.
    if (!goneBeforeLoad_.empty()) {
      tree_ = tree_->removing(goneBeforeLoad_);
      save();
    }
    fixPath();
  }
  goneBeforeLoad_.clear();
  observers_.notify();
  if (scanWhenLoaded_ && !tree_ && !scanning_) scan();
  scanWhenLoaded_ = false;
}

void SpaceLensModel::scanIfNothingShown() {
  if (!loaded_) {
    scanWhenLoaded_ = true;
    return;
  }
  if (!tree_ && !scanning_) scan();
}

bool SpaceLensModel::holdsOnlyOwnFiles(const SpaceTree& tree) {
  // Ostrel's own folders sit in at most four base folders of the home.
  const SpaceFolder* root = tree.folder(tree.root);
  return root != nullptr && root->children.empty() && root->otherCount >= 1 && root->otherCount <= 4 &&
         OwnFiles::only(tree.root);
}

SpaceLensModel::~SpaceLensModel() {
  // Blocks still on their way to the main thread find no model. Walks and searches nobody will
  // take are stopped so that the queues' end does not wait for them; a move to the Trash is
  // waited for. A mount's own walk runs where nothing waits for it.
  life_.reset();
  if (cancellation_) cancellation_->cancel();
  if (duplicateCancellation_) duplicateCancellation_->cancel();
  walkQueue_.reset();
  searchQueue_.reset();
  lookupQueue_.reset();
  checkQueue_.reset();
  trashQueue_.reset();
  saveQueue_.reset();
}

void SpaceLensModel::clearBasket() {
  basket_.clear();
  observers_.notify();
}

void SpaceLensModel::dismissOutcome() {
  outcome_.reset();
  observers_.notify();
}

const SpaceFolder* SpaceLensModel::folder() const {
  return tree_ ? tree_->folder(path_) : nullptr;
}

std::int64_t SpaceLensModel::basketBytes() const {
  std::int64_t sum = 0;
  for (const auto& [path, bytes] : basket_) sum += bytes;
  return sum;
}

std::vector<std::string> SpaceLensModel::basketLines() const {
  std::vector<std::pair<std::string, std::int64_t>> entries(basket_.begin(), basket_.end());
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> lines;
  for (const auto& [path, bytes] : entries) {
    std::string size = ByteFormat::string(bytes);
    size.resize(10, ' ');
    lines.push_back(size + Strings::display(path, parts_.root));
  }
  return lines;
}

std::vector<std::string> SpaceLensModel::duplicateRoots() const { return duplicateRootsOf(parts_.root); }

std::vector<std::string> SpaceLensModel::duplicateRootsOf(const std::string& home) {
  using Folder = SystemPaths::UserFolder;
  const auto user = [&](Folder kind) { return SystemPaths::userFolder(kind, home).native(); };
  std::vector<std::string> roots;
  for (std::string root :
       {user(Folder::desktop), user(Folder::documents), user(Folder::download), home + "/Movies",
        user(Folder::music), user(Folder::pictures), user(Folder::videos)}) {
    if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(std::move(root));
  }
  return roots;
}

// ---- The walk -----------------------------------------------------------------------------------

template <class Progress>
std::shared_ptr<ScanCancellation> SpaceLensModel::restart(std::shared_ptr<ScanCancellation>& current, bool& running,
                                                          std::optional<Progress>& progress) {
  if (current) current->cancel();
  auto token = std::make_shared<ScanCancellation>();
  current = token;
  running = true;
  progress.reset();
  observers_.notify();
  return token;
}

template <class Progress>
std::function<void(const Progress&)> SpaceLensModel::progressTo(const std::shared_ptr<ScanCancellation>& token,
                                                                const std::shared_ptr<ScanCancellation>& current,
                                                                std::optional<Progress>& progress,
                                                                std::function<void(std::function<void()>)> post) {
  std::weak_ptr<int> alive = life_;
  return [this, alive, token, current = &current, progress = &progress, post = std::move(post)](
             const Progress& report) {
    // `current` and `progress` are the model's own: read only once `alive` shows it is still there.
    post([this, alive, token, current, progress, report] {
      if (!alive.lock() || *current != token) return;
      *progress = report;
      observers_.notify();
    });
  };
}

void SpaceLensModel::scan() {
  const std::shared_ptr<ScanCancellation> token = restart(cancellation_, scanning_, progress_);
  std::weak_ptr<int> alive = life_;
  MonitorLoop& main = parts_.main;
  auto onProgress =
      progressTo(token, cancellation_, progress_, [&main](std::function<void()> work) { main.onMain(std::move(work)); });
  walkQueue_->async([this, alive, &main, token, onProgress, walk = parts_.walk, root = parts_.root,
                     cache = parts_.cacheURL] {
    SpaceTree tree = walk(root, token, onProgress);
    // A complete walk reaches the cache even when the model no longer takes it.
    SpaceLens::save(tree, cache);
    const bool ownOnly = holdsOnlyOwnFiles(tree);
    main.onMain([this, alive, token, tree = std::move(tree), ownOnly]() mutable {
      if (alive.lock()) finishWalk(token, std::move(tree), ownOnly);
    });
  });
}

void SpaceLensModel::finishWalk(const std::shared_ptr<ScanCancellation>& token, SpaceTree tree,
                                bool ownOnly) {
  if (cancellation_ != token) return;
  scanning_ = false;
  progress_.reset();
  if (tree.complete || !tree_) {
    tree_ = std::move(tree);
    onlyOwnFiles_ = ownOnly;
  }
  fixPath();
  lastOpened_.clear();
  refusals_.clear();
  checking_.clear();
  ++checks_;
  // Picks that are no longer there would otherwise stay in the basket and its total.
  std::vector<std::string> picked;
  for (const auto& [path, bytes] : basket_) picked.push_back(path);
  std::weak_ptr<int> alive = life_;
  MonitorLoop& main = parts_.main;
  checkQueue_->async([this, alive, &main, picked = std::move(picked), exists = parts_.exists] {
    std::vector<std::string> gone;
    for (const std::string& path : picked) {
      if (!exists(path)) gone.push_back(path);
    }
    if (gone.empty()) return;
    main.onMain([this, alive, gone = std::move(gone)] {
      if (!alive.lock()) return;
      for (const std::string& path : gone) basket_.erase(path);
      observers_.notify();
    });
  });
  observers_.notify();
}

// ---- A mount's own walk -------------------------------------------------------------------------

const SpaceMount* SpaceLensModel::mountAt(const std::string& path) const {
  const SpaceFolder* around = tree_ ? tree_->folder(PathText::parent(path)) : nullptr;
  if (around == nullptr) return nullptr;
  for (const SpaceEntry& entry : around->children) {
    if (entry.path == path && entry.mount) return &*entry.mount;
  }
  return nullptr;
}

const SpaceMount* SpaceLensModel::mountAround(const std::string& path) const {
  for (std::string at = path; at.size() > parts_.root.size() && at.starts_with(parts_.root + "/");
       at = PathText::parent(at)) {
    if (const SpaceMount* mount = mountAt(at)) return mount;
  }
  return nullptr;
}

void SpaceLensModel::measureMount(const std::string& path) {
  const std::shared_ptr<ScanCancellation> token = restart(cancellation_, scanning_, progress_);
  // The walk may wait on the mount for ever: it runs where nothing waits for it, holds nothing
  // of the model's, and hands back through the tasks, which drop what comes after the models go.
  std::weak_ptr<int> alive = life_;
  const std::shared_ptr<BackgroundTasks> tasks = parts_.tasks;
  MonitorLoop* main = &parts_.main;
  const auto post = [tasks, main](std::function<void()> work) {
    if (tasks)
      tasks->onMain(std::move(work));
    else
      main->onMain(std::move(work));
  };
  auto onProgress = progressTo(token, cancellation_, progress_, post);
  auto work = [this, alive, token, onProgress, post, walk = parts_.walk, path] {
    SpaceTree measured = walk(path, token, onProgress);
    post([this, alive, token, measured = std::move(measured)] {
      if (!alive.lock() || cancellation_ != token) return;
      scanning_ = false;
      progress_.reset();
      if (tree_ && measured.complete) {
        tree_ = tree_->withMount(measured);
        save();
        if (tree_->folder(measured.root)) path_ = measured.root;
      }
      observers_.notify();
    });
  };
  if (tasks)
    tasks->detached(std::move(work));
  else
    walkQueue_->async(std::move(work));
}

void SpaceLensModel::save() {
  // The cache lies in the home, which the main thread never asks: it is written on a queue of its
  // own, in the order of the changes.
  saveQueue_->async([tree = *tree_, cache = parts_.cacheURL] { SpaceLens::save(tree, cache); });
}

void SpaceLensModel::stop() {
  if (cancellation_) cancellation_->cancel();
  cancellation_.reset();
  scanning_ = false;
  loading_ = false;
  scanWhenLoaded_ = false;
  progress_.reset();
  observers_.notify();
}

void SpaceLensModel::fixPath() {
  if (!tree_ || !tree_->folder(path_)) path_ = parts_.root;
}

void SpaceLensModel::open(const std::string& path) {
  if (!tree_) return;
  if (!tree_->folder(path)) {
    const SpaceMount* mount = mountAt(path);
    if (mount != nullptr && !mount->measured && !scanning_) measureMount(path);
    return;
  }
  path_ = path;
  observers_.notify();
}

// ---- The basket and the move to the Trash ------------------------------------------------------

void SpaceLensModel::toggle(const std::string& path, std::int64_t bytes) {
  if (basket_.erase(path)) {
    observers_.notify();
    return;
  }
  if (refusal(path).checked) {
    if (pick(path, bytes)) observers_.notify();
    return;
  }
  // Picked once the check allows it (observers run then).
  whenChecked({path}, [this, path, bytes] { pick(path, bytes); });
}

bool SpaceLensModel::pick(const std::string& path, std::int64_t bytes) {
  const Refusal& known = refusal(path);
  if (!known.checked || known.reason || basket_.contains(path) || isCovered(path)) return false;
  std::erase_if(basket_, [&](const auto& entry) { return inside(entry.first, path); });
  basket_[path] = bytes;
  return true;
}

bool SpaceLensModel::isCovered(const std::string& path) const {
  return std::any_of(basket_.begin(), basket_.end(),
                     [&](const auto& entry) { return inside(path, entry.first); });
}

void SpaceLensModel::check(const std::vector<std::string>& paths) {
  std::vector<std::string> unknown;
  for (const std::string& path : paths) {
    if (!refusals_.contains(path) && !checking_.contains(path)) unknown.push_back(path);
  }
  if (!unknown.empty()) whenChecked(std::move(unknown), nullptr);
}

void SpaceLensModel::whenChecked(std::vector<std::string> paths, std::function<void()> then) {
  // Paths asked before are answered by their own check, which this queue runs first.
  std::vector<std::string> asked;
  for (const std::string& path : paths) {
    if (!refusals_.contains(path) && checking_.insert(path).second) asked.push_back(path);
  }
  std::weak_ptr<int> alive = life_;
  MonitorLoop& main = parts_.main;
  checkQueue_->async([this, alive, &main, asked = std::move(asked), generation = checks_,
                      then = std::move(then), refuse = parts_.refuse, root = parts_.root] {
    std::vector<std::pair<std::string, std::optional<std::string>>> answers;
    for (const std::string& path : asked) answers.emplace_back(path, refuse(path, root));
    main.onMain([this, alive, generation, answers = std::move(answers), then] {
      if (!alive.lock()) return;
      // Answers for a tree that a walk has replaced since are asked again when needed.
      if (generation == checks_) {
        for (const auto& [path, reason] : answers) {
          refusals_[path] = Refusal{true, reason};
          checking_.erase(path);
        }
      }
      if (then) then();
      observers_.notify();
    });
  });
}

const SpaceLensModel::Refusal& SpaceLensModel::refusal(const std::string& path) const {
  static const Refusal unchecked;
  const auto found = refusals_.find(path);
  return found == refusals_.end() ? unchecked : found->second;
}

void SpaceLensModel::trash() {
  // The Move button is disabled while a move runs, but a second move must never start under the
  // first whoever asks for it.
  if (basket_.empty() || working_) return;
  working_ = true;
  observers_.notify();
  std::vector<std::string> paths;
  for (const auto& [path, bytes] : basket_) paths.push_back(path);  // ascending, as the map holds them
  std::weak_ptr<int> alive = life_;
  MonitorLoop& main = parts_.main;
  trashQueue_->async([this, alive, &main, paths, sizes = basket_, trash = parts_.trash, root = parts_.root] {
    CleanResult result = trash(paths, sizes, root);
    main.onMain([this, alive, paths, result = std::move(result)] {
      if (alive.lock()) afterTrash(result, paths);
    });
  });
}

void SpaceLensModel::afterTrash(const CleanResult& result, const std::vector<std::string>& attempted) {
  working_ = false;
  std::set<std::string> gone(result.removed.begin(), result.removed.end());
  for (const std::string& path : attempted) {
    if (!result.failed.contains(path)) gone.insert(path);  // moved, or no longer there
  }
  drop(gone);
  outcome_ = result;
  observers_.notify();
}

std::optional<std::string> SpaceLensModel::outcome() const {
  if (!outcome_) return std::nullopt;
  const CleanResult& result = *outcome_;
  std::string text = tr("Moved %1$@ to the Trash (%2$@).",
                        trCount(static_cast<long long>(result.removed.size()), "%1$@ item", "%1$@ items"),
                        ByteFormat::string(result.bytes));
  if (!result.failed.empty()) {
    std::string reasons;
    for (const auto& [path, reason] : result.failed) {  // the map is in ascending path order
      reasons += (reasons.empty() ? "" : "; ") + Strings::display(path, parts_.root) + " (" + reason + ")";
    }
    // Appended piece by piece: g++ 12 at -O3 warns (-Wrestrict) about " " + a returned string.
    text += ' ';
    text += tr("Not moved: %1$@", reasons);
  }
  return text;
}

void SpaceLensModel::forget(const std::set<std::string>& removed) {
  if (removed.empty()) return;
  std::set<std::string> gone = removed;
  for (const auto& [path, bytes] : basket_) {
    for (const std::string& folder : removed) {
      if (inside(path, folder)) gone.insert(path);
    }
  }
  drop(gone);
  observers_.notify();
}

void SpaceLensModel::drop(const std::set<std::string>& gone) {
  for (const std::string& path : gone) basket_.erase(path);
  if (!loaded_) goneBeforeLoad_.insert(gone.begin(), gone.end());
  if (tree_) {
    tree_ = tree_->removing(gone);
    save();
    fixPath();
  }
  if (duplicates_) {
    std::vector<DuplicateGroup> kept;
    for (DuplicateGroup group : *duplicates_) {
      std::erase_if(group.paths, [&](const std::string& path) { return gone.contains(path); });
      if (group.paths.size() < 2) continue;
      group.reclaimable = group.size * static_cast<std::int64_t>(group.paths.size() - 1);
      kept.push_back(std::move(group));
    }
    duplicates_ = std::move(kept);
  }
}

// ---- Last-opened dates --------------------------------------------------------------------------

void SpaceLensModel::loadLastOpened() {
  std::vector<std::string> missing;
  if (tree_) {
    for (const LargeFile& file : tree_->large) {
      if (!lastOpened_.contains(file.path)) missing.push_back(file.path);
    }
  }
  if (missing.empty()) return;
  if (missing.size() > lookupsPerCall) missing.resize(lookupsPerCall);
  std::weak_ptr<int> alive = life_;
  MonitorLoop& main = parts_.main;
  lookupQueue_->async([this, alive, &main, missing, lookup = parts_.lastOpened] {
    std::map<std::string, std::optional<Date>> found;
    for (const std::string& path : missing) found[path] = lookup(path);
    main.onMain([this, alive, found = std::move(found)] {
      if (!alive.lock()) return;
      for (const auto& [path, date] : found) lastOpened_[path] = date;
      observers_.notify();
    });
  });
}

// ---- Duplicates ---------------------------------------------------------------------------------

void SpaceLensModel::findDuplicates() {
  const std::shared_ptr<ScanCancellation> token =
      restart(duplicateCancellation_, findingDuplicates_, duplicateProgress_);
  std::weak_ptr<int> alive = life_;
  MonitorLoop& main = parts_.main;
  auto onProgress = progressTo(token, duplicateCancellation_, duplicateProgress_,
                               [&main](std::function<void()> work) { main.onMain(std::move(work)); });
  searchQueue_->async([this, alive, &main, token, onProgress, find = parts_.findDuplicates,
                       exists = parts_.exists, home = parts_.root] {
    // The search asks through one gate: a folder that leads onto a network or FUSE mount (a user
    // folder linked onto a NAS, or ~/nas itself) is left unasked, since it may not answer, and
    // its share is said. Where the user folders are is read here too: user-dirs.dirs lies in
    // the home.
    const UserFiles gate(home);
    const FS::KeepOff keepOff(&gate);
    std::vector<std::string> roots;
    for (const std::string& root : duplicateRootsOf(home)) {
      if (gate.mayAsk(root) && exists(root)) roots.push_back(root);
    }
    auto groups = find(roots, duplicateMinimum, token, onProgress);
    main.onMain([this, alive, token, groups = std::move(groups), leftOut = gate.leftOut()]() mutable {
      if (!alive.lock() || duplicateCancellation_ != token) return;
      findingDuplicates_ = false;
      duplicateProgress_.reset();
      if (!token->isCancelled()) {
        duplicates_ = std::move(groups);
        duplicatesLeftOut_ = std::move(leftOut);
      }
      observers_.notify();
    });
  });
}

void SpaceLensModel::stopDuplicates() {
  if (duplicateCancellation_) duplicateCancellation_->cancel();
  duplicateCancellation_.reset();
  findingDuplicates_ = false;
  duplicateProgress_.reset();
  observers_.notify();
}

void SpaceLensModel::pickAllButOldest() {
  if (!duplicates_) return;
  std::vector<std::string> copies;
  for (const DuplicateGroup& group : *duplicates_) {
    for (std::size_t i = 1; i < group.paths.size(); ++i) copies.push_back(group.paths[i]);
  }
  whenChecked(std::move(copies), [this] {
    if (!duplicates_) return;
    for (const DuplicateGroup& group : *duplicates_) {
      for (std::size_t i = 1; i < group.paths.size(); ++i) {
        const std::string& path = group.paths[i];
        const Refusal& known = refusal(path);
        if (basket_.contains(path) || !known.checked || known.reason) continue;
        // A copy inside a picked folder already goes with it; picking it too would count it twice.
        if (isCovered(path)) continue;
        basket_[path] = group.size;
      }
    }
  });
}

}  // namespace ostrel
