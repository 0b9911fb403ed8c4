#pragma once

#include "AgentCore/Time/Date.h"
#include "AgentDoctor/Actions/Action.h"
#include "AgentDoctor/Actions/ActionResult.h"
#include "AgentDoctor/Environment/DoctorCancellation.h"
#include "AgentDoctor/Environment/DoctorEnvironment.h"
#include "AgentDoctor/Report/DoctorReport.h"
#include "OstrelApp/Models/Monitor/MonitorSeams.h"
#include "OstrelApp/Models/Support/Observers.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

// The view model of the AI agent diagnostics: the last doctor report, scans in the background with
// a stop request, one repair at a time or a run of one-click repairs followed by a verifying
// re-scan, the repair outcomes since the app started, and a report always in the language the user
// chose. It never touches files itself: the doctor and the action runner do the work; it decides
// when they run and publishes what they return. Every field lives on the main thread; the work
// runs on the loop's workers.
class AgentScanner {
 public:
  // One repair's outcome, with its texts masked.
  struct LastResult {
    std::string id;  // random, one per record
    Date time;
    std::string name;    // the item's display name
    std::string item;    // the item's id
    std::string action;  // the action's title
    ActionResult result;
  };
  // One repair run.
  struct Batch {
    int total = 0;
    int done = 0;
    int failed = 0;  // set when the run ends
    std::string current;
    bool finished = false;
    int before = 0;  // problems when the run started
    int after = 0;   // problems in the verifying report
    std::vector<LastResult> results;
    bool verifying = false;
  };
  using Fix = std::pair<AgentItem, Action>;
  using Diagnose = std::function<DoctorReport()>;
  using ScanDiagnose = std::function<DoctorReport(const std::shared_ptr<DoctorCancellation>&)>;
  using Executor = std::function<ActionResult(const Action&)>;

  // Without `diagnose` the doctor runs over the user's home folder (SystemPaths::home()) with the
  // default search path and tools, the scan's stop token answering `cancelled`.
  explicit AgentScanner(MonitorLoop& loop, std::optional<Diagnose> diagnose = std::nullopt);
  AgentScanner(const AgentScanner&) = delete;
  AgentScanner& operator=(const AgentScanner&) = delete;

  // The loop its work runs on: views use its workers for their own reads of the items' files.
  MonitorLoop& loop() const { return loop_; }

  // Published.
  const std::optional<DoctorReport>& report() const { return report_; }
  bool scanning() const { return scanning_; }
  const std::optional<LastResult>& lastResult() const { return lastResult_; }
  const std::optional<std::string>& running() const { return running_; }
  const std::optional<Batch>& batch() const { return batch_; }
  bool batching() const { return batching_; }
  const std::vector<LastResult>& history() const { return history_; }
  bool stopped() const { return stopped_; }
  bool stopRequested() const { return stopRequested_; }
  bool needsLanguageRefresh() const { return needsLanguageRefresh_; }
  bool scanCancellable() const { return scanCancellation_ != nullptr; }

  bool busy() const;
  // The report's items of severity error or warning, in report order.
  std::vector<AgentItem> problems() const;
  // Each problem item with its first one-click fix (kind fix, bulk set).
  std::vector<Fix> bulkFixes() const;

  int subscribe(std::function<void()> observer) { return observers_.add(std::move(observer)); }
  void unsubscribe(int token) { observers_.remove(token); }

  void scan(double ifOlderThan);
  // The scan control's stop: only while scanning with a stop token.
  void requestStop();
  void perform(const Action& action, const AgentItem& item);
  void performAll(std::vector<Fix> fixes, std::optional<Executor> executor = std::nullopt,
                  std::optional<Diagnose> rescan = std::nullopt);
  LastResult recordResult(const std::string& item, const std::string& name, const std::string& action,
                          const ActionResult& result);
  // The repair-run result sheet closed.
  void clearBatch();

  // "zh-Hans" or "en", as the doctor writes into its reports.
  static std::string languageCode();
  // The environment repairs and default scans run against: the user's home folder, the real user,
  // the current time.
  static DoctorEnvironment defaultEnvironment(std::function<bool()> cancelled = [] { return false; });

 private:
  void acceptReport(const DoctorReport& report);
  void publish() { observers_.notify(); }
  void refreshLanguageWhenIdle();
  static int problemItems(const DoctorReport& report);

  MonitorLoop& loop_;
  Diagnose diagnose_;
  ScanDiagnose scanDiagnosis_;
  std::optional<DoctorReport> report_;
  bool scanning_ = false;
  std::optional<LastResult> lastResult_;
  std::optional<std::string> running_;
  std::optional<Batch> batch_;
  bool batching_ = false;
  std::vector<LastResult> history_;
  bool stopped_ = false;
  bool stopRequested_ = false;
  std::shared_ptr<DoctorCancellation> scanCancellation_;
  std::optional<std::string> operationLanguage_;
  bool needsLanguageRefresh_ = false;
  Observers observers_;
};

}  // namespace ostrel
