/*
 * Keeps at most one scan or repair at a time and carries its result back to the main thread.
 * Scans, single repairs and repair runs take the same path: leave if busy, set their own flag and
 * the language they started in, publish, work on a loop worker, then post back to the main thread.
 * There the fresh report is accepted, the flag is cleared, observers are told, and a refresh
 * follows if the language changed meanwhile. That order matters, because the refresh starts only
 * once busy() is false.
 */
#include "OstrelApp/Models/Agents/AgentScanner.h"

#include "AgentCore/Processes/ProcessTable.h"
#include "AgentDoctor/Actions/ActionRunner.h"
#include "AgentDoctor/Doctor/AgentDoctor.h"
#include "AgentDoctor/Text/Graphemes.h"
#include "AgentDoctor/Text/Redact.h"
#include "OstrelL10n/L10n.h"
#include "Platform/SystemPaths.h"

#include <fmt/format.h>

#include <algorithm>
#include <random>
#include <set>

namespace ostrel {
namespace {

constexpr std::size_t historyLimit = 20;

bool isProblem(const AgentItem& item) {
  return item.severity == Severity::error || item.severity == Severity::warning;
}

// Two 64-bit draws, each padded to 16 hex digits, give 32 characters. The generator is per thread,
// so calls from different threads share no state.
std::string randomIdentifier() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  return fmt::format("{:016x}{:016x}", generator(), generator());
}

}  // namespace

AgentScanner::AgentScanner(MonitorLoop& loop, std::optional<Diagnose> diagnose) : loop_(loop) {
  if (diagnose) {
    diagnose_ = *diagnose;
    // A supplied diagnosis takes no token, so a stop cannot shorten it; the stop counts only when
    // the diagnosis returns and scan() checks the token.
    scanDiagnosis_ = [given = *diagnose](const std::shared_ptr<DoctorCancellation>&) { return given(); };
  } else {
    diagnose_ = [] { return AgentDoctor::run(defaultEnvironment()); };
    scanDiagnosis_ = [](const std::shared_ptr<DoctorCancellation>& token) {
      return AgentDoctor::run(defaultEnvironment([token] { return token->isCancelled(); }));
    };
  }
}

DoctorEnvironment AgentScanner::defaultEnvironment(std::function<bool()> cancelled) {
  DoctorEnvironment::Options options;
  options.home = SystemPaths::home().string();
  options.uid = realUserId();
  options.now = std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now());
  options.cancelled = std::move(cancelled);
  return DoctorEnvironment(std::move(options));
}

std::string AgentScanner::languageCode() {
  return L10n::current() == Language::simplifiedChinese ? "zh-Hans" : "en";
}

bool AgentScanner::busy() const {
  // A finished batch stays in batch_ for its result sheet until clearBatch() and does not count as
  // busy.
  return scanning_ || running_ || batching_ || (batch_ && !batch_->finished);
}

std::vector<AgentItem> AgentScanner::problems() const {
  std::vector<AgentItem> result;
  if (!report_) return result;
  for (const auto& item : report_->items) {
    if (isProblem(item)) result.push_back(item);
  }
  return result;
}

std::vector<AgentScanner::Fix> AgentScanner::bulkFixes() const {
  std::vector<Fix> fixes;
  for (const auto& item : problems()) {
    const auto action = std::find_if(item.actions.begin(), item.actions.end(),
                                     [](const Action& a) { return a.kind == ActionKind::fix && a.bulk; });
    if (action != item.actions.end()) fixes.emplace_back(item, *action);
  }
  return fixes;
}

void AgentScanner::refreshLanguageWhenIdle() {
  // An age limit of 0 gets past the stopped guard in scan() and makes a report of any positive age
  // too old. Callers clear their own flag first, or busy() would hold the refresh back.
  if (needsLanguageRefresh_ && !busy()) scan(0);
}

int AgentScanner::problemItems(const DoctorReport& report) {
  return static_cast<int>(std::count_if(report.items.begin(), report.items.end(), isProblem));
}

void AgentScanner::acceptReport(const DoctorReport& report) {
  // A report in another language is dropped, not shown, and the raised flag makes the next idle
  // check scan again. A report that names no language is accepted as it is.
  if (report.language && *report.language != languageCode()) {
    report_.reset();
    needsLanguageRefresh_ = true;
  } else {
    report_ = report;
    needsLanguageRefresh_ = false;
  }
}

void AgentScanner::scan(double ifOlderThan) {
  // After a stop, requests with an age limit are ignored; a limit of 0 starts a new check.
  if (stopped_ && ifOlderThan > 0) return;
  const std::string language = languageCode();
  if (busy()) {
    // The running operation will deliver texts in the old language, so its completion handler has
    // to scan once more.
    if (operationLanguage_ && *operationLanguage_ != language) needsLanguageRefresh_ = true;
    return;
  }
  if (!stopped_ && report_ && report_->language == language) {
    const double age = std::chrono::duration<double>(loop_.now().time_since_epoch()).count() -
                       secondsSince1970(report_->generated);
    // With a limit of 300, a report 120 seconds old is kept and one 400 seconds old is replaced.
    if (age < ifOlderThan) return;
  }
  auto token = std::make_shared<DoctorCancellation>();
  scanCancellation_ = token;
  scanning_ = true;
  stopped_ = false;
  stopRequested_ = false;
  operationLanguage_ = language;
  needsLanguageRefresh_ = false;
  publish();
  loop_.onWorker([this, token, diagnosis = scanDiagnosis_] {
    DoctorReport report = diagnosis(token);
    loop_.onMain([this, token, report = std::move(report)] {
      // The token doubles as the scan's identity: a result whose token is no longer the current
      // one changes nothing.
      if (scanCancellation_ != token) return;
      if (token->isCancelled() || report.cancelled == true) {
        // A cancelled scan's report is not accepted, so the previous complete report stays in
        // place.
        stopped_ = true;
        needsLanguageRefresh_ = false;
      } else {
        acceptReport(report);
      }
      scanCancellation_.reset();
      stopRequested_ = false;
      scanning_ = false;
      publish();
      refreshLanguageWhenIdle();
    });
  });
}

void AgentScanner::requestStop() {
  if (!scanning_ || !scanCancellation_) return;
  stopRequested_ = true;
  needsLanguageRefresh_ = false;
  // Cancelling only signals the worker. scanning_ stays true until its report comes back, so
  // nothing else can start before then.
  scanCancellation_->cancel();
  publish();
}

void AgentScanner::perform(const Action& action, const AgentItem& item) {
  if (busy()) return;
  running_ = action.id;
  operationLanguage_ = languageCode();
  publish();
  // The action and item are captured by value, since the caller's references may be gone when the
  // worker runs. The diagnosis comes after the action, so the report shows its effect.
  loop_.onWorker([this, action, item, diagnose = diagnose_] {
    const ActionResult result = ActionRunner::perform(action, defaultEnvironment());
    DoctorReport fresh = diagnose();
    loop_.onMain([this, action, item, result, fresh = std::move(fresh)] {
      recordResult(item.id, item.name, action.title, result);
      acceptReport(fresh);
      running_.reset();
      publish();
      refreshLanguageWhenIdle();
    });
  });
}

AgentScanner::LastResult AgentScanner::recordResult(const std::string& item, const std::string& name,
                                                    const std::string& action, const ActionResult& result) {
  LastResult record{randomIdentifier(),   std::chrono::time_point_cast<Date::duration>(loop_.now()),
                    Redact::text(name),   item,
                    Redact::text(action), ActionResult{result.ok, {}, {}}};
  for (const auto& line : result.log)
    record.result.log.push_back(Graphemes::prefix(Redact::text(line), 4000));
  std::set<std::string> seen;
  for (const auto& path : result.backups) {
    std::string masked = Redact::text(path);
    // Different paths can look the same once masked; the first is kept and the order stays.
    if (seen.insert(masked).second) record.result.backups.push_back(std::move(masked));
  }
  lastResult_ = record;
  history_.insert(history_.begin(), record);
  // Records are newest first, so shrinking drops the oldest one.
  if (history_.size() > historyLimit) history_.resize(historyLimit);
  publish();
  return record;
}

void AgentScanner::performAll(std::vector<Fix> fixes, std::optional<Executor> executor,
                              std::optional<Diagnose> rescan) {
  if (busy() || fixes.empty()) return;
  batching_ = true;
  operationLanguage_ = languageCode();
  // Values are given by position and must follow the field order of Batch; the problem count lands
  // in `before`.
  batch_ = Batch{static_cast<int>(fixes.size()),      0, 0,  "",   false,
                 static_cast<int>(problems().size()), 0, {}, false};
  publish();
  const Executor run = executor ? *executor : Executor{};
  const Diagnose verify = rescan ? *rescan : diagnose_;
  loop_.onWorker([this, fixes = std::move(fixes), run, verify] {
    const DoctorEnvironment env = defaultEnvironment();
    int failures = 0;
    for (std::size_t i = 0; i < fixes.size(); ++i) {
      const auto& [item, action] = fixes[i];
      loop_.onMain([this, name = item.name, i] {
        // clearBatch() may have removed the batch while the run goes on; the remaining repairs
        // still run and reach the history.
        if (!batch_) return;
        batch_->current = name;
        batch_->done = static_cast<int>(i);
        publish();
      });
      const ActionResult result = run ? run(action) : ActionRunner::perform(action, env);
      // A failed repair is counted and the run carries on with the next one.
      if (!result.ok) ++failures;
      loop_.onMain([this, item = item, title = action.title, result, i] {
        const LastResult record = recordResult(item.id, item.name, title, result);
        if (!batch_) return;
        batch_->results.push_back(record);
        batch_->done = static_cast<int>(i) + 1;
        publish();
      });
    }
    loop_.onMain([this] {
      if (!batch_) return;
      batch_->verifying = true;
      publish();
    });
    DoctorReport verified = verify();
    loop_.onMain([this, failures, verified = std::move(verified)] {
      acceptReport(verified);
      if (batch_) {
        batch_->done = batch_->total;
        batch_->failed = failures;
        // Counted from the verifying report itself, so the number holds even if acceptReport()
        // dropped that report for its language.
        batch_->after = problemItems(verified);
        batch_->finished = true;
      }
      batching_ = false;
      publish();
      refreshLanguageWhenIdle();
    });
  });
}

void AgentScanner::clearBatch() {
  batch_.reset();
  publish();
}

}  // namespace ostrel
