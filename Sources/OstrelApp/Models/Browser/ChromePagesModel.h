#pragma once

#include "CleanKit/Browser/BrowserCloseReview.h"
#include "CleanKit/Browser/Diagnosis.h"
#include "CleanKit/Browser/PageChoice.h"
#include "CleanKit/Browser/Phase.h"
#include "CleanKit/Browser/Tab.h"
#include "CleanKit/Browser/TabCloseResult.h"
#include "CleanKit/FileSystem/ScanCancellation.h"
#include "OstrelApp/Models/Browser/BrowserPageActions.h"
#include "OstrelApp/Models/Support/BackgroundTasks.h"
#include "OstrelApp/Models/Support/Observers.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ostrel {

// The model of one browser's pages page: it runs a check of the browser's pages (a tab listing,
// and on request the page diagnosis that measures every page twice, `watch` seconds apart),
// publishes its progress and result, keeps the user's selection, derives the page choices and
// recommendations, and closes the selected pages and checks the effect. It can also be filled
// from two stored measuring rounds. A check's progress and result count only while the
// generation it started with is the current one, so a stopped or superseded check leaves no
// trace; a close and a check never overlap.
//
// One instance per browser application name lives as long as the application; everything here
// is called on the main thread, and observers are told after every change.
class ChromePagesModel {
 public:
  using Diagnose = std::function<ChromeInspector::Diagnosis(
      const std::string& app, bool measure, std::optional<double> watch,
      std::optional<std::int64_t> appMemoryKB, std::optional<std::int64_t> gpuKB, const std::string& home,
      const std::function<void(const ChromeInspector::Phase&)>& progress,
      const std::shared_ptr<ScanCancellation>& cancellation)>;

  struct Parts {
    std::shared_ptr<BackgroundTasks> tasks;
    BrowserPageActions actions;
    // The page diagnosis (any thread, blocking); its progress may come from several threads.
    Diagnose diagnose;
    // Whether the browser's DevTools endpoint is known now.
    std::function<bool(const std::string& app)> endpointKnown;
    std::string home;  // the user's home folder
    // The two sample files the application's information list names, loaded at creation.
    std::optional<std::vector<std::string>> fixtureSamples;

    // The page diagnosis, the endpoint lookup and the actions of this system.
    static Parts live(std::shared_ptr<BackgroundTasks> tasks, std::string home,
                      std::optional<std::vector<std::string>> fixtureSamples);
  };

  ChromePagesModel(std::string app, std::optional<std::int64_t> appMemoryKB,
                   std::optional<std::int64_t> gpuKB, Parts parts);
  ~ChromePagesModel();
  ChromePagesModel(const ChromePagesModel&) = delete;
  ChromePagesModel& operator=(const ChromePagesModel&) = delete;

  const std::string& app() const { return app_; }
  // The browser's memory and its GPU process's, as last known; passed to the next diagnosis.
  std::optional<std::int64_t> appMemoryKB() const { return appMemoryKB_; }
  std::optional<std::int64_t> gpuKB() const { return gpuKB_; }
  void setAppMemoryKB(std::optional<std::int64_t> kb) { appMemoryKB_ = kb; }
  void setGpuKB(std::optional<std::int64_t> kb) { gpuKB_ = kb; }

  // The running check's progress; none when no check runs.
  const std::optional<ChromeInspector::Phase>& phase() const { return phase_; }
  // The last accepted result.
  const std::optional<ChromeInspector::Diagnosis>& diagnosis() const { return diagnosis_; }
  // The status of a close in progress.
  const std::optional<std::string>& closing() const { return closing_; }
  // The text of a failed close (set by nothing in this system; shown when set).
  const std::optional<std::string>& closeFailed() const { return closeFailed_; }
  // The measured figures predate a close that closed pages.
  bool resultsStale() const { return resultsStale_; }
  // The latest tab list; it takes precedence over the diagnosis's own.
  const std::optional<std::vector<ChromeInspector::Tab>>& tabsSnapshot() const { return tabsSnapshot_; }
  // Selection keys (Tab::selectionID) of the ticked pages.
  const std::set<std::string>& selected() const { return selected_; }
  void setSelected(std::set<std::string> selected);
  // The outcome of the last close, one entry per tab asked.
  const std::vector<ChromeInspector::TabCloseResult>& closeResults() const { return closeResults_; }
  // The tab list could not be read after a close: selection and closing wait for a check.
  bool inventoryStale() const { return inventoryStale_; }
  const std::optional<BrowserCloseReview>& closeReview() const { return closeReview_; }
  // A check runs.
  bool checking() const { return task_ != nullptr; }
  // The user stopped the last check.
  bool stopped() const { return stopped_; }
  // The last check was started with memory measurement.
  bool measuring() const { return measuring_; }

  // Starts a check (does nothing while a close runs), superseding one that runs.
  void start(bool measure, double watch);
  // Stops the running check, if any, and marks the model stopped; a close goes on.
  void stop();
  // Adopts a result and its tab list (the diagnosis's own when none is given).
  void accept(ChromeInspector::Diagnosis diagnosis, std::optional<std::vector<ChromeInspector::Tab>> tabs);
  // Closes the tabs by identity and checks the effect (does nothing while a check or a close runs,
  // while the inventory is stale, or for no tab).
  void close(std::vector<ChromeInspector::Tab> tabs);
  // Fills the model from two stored measuring rounds (at most 1 MiB each); silent on failure.
  void loadFixture(const std::string& before, const std::string& after);
  // Whether the file holds a stored measuring round that loadFixture takes.
  static bool isStoredRound(const std::string& path);
  // Adds every recommended page to the selection (not while a check or a close runs).
  void selectRecommended();

  // Every page the view lists, in the tab strips' order.
  std::vector<ChromeInspector::PageChoice> pages() const;
  // The ticked pages that can be closed, in the order of `pages`.
  std::vector<ChromeInspector::PageChoice> selectedPages() const;
  // The pages recommended for closing; none while the inventory is stale.
  std::vector<ChromeInspector::PageChoice> recommendedPages() const;
  bool canCloseSelected() const;
  // Whether the browser's DevTools endpoint is known.
  bool canMeasure() const;
  // "Window 2 · tab 5": windows numbered by their first appearance in the tab list, tabs by their
  // place in the strip; "Window 2" for a tab whose place the browser does not tell (index 0); none
  // for a tab without a window, or in a window the list does not hold.
  std::optional<std::string> position(const ChromeInspector::Tab& tab) const;

  int subscribe(std::function<void()> observer) { return observers_.add(std::move(observer)); }
  void unsubscribe(int token) { observers_.remove(token); }

 private:
  struct CheckJoin;
  struct CloseJoin;
  void publish() { observers_.notify(); }
  // Stops the check without telling observers.
  void halt();
  void acceptSilently(ChromeInspector::Diagnosis diagnosis,
                      std::optional<std::vector<ChromeInspector::Tab>> tabs);
  void pruneSelection();
  void closed(const BrowserCloseReading& before, std::vector<ChromeInspector::TabCloseResult> results);
  void reviewed(const std::shared_ptr<CloseJoin>& join);
  // Main-thread work that does nothing once the model is gone.
  std::function<void()> ifAlive(std::function<void()> work) const;

  std::string app_;
  std::optional<std::int64_t> appMemoryKB_;
  std::optional<std::int64_t> gpuKB_;
  Parts parts_;
  std::optional<ChromeInspector::Phase> phase_;
  std::optional<ChromeInspector::Diagnosis> diagnosis_;
  std::optional<std::string> closing_;
  std::optional<std::string> closeFailed_;
  bool resultsStale_ = false;
  std::optional<std::vector<ChromeInspector::Tab>> tabsSnapshot_;
  std::set<std::string> selected_;
  std::vector<ChromeInspector::TabCloseResult> closeResults_;
  bool inventoryStale_ = false;
  std::optional<BrowserCloseReview> closeReview_;
  std::shared_ptr<ScanCancellation> task_;  // the running check's stop token
  std::uint64_t generation_ = 0;
  bool stopped_ = false;
  bool measuring_ = false;
  Observers observers_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace ostrel
