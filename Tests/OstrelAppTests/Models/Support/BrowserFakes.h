#pragma once

#include "OstrelApp/Models/Browser/ChromePagesModel.h"
#include "Support/FakeTasks.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::testing {

// A tab of the browser process 812 (started 100.25 s after 1970), selectable unless told otherwise.
inline ChromeInspector::Tab browserTab(std::int64_t window, std::int64_t index, const std::string& url,
                                       const std::string& title, std::optional<bool> active = false,
                                       bool identified = true) {
  std::optional<std::string> id;
  std::optional<ProcessIdentity> process;
  if (identified) {
    id = std::to_string(window * 100 + index);
    process = ProcessIdentity{812, 501, dateFromSeconds(100.25),
                              "/Applications/Google Chrome.app/Contents/MacOS/x"};
  }
  return ChromeInspector::Tab(window, index, url, title, id, active, process);
}

// A measured page with an optional growth over `seconds`.
inline ChromeInspector::Page measuredPage(const std::string& id, const std::string& url,
                                          const std::string& title, double heapMB,
                                          std::optional<ChromeInspector::Growth> growth = {},
                                          std::optional<ChromeInspector::Leak> leak = {}) {
  ChromeInspector::Page page;
  page.id = id;
  page.url = url;
  page.title = title;
  page.heapMB = heapMB;
  page.growth = growth;
  page.leak = leak;
  if (leak) page.advice = "Close it.";
  return page;
}

// The browser as the pages model sees it: a diagnosis, tab lists, close results and readings the
// test sets, with every call recorded. A diagnosis keeps its progress callback so that the test
// can report progress after the check has ended.
struct FakeBrowser {
  ChromeInspector::Diagnosis diagnosis{"Google Chrome", ChromeInspector::Diagnosis::Mode::tabs};
  std::optional<std::vector<ChromeInspector::Tab>> listed;
  // The close's result per tab: `closed` unless set here by selection key.
  std::map<std::string, ChromeInspector::TabCloseResult::Status> closeStatus;
  std::optional<std::vector<ChromeInspector::Tab>> remaining;
  bool remainingSet = false;
  std::optional<std::int64_t> memoryBefore = 900'000;
  std::optional<std::int64_t> memoryAfter = 700'000;
  bool endpoint = true;
  std::function<void()> whileWaiting;
  // Runs inside the diagnosis, once its progress callback is known (progress reports go here).
  std::function<void()> whileDiagnosing;

  struct Call {
    bool measure;
    std::optional<double> watch;
    std::optional<std::int64_t> memory, gpu;
  };
  std::vector<Call> diagnoses;
  std::function<void(const ChromeInspector::Phase&)> progress;
  std::vector<std::shared_ptr<ScanCancellation>> tokens;
  std::vector<std::vector<ChromeInspector::Tab>> closed;
  int listings = 0;
  int readings = 0;

  ChromePagesModel::Parts parts(std::shared_ptr<FakeTasks> tasks) {
    ChromePagesModel::Parts parts;
    parts.tasks = std::move(tasks);
    parts.home = "/Users/me";
    parts.diagnose = [this](const std::string&, bool measure, std::optional<double> watch,
                            std::optional<std::int64_t> memory, std::optional<std::int64_t> gpu,
                            const std::string&,
                            const std::function<void(const ChromeInspector::Phase&)>& report,
                            const std::shared_ptr<ScanCancellation>& token) {
      diagnoses.push_back({measure, watch, memory, gpu});
      progress = report;
      tokens.push_back(token);
      if (whileDiagnosing) whileDiagnosing();
      return diagnosis;
    };
    parts.endpointKnown = [this](const std::string&) { return endpoint; };
    parts.actions.tabs = [this](const std::string&) {
      ++listings;
      // After a close the fresh list is `remaining` when the test set one.
      if (!closed.empty() && remainingSet) return remaining;
      return listed;
    };
    parts.actions.close = [this](const std::vector<ChromeInspector::Tab>& tabs, const std::string&) {
      closed.push_back(tabs);
      std::vector<ChromeInspector::TabCloseResult> results;
      for (const auto& tab : tabs) {
        auto status = closeStatus.find(tab.selectionID());
        results.push_back({tab.selectionID(), status == closeStatus.end()
                                                  ? ChromeInspector::TabCloseResult::Status::closed
                                                  : status->second});
      }
      return results;
    };
    parts.actions.reading = [this](const std::string&) {
      BrowserCloseReading reading;
      reading.browserMemoryKB = readings++ == 0 ? memoryBefore : memoryAfter;
      return reading;
    };
    parts.actions.wait = [this] {
      if (whileWaiting) whileWaiting();
    };
    return parts;
  }
};

// A model of "Google Chrome" over the fake browser and queues the test drains.
struct BrowserWorld {
  ~BrowserWorld() { tasks->discard(); }
  std::shared_ptr<FakeTasks> tasks = std::make_shared<FakeTasks>();
  FakeBrowser browser;
  std::unique_ptr<ChromePagesModel> model =
      std::make_unique<ChromePagesModel>("Google Chrome", 1'200'000, 300'000, browser.parts(tasks));
};

}  // namespace ostrel::testing
