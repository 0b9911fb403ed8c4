#include "AgentDoctor/Doctor/AgentDoctor.h"

#include "AgentDoctor/Doctor/ConfigChecks.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Files/UserFiles.h"

#include <algorithm>
#include <map>

namespace ostrel::AgentDoctor {
namespace {

// error 0, warning 1, info 2, no severity but enabled 3, disabled 4.
int itemOrder(const AgentItem& item) {
  if (item.severity) return rank(*item.severity);
  return item.enabled ? 3 : 4;
}

}  // namespace

DoctorReport run(const DoctorEnvironment& env) {
  const std::string language = L10n::current() == Language::simplifiedChinese ? "zh-Hans" : "en";
  ConfigChecks checks(env);
  // What the checks read goes through env.files, the check's one gate, bound for the readers
  // further down (UserFiles::ofRun: a job's log, a plugin's record, the tool lookup) and for what
  // SmallFile opens: a share that failed is asked once in the whole check.
  const UserFiles gate = env.files ? *env.files : UserFiles::ofRun(env.home);
  const UserFiles::Binding binding(&gate);
  if (!env.cancelled()) checks.runAll();
  if (!env.cancelled()) checks.checkLaunchAgents();
  if (!env.cancelled()) checks.checkCrashes();
  ConfigChecks::ProcessResult processes;
  if (!env.cancelled()) processes = checks.checkProcesses();
  if (env.cancelled()) {
    return DoctorReport{env.now, Inventory{}, {}, {}, {}, 0, language, true};
  }

  // Each share left alone is said once, where it was first met: nothing on it was judged.
  for (const auto& [point, area] : checks.sharesLeftOut()) {
    checks.findings.push_back(Finding::make(
        Severity::warning, area, "", checks.display(point),
        tr("%1$@ is on a network share that is not answered; what the agents keep there was not checked",
           checks.display(point))));
  }

  // Stable sorts keep the order the checks added things in among equals.
  std::stable_sort(checks.findings.begin(), checks.findings.end(), [](const Finding& a, const Finding& b) {
    if (a.severity != b.severity) return rank(a.severity) < rank(b.severity);
    return position(a.area) < position(b.area);
  });
  std::map<std::string, Severity> derived;
  for (const Finding& finding : checks.findings) {
    if (!finding.item) continue;
    const auto [entry, inserted] = derived.emplace(*finding.item, finding.severity);
    if (!inserted && rank(finding.severity) < rank(entry->second)) entry->second = finding.severity;
  }
  for (AgentItem& item : checks.items) {
    const auto found = derived.find(item.id);
    item.severity = found == derived.end() ? std::nullopt : std::optional<Severity>(found->second);
  }
  std::stable_sort(checks.items.begin(), checks.items.end(), [](const AgentItem& a, const AgentItem& b) {
    if (a.area != b.area) return position(a.area) < position(b.area);
    return itemOrder(a) < itemOrder(b);
  });

  DoctorReport report{env.now,
                      checks.inventory,
                      std::move(checks.findings),
                      std::move(checks.items),
                      std::move(processes.groups),
                      processes.sessions,
                      language,
                      std::nullopt};
  if (env.cancelled()) report.cancelled = true;
  return report;
}

}  // namespace ostrel::AgentDoctor
