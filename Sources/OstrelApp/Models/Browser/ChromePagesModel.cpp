/*
 * Runs the checks and closes of the browser pages on background threads and brings each outcome
 * back to the main thread, where the model's state changes. A check pairs a tab listing with a
 * diagnosis and merges them once both have ended; a close takes a reading, closes the tabs,
 * pauses, then reads and lists again for its review. The generation counter drops reports of
 * outdated checks, and the life token drops callbacks that outlive the model. A check and a close
 * exclude each other, and a close whose fresh listing failed blocks further closing until another
 * check is accepted.
 */
#include "OstrelApp/Models/Browser/ChromePagesModel.h"

#include "CleanKit/Browser/ChromeInspector.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Files/UserFiles.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace ostrel {

namespace {

// A check's gate, made by the first of its threads to ask (it reads the mount table, which the
// window's thread never does).
class CheckGate {
 public:
  explicit CheckGate(std::string home) : home_(std::move(home)) {}
  const UserFiles& files() {
    // The second thread to ask waits here until the first has built the files, then gets the same
    // object. The reference stays good as long as the gate, which both threads hold by shared
    // pointer.
    std::call_once(made_, [this] { files_.emplace(UserFiles::ofRun(home_)); });
    return *files_;
  }

 private:
  std::string home_;
  std::once_flag made_;
  std::optional<UserFiles> files_;
};

}  // namespace


using ChromeInspector::Diagnosis;
using ChromeInspector::PageChoice;
using ChromeInspector::Phase;
using ChromeInspector::Tab;
using ChromeInspector::TabCloseResult;

// The two halves of a check, the tab listing and the diagnosis, run side by side; the last to end
// hands both to the main thread.
struct ChromePagesModel::CheckJoin {
  std::mutex mutex;
  int left = 2;
  std::optional<Diagnosis> diagnosis;
  std::optional<std::vector<Tab>> tabs;
  // True for the half that ends last.
  bool done() {
    // The count drops under the lock each half has just used to store its result, so the half that
    // gets true sees both results and the merge can read them without locking.
    std::lock_guard lock(mutex);
    return --left == 0;
  }
};

// What a close has gathered by the time its review is made.
struct ChromePagesModel::CloseJoin {
  std::mutex mutex;
  int left = 2;
  // Set together with `results` before any thread shares this object; only `after` and `remaining`
  // are written under the mutex.
  BrowserCloseReading before;
  std::vector<TabCloseResult> results;
  std::optional<BrowserCloseReading> after;
  std::optional<std::vector<Tab>> remaining;
  bool done() {
    std::lock_guard lock(mutex);
    return --left == 0;
  }
};

ChromePagesModel::Parts ChromePagesModel::Parts::live(
    std::shared_ptr<BackgroundTasks> tasks, std::string home,
    std::optional<std::vector<std::string>> fixtureSamples) {
  Parts parts;
  parts.tasks = std::move(tasks);
  parts.actions = BrowserPageActions::live();
  parts.diagnose = [](const std::string& app, bool measure, std::optional<double> watch,
                      std::optional<std::int64_t> appMemoryKB, std::optional<std::int64_t> gpuKB,
                      const std::string& home, const std::function<void(const Phase&)>& progress,
                      const std::shared_ptr<ScanCancellation>& cancellation) {
    return ChromeInspector::diagnose(app, measure, watch, appMemoryKB, gpuKB, home, progress, cancellation);
  };
  // Captures its own copy of the home path, because `home` itself is moved into the parts a few
  // lines below.
  parts.endpointKnown = [home](const std::string& app) {
    return ChromeInspector::endpointKnown(app, home, ChromeInspector::processEnvironment());
  };
  parts.home = std::move(home);
  parts.fixtureSamples = std::move(fixtureSamples);
  return parts;
}

ChromePagesModel::ChromePagesModel(std::string app, std::optional<std::int64_t> appMemoryKB,
                                   std::optional<std::int64_t> gpuKB, Parts parts)
    : app_(std::move(app)), appMemoryKB_(appMemoryKB), gpuKB_(gpuKB), parts_(std::move(parts)) {
  const auto& samples = parts_.fixtureSamples;
  // Stored rounds are used only as an exact pair, earlier one first; any other number of samples
  // leaves the model empty.
  if (samples && samples->size() == 2) loadFixture((*samples)[0], (*samples)[1]);
}

ChromePagesModel::~ChromePagesModel() {
  // A diagnosis still running stops early; what it hands back is dropped.
  if (task_) task_->cancel();
}

std::function<void()> ChromePagesModel::ifAlive(std::function<void()> work) const {
  // Holds the life token weakly, so a queued callback does not keep the model alive. The token is
  // let go before `work` runs, which relies on callbacks and destruction sharing one thread.
  std::weak_ptr<int> alive = life_;
  return [alive, work = std::move(work)] {
    if (alive.lock()) work();
  };
}

// Takes the ids as given, even unknown ones; selectedPages() leaves out what is not listed or
// cannot be selected.
void ChromePagesModel::setSelected(std::set<std::string> selected) {
  selected_ = std::move(selected);
  publish();
}

// ---- Checks ----------------------------------------------------------------------------------

void ChromePagesModel::halt() {
  // Outdates the token of the running check, so its late progress and its merge are ignored even
  // if its threads work on for a while. The last accepted diagnosis and tabs stay on show.
  ++generation_;
  if (task_) {
    task_->cancel();
    task_.reset();
  }
  phase_.reset();
  measuring_ = false;
  stopped_ = true;
}

void ChromePagesModel::stop() {
  // Ends a check only: a close under way does not look at the generation and runs on to its
  // review.
  halt();
  publish();
}

void ChromePagesModel::start(bool measure, double watch) {
  if (closing_) return;
  halt();
  // A number no earlier callback holds: from generation 4, halt() makes it 5 and this check gets
  // 6; accepting its result moves it on to 7.
  const std::uint64_t token = ++generation_;
  // Must follow halt(), which sets the flag; left set, it would make this check's progress reports
  // be ignored.
  stopped_ = false;
  phase_ = Phase::listingTabs();
  measuring_ = measure;
  auto cancellation = std::make_shared<ScanCancellation>();
  task_ = cancellation;
  publish();

  auto tasks = parts_.tasks;
  auto join = std::make_shared<CheckJoin>();
  // Both results go to the main thread together, and count only while this check is current.
  auto merge = ifAlive([this, token, cancellation, join] {
    if (cancellation->isCancelled() || generation_ != token || !join->diagnosis) return;
    ++generation_;  // progress reports still on their way are dropped
    // Cleared before the new results are accepted, because pruning the selection there builds the
    // page list with this flag.
    resultsStale_ = false;
    acceptSilently(std::move(*join->diagnosis), std::move(join->tabs));
    closeFailed_.reset();
    phase_.reset();
    task_.reset();
    publish();
  });
  // The check's one gate, shared by its two threads: a share that failed is asked once.
  const auto gate = std::make_shared<CheckGate>(parts_.home);
  tasks->detached([tasks, join, merge, gate, listTabs = parts_.actions.tabs, app = app_] {
    const UserFiles::Binding binding(&gate->files());
    auto tabs = listTabs(app);
    {
      // The block releases the mutex before done() locks it again; holding it across that call
      // would deadlock.
      std::lock_guard lock(join->mutex);
      join->tabs = std::move(tabs);
    }
    if (join->done()) tasks->onMain(merge);
  });
  // Progress may come from any thread; each report is applied on the main thread only while the
  // check is current and not stopped.
  std::weak_ptr<int> alive = life_;
  auto progress = [this, tasks, alive, token](const Phase& phase) {
    tasks->onMain([this, alive, token, phase] {
      if (!alive.lock() || generation_ != token || stopped_) return;
      phase_ = phase;
      publish();
    });
  };
  // The watch time reaches the diagnosis only when measuring; otherwise it gets none.
  std::optional<double> interval = measure ? std::optional<double>(watch) : std::nullopt;
  tasks->detached([tasks, join, merge, progress, cancellation, interval, measure, gate, diagnose = parts_.diagnose,
                   app = app_, memory = appMemoryKB_, gpu = gpuKB_, home = parts_.home] {
    const UserFiles::Binding binding(&gate->files());
    auto diagnosis = diagnose(app, measure, interval, memory, gpu, home, progress, cancellation);
    {
      std::lock_guard lock(join->mutex);
      join->diagnosis = std::move(diagnosis);
    }
    if (join->done()) tasks->onMain(merge);
  });
}

void ChromePagesModel::accept(Diagnosis diagnosis, std::optional<std::vector<Tab>> tabs) {
  acceptSilently(std::move(diagnosis), std::move(tabs));
  publish();
}

void ChromePagesModel::acceptSilently(Diagnosis diagnosis, std::optional<std::vector<Tab>> tabs) {
  // The separate listing wins over the diagnosis's own tabs, which stand in when it failed. This
  // has to come before the diagnosis is moved away.
  tabsSnapshot_ = tabs ? std::move(tabs) : diagnosis.tabs;
  diagnosis_ = std::move(diagnosis);
  inventoryStale_ = false;
  // Comes last, since it matches the ticks against pages(), which reads the snapshot and diagnosis
  // just stored.
  pruneSelection();
}

void ChromePagesModel::pruneSelection() {
  std::set<std::string> kept;
  for (const auto& choice : pages())
    if (choice.tab.canSelect() && selected_.count(choice.id()) != 0) kept.insert(choice.id());
  selected_ = std::move(kept);
}

// ---- Closing ---------------------------------------------------------------------------------

void ChromePagesModel::close(std::vector<Tab> tabs) {
  // A close needs a current list and no check in progress. From here until the review, `closing_`
  // is set and keeps a second close or a new check from starting.
  if (task_ || closing_ || inventoryStale_ || tabs.empty()) return;
  closing_ = tr("Closing selected pages…");
  closeFailed_.reset();
  closeReview_.reset();
  closeResults_.clear();
  publish();
  auto tasks = parts_.tasks;
  std::weak_ptr<int> alive = life_;
  tasks->detached([this, tasks, alive, actions = parts_.actions, app = app_, tabs = std::move(tabs)] {
    // The reading has to precede the closing, as the review compares it with the one taken after
    // the pause.
    auto before = actions.reading(app);
    auto results = actions.close(tabs, app);
    // The tabs are closed now, whatever happens next.
    tasks->onMain([this, alive, before = std::move(before), results = std::move(results)]() mutable {
      if (alive.lock()) closed(before, std::move(results));
    });
  });
}

void ChromePagesModel::closed(const BrowserCloseReading& before, std::vector<TabCloseResult> results) {
  closeResults_ = results;
  bool closedAny = std::any_of(results.begin(), results.end(), [](const TabCloseResult& r) {
    return r.status == TabCloseResult::Status::closed;
  });
  // Once set, it stays set through later closes until a check is accepted: the measured report
  // still describes pages that are gone.
  resultsStale_ = resultsStale_ || (diagnosis_ && diagnosis_->report && closedAny);
  // Only tabs that really closed lose their tick; the others stay ticked and can be tried again.
  for (const auto& result : results)
    if (result.status == TabCloseResult::Status::closed) selected_.erase(result.id);
  closing_ = tr("Checking the effect of the action…");
  publish();

  auto join = std::make_shared<CloseJoin>();
  join->before = before;
  join->results = std::move(results);
  auto tasks = parts_.tasks;
  auto review = ifAlive([this, join] { reviewed(join); });
  tasks->detached([tasks, join, review, actions = parts_.actions, app = app_] {
    // Blocks this background thread, and the second reading and listing start only after it, so
    // both see the browser after the pause.
    actions.wait();
    // The second reading and the fresh tab list side by side.
    tasks->detached([tasks, join, review, reading = actions.reading, app] {
      auto after = reading(app);
      {
        std::lock_guard lock(join->mutex);
        join->after = std::move(after);
      }
      if (join->done()) tasks->onMain(review);
    });
    tasks->detached([tasks, join, review, listTabs = actions.tabs, app] {
      auto remaining = listTabs(app);
      {
        std::lock_guard lock(join->mutex);
        join->remaining = std::move(remaining);
      }
      if (join->done()) tasks->onMain(review);
    });
  });
}

void ChromePagesModel::reviewed(const std::shared_ptr<CloseJoin>& join) {
  // `after` is certain to hold a value here, as the review is posted only when both halves have
  // stored their results.
  closeReview_ = BrowserCloseReview{join->results, join->remaining, join->before, *join->after};
  // Without a fresh list the old tabs stay visible, but nothing is recommended and nothing can be
  // closed.
  inventoryStale_ = !join->remaining;
  // The next measurement compares the browser's memory with this reading.
  appMemoryKB_ = join->after->browserMemoryKB;
  // The GPU figure dates from before the close, so the next check starts without one.
  gpuKB_.reset();
  if (join->remaining) {
    tabsSnapshot_ = join->remaining;
    std::set<std::string> kept;
    for (const auto& tab : *join->remaining)
      if (tab.canSelect() && selected_.count(tab.selectionID()) != 0) kept.insert(tab.selectionID());
    selected_ = std::move(kept);
    if (diagnosis_) {
      // Keeps the diagnosis in step with the new snapshot, its duplicates included, without a new
      // measurement.
      diagnosis_->tabs = join->remaining;
      diagnosis_->duplicates = ChromeInspector::duplicates(*join->remaining);
    }
  }
  if (diagnosis_) diagnosis_->gap.reset();
  closing_.reset();
  publish();
}

// ---- Choices ---------------------------------------------------------------------------------

void ChromePagesModel::selectRecommended() {
  // Adds to the user's own ticks and never removes one.
  if (task_ || closing_) return;
  for (const auto& choice : recommendedPages()) selected_.insert(choice.id());
  publish();
}

std::vector<PageChoice> ChromePagesModel::pages() const {
  std::vector<Tab> source;
  // A listing that succeeded with no tabs still counts as the source and gives no pages; the
  // fallbacks serve only when there is no listing at all.
  if (tabsSnapshot_) {
    source = *tabsSnapshot_;
  } else if (diagnosis_ && diagnosis_->tabs) {
    source = *diagnosis_->tabs;
  } else if (diagnosis_ && diagnosis_->report) {
    // Rows made from the measured pages: never selectable, without a place.
    std::int64_t index = 0;
    for (const auto& page : diagnosis_->report->pages) source.emplace_back(0, ++index, page.url, page.title);
  }
  std::optional<ChromeInspector::Report> report;
  if (diagnosis_) report = diagnosis_->report;
  return ChromeInspector::pageChoices(source, report, resultsStale_);
}

std::vector<PageChoice> ChromePagesModel::selectedPages() const {
  std::vector<PageChoice> chosen;
  for (auto& choice : pages())
    if (choice.tab.canSelect() && selected_.count(choice.id()) != 0) chosen.push_back(std::move(choice));
  return chosen;
}

std::vector<PageChoice> ChromePagesModel::recommendedPages() const {
  std::vector<PageChoice> recommended;
  if (inventoryStale_) return recommended;
  for (auto& choice : pages())
    if (choice.recommended()) recommended.push_back(std::move(choice));
  return recommended;
}

bool ChromePagesModel::canCloseSelected() const {
  // Mirrors the conditions close() checks, with the selection in place of its argument.
  return !task_ && !closing_ && !inventoryStale_ && !selectedPages().empty();
}

bool ChromePagesModel::canMeasure() const {
  return parts_.endpointKnown && parts_.endpointKnown(app_);
}

std::optional<std::string> ChromePagesModel::position(const Tab& tab) const {
  // Window 0 marks rows made from measured pages, which have no place in the browser.
  if (tab.window == 0 || tab.index < 0) return std::nullopt;
  const std::vector<Tab>* list = nullptr;
  if (tabsSnapshot_)
    list = &*tabsSnapshot_;
  else if (diagnosis_ && diagnosis_->tabs)
    list = &*diagnosis_->tabs;
  if (list == nullptr) return std::nullopt;
  // Windows are numbered by first appearance in the list, not by their ids: with tabs in windows
  // 7, 7 and 3, the third tab at index 2 reads "Window 2 · tab 2".
  std::vector<std::int64_t> windows;
  for (const auto& listed : *list)
    if (std::find(windows.begin(), windows.end(), listed.window) == windows.end())
      windows.push_back(listed.window);
  auto found = std::find(windows.begin(), windows.end(), tab.window);
  if (found == windows.end()) return std::nullopt;
  const std::string window = std::to_string(found - windows.begin() + 1);
  // A tab whose place in the strip the browser does not tell is given none.
  if (tab.index == 0) return tr("Window %1$@", window);
  return tr("Window %1$@ · tab %2$@", window, std::to_string(tab.index));
}

}  // namespace ostrel
