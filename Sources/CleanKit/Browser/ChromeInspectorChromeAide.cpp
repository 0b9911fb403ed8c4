// The sibling browser tool `chrome-aide`: finding it, running its page diagnosis, and the
// diagnosis made from its report.
#include "CleanKit/Browser/ChromeInspector.h"

#include "AgentCore/Commands/CommandRunner.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/SystemPaths.h"
#include "Platform/Text/JsonText.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <thread>

namespace ostrel::ChromeInspector {
namespace {

// Locates the chrome-aide command, runs its page diagnosis and turns the JSON it prints into a
// Diagnosis. chromeAideDiagTool vets the file's ownership and version before handing out a path,
// and chromeAideDiag runs such a path and accepts a report of schema 1. diagnoseWithChromeAide
// joins the pieces: it runs the tool through the supplied steps while a second thread reports
// progress, then builds a tab list, a measured report or a "not connected" answer. An empty
// optional is the common sign of failure or cancellation. The countdown thread borrows the
// caller's locals, so it has to be joined before the function goes on.
constexpr std::int64_t outputLimit = 1'048'576;
constexpr std::string_view minimumVersion = "1.5.186";

// A missing watch is valid and means no waiting. A given one must be finite and between 0 and
// 86400 seconds, one day, which also keeps the later rounding to an integer in range.
bool validWatch(const std::optional<double>& watch) {
  return !watch || (std::isfinite(*watch) && *watch >= 0 && *watch <= 86400);
}

// Empty parts are dropped, so "a::b" gives "a" and "b". The views point into the given text, which
// must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    // At the last part find returns npos; clamping it to the text's size makes the part end there
    // and moves start past the end, which stops the loop.
    const auto end = std::min(text.find(separator, start), text.size());
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Whether the file (after links) and the folders holding it and the link may only be changed by
// their owner, and that owner is this user or root: a tool anyone else could replace is not run.
// Asked through the gate, so a PATH entry or a link onto a share that does not answer is no tool.
std::optional<std::string> ownerRefusal(const UserFiles& gate, const std::filesystem::path& candidate) {
  const auto resolved = gate.resolved(candidate.string());
  if (!resolved) return "cannot be resolved";
  const std::filesystem::path target(*resolved);
  // For a candidate /a/chrome-aide that links to /b/tool, this checks /b/tool, /b and /a. A
  // writable folder matters as much as a writable file, because whoever can write to it can swap
  // the entry.
  for (const auto& path : {target, target.parent_path(), candidate.parent_path()}) {
    const auto info = gate.status(path.string());
    if (!info) return path.string() + " cannot be read";
    if (info->st_uid != ::geteuid() && info->st_uid != 0) return path.string() + " belongs to another user";
    if ((info->st_mode & (S_IWGRP | S_IWOTH)) != 0) return path.string() + " is writable by others";
  }
  return std::nullopt;
}

// The returned check holds its own share of the cancellation, so it can outlive the caller's
// pointer. A null pointer gives a check that never reports cancelled.
CancelCheck checkOf(const std::shared_ptr<ScanCancellation>& cancellation) {
  return [cancellation] { return cancellation && cancellation->isCancelled(); };
}

}  // namespace

// The first line that starts with the tool's name and carries a plain version wins, so other lines
// around it do no harm. "chrome-aide 1.6.0" gives "1.6.0", while "chrome-aide 1.6b" is passed
// over.
std::optional<std::string> versionFromOutput(const std::string& output) {
  static constexpr std::string_view prefix = "chrome-aide ";
  for (const auto line : split(output, '\n')) {
    if (!line.starts_with(prefix)) continue;
    std::string_view rest = line.substr(prefix.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
    const bool digitsAndDots = !rest.empty() && std::all_of(rest.begin(), rest.end(), [](char c) {
      return (c >= '0' && c <= '9') || c == '.';
    });
    // At least two non-empty numbers are needed: "1.6" passes, "1" and "1." do not.
    if (digitsAndDots && split(rest, '.').size() >= 2) return std::string(rest);
  }
  return std::nullopt;
}

// Parts are compared as numbers from the left, not as text: 1.10 is at least 1.5.186 because 10
// exceeds 5. The shorter version is padded with zeros, so 1.5 equals 1.5.0.
bool versionAtLeast(std::string_view version, std::string_view minimum) {
  const auto numbers = [](std::string_view text) {
    std::vector<std::uint64_t> values;
    for (const auto part : split(text, '.')) {
      std::uint64_t value = 0;
      const auto parsed = std::from_chars(part.data(), part.data() + part.size(), value);
      // A part that is not wholly a number, or is too large for 64 bits, counts as 0.
      values.push_back(parsed.ec == std::errc() && parsed.ptr == part.data() + part.size() ? value : 0);
    }
    return values;
  };
  const auto a = numbers(version);
  const auto b = numbers(minimum);
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const auto x = i < a.size() ? a[i] : 0;
    const auto y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return true;
}

// The folders of PATH are tried first, in their order, then the three usual install folders. Those
// are added because an app not started from a shell may have a PATH without them.
std::optional<std::string> chromeAideDiagTool(const Environment& env, const std::string& home,
                                              const CancelCheck& cancelled) {
  std::vector<std::string> folders;
  if (const auto path = env.find("PATH"); path != env.end()) {
    // An empty PATH entry traditionally means the current folder; split drops it, so that folder
    // is not searched on its account.
    for (const auto entry : split(path->second, ':')) folders.emplace_back(entry);
  }
  folders.push_back(home + "/.local/bin");
  folders.push_back(SystemPaths::system("/opt/homebrew/bin").string());
  folders.push_back(SystemPaths::system("/usr/local/bin").string());

  const UserFiles gate = UserFiles::ofRun(home);
  for (const auto& folder : folders) {
    const std::filesystem::path candidate = folder + "/chrome-aide";
    if (!gate.executable(candidate.string())) continue;
    // Only the first one found is considered: a later one never stands in for it.
    if (ownerRefusal(gate, candidate)) return std::nullopt;
    // This is the first time the file is executed, so the ownership check has to stay ahead of it.
    // The run is limited to 10 seconds, and an empty cancel check is replaced by one that never
    // cancels.
    const auto run = CommandRunner::run(
        candidate.string(), {"--version"}, std::nullopt, std::nullopt, 10, outputLimit, false,
        cancelled ? cancelled : [] { return false; });
    if (run.timedOut || run.cancelled || run.truncated || run.status != 0) return std::nullopt;
    const auto version = versionFromOutput(run.output);
    if (!version || !versionAtLeast(*version, minimumVersion)) return std::nullopt;
    return candidate.string();
  }
  return std::nullopt;
}

std::optional<ChromeAideReport> chromeAideDiag(const std::string& tool, bool measure,
                                               std::optional<double> watch, const CancelCheck& cancelled) {
  if (!validWatch(watch)) return std::nullopt;
  std::vector<std::string> arguments{"diag", "pages", "--json", "--limit", "1000"};
  // A positive watch takes precedence over measure. With neither, the tool gets no measuring
  // option and is asked for its page list alone.
  if (watch && *watch > 0) {
    arguments.insert(arguments.end(), {"--watch", std::to_string(std::llround(*watch)), "--force"});
  } else if (measure) {
    arguments.insert(arguments.end(), {"--measure", "--force"});
  }
  // The watch time is added to a fixed allowance, so a 60 second watch may take 300 seconds before
  // it is given up.
  const double timeout = 240 + watch.value_or(0);
  const auto run = CommandRunner::run(
      tool, arguments, std::nullopt, std::nullopt, timeout, outputLimit, false,
      cancelled ? cancelled : [] { return false; });
  // A non-zero exit status may still come with a valid report, which is used.
  if (run.timedOut || run.cancelled || run.truncated || run.status < 0) return std::nullopt;
  // Broken JSON and fields of the wrong type both throw and end as no report, as does a schema
  // other than 1.
  try {
    auto report = JsonText::parseOrThrow(run.output).get<ChromeAideReport>();
    if (report.schema != 1) return std::nullopt;
    return report;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// At most one hint is returned. The blocked update is tested first, since its text also explains
// what the update is waiting for.
std::optional<std::string> extensionHint(const ChromeAideReport& report) {
  if (!report.extension) return std::nullopt;
  const auto& extension = *report.extension;
  if (extension.pendingUpdate && extension.pendingUpdate->blocked == true) {
    return tr(
        "chrome-aide's Chrome extension has an update (%1$@) waiting until no tab is attached: click Update "
        "at chrome://extensions (Developer mode on), or restart Chrome.",
        extension.published.value_or(""));
  }
  // Either sign is enough, the flag or the verdict; a missing field matches neither.
  if (extension.behindPublished == true || extension.verdict == "behind_published") {
    return tr(
        "chrome-aide's Chrome extension is out of date (%1$@, latest %2$@): click Update at "
        "chrome://extensions (Developer mode on), or restart Chrome.",
        extension.version.value_or("?"), extension.published.value_or("?"));
  }
  return std::nullopt;
}

// Returns nothing when cancelled, when the watch is out of range or when the tool gives no report.
// A tool that answers but is not connected still yields a diagnosis, with a hint.
std::optional<Diagnosis> diagnoseWithChromeAide(const std::string& tool, const std::string& app, bool measure,
                                                std::optional<double> watch,
                                                std::optional<std::int64_t> appMemoryKB,
                                                std::optional<std::int64_t> gpuKB,
                                                const std::function<void(const Phase&)>& progress,
                                                const std::shared_ptr<ScanCancellation>& cancellation,
                                                const DiagnosisSteps& steps) {
  const auto cancelled = checkOf(cancellation);
  if (cancelled() || !validWatch(watch)) return std::nullopt;
  const bool measuring = measure || (watch && *watch > 0);
  const auto report = [&](const Phase& phase) {
    if (progress) progress(phase);
  };

  // The progress runs on its own clock while the tool works and stops once the tool has ended.
  auto countdownStop = std::make_shared<ScanCancellation>();
  // Ends the countdown for either reason: the tool has finished or the user has cancelled.
  const auto stopped = [countdownStop, cancelled] { return countdownStop->isCancelled() || cancelled(); };
  std::thread countdown([&, stopped] {
    if (!(watch && *watch > 0)) {
      report(measuring ? Phase::measuring(1, 0, 0) : Phase::listingTabs());
      return;
    }
    // A watch of 3 reports waiting 3, 2 and 1, then the second measuring round. The check is
    // repeated after the sleep so that no further phase is reported once the tool has ended.
    for (auto n = std::llround(*watch); n >= 1; --n) {
      if (stopped()) return;
      report(Phase::waiting(n));
      steps.sleep(1, stopped);
      if (stopped()) return;
    }
    report(Phase::measuring(2, 0, 0));
  });
  const auto result = steps.runTool(tool, measure, watch, cancelled);
  // The order matters: cancelling first lets join return without waiting out the rest of the
  // countdown. After the join, progress is called from this thread alone.
  countdownStop->cancel();
  countdown.join();
  if (cancelled() || !result) return std::nullopt;

  if (result->exitCode == 2 || result->exitReason == "not_connected") {
    // The failed-round hint of Google Chrome, the only browser the tool serves: "not connected".
    const HintReason notConnected{HintReason::Kind::failedRound};
    report(Phase::listingTabs());
    Diagnosis made;
    // The tabs are asked for by the other route. If that fails too, the diagnosis is marked
    // unavailable, but both outcomes carry the same hint.
    if (auto listed = steps.tabs(app, cancelled)) {
      // The groups are worked out before the list is moved into the diagnosis.
      auto groups = duplicates(*listed);
      made = Diagnosis{app,          Diagnosis::Mode::tabs, std::nullopt, std::move(listed), std::move(groups),
                       std::nullopt, std::nullopt};
    } else {
      made = Diagnosis{app, Diagnosis::Mode::unavailable};
    }
    made.hint = hintText(notConnected, app);
    made.hintReason = notConnected;
    return made;
  }

  std::optional<std::string> staleNote;
  // This note goes into the plain tab list; a measured report carries the count in its own stale
  // field.
  if (result->staleRelayRecords.value_or(0) >= 1) staleNote = staleText(*result->staleRelayRecords);
  std::vector<std::string> hints;
  if (auto extension = extensionHint(*result)) hints.push_back(std::move(*extension));
  if (result->exitReason == "held_by_other_session") {
    hints.push_back(
        tr("Every page is in use by another chrome-aide session right now; try again when it is done."));
  }
  std::optional<std::string> hint;
  // No more than two hints can have been added above, so joining the first two loses none.
  if (!hints.empty()) hint = hints.size() == 1 ? hints[0] : hints[0] + " " + hints[1];

  if (measuring) {
    // The qualified name is needed because the local lambda called report hides the function.
    auto converted = ChromeInspector::report(*result, Limits());
    auto made = diagnosis(converted, app, appMemoryKB, gpuKB);
    // Replaces whatever hint the diagnosis came with, even by none.
    made.hint = hint;
    return made;
  }
  auto listed = tabs(*result);
  auto groups = duplicates(listed);
  return Diagnosis{app,       Diagnosis::Mode::tabs, std::nullopt, std::move(listed), std::move(groups),
                   staleNote, std::nullopt,          hint};
}

}  // namespace ostrel::ChromeInspector
