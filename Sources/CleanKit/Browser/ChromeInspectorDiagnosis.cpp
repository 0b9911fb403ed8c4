// The page diagnosis: the sibling tool, else two DevTools rounds, else the tab list.
#include "CleanKit/Browser/ChromeInspector.h"

#include "CleanKit/Pulse/MachinePulse.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Browser/BrowserInstall.h"
#include "Platform/Process/ShellQuote.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <thread>

namespace ostrel::ChromeInspector {
namespace {

// Sleeps in short steps so that a cancellation ends the wait within a few milliseconds.
void sleepUnlessCancelled(double seconds, const CancelCheck& cancelled) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (cancelled && cancelled()) return;
    const auto left = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        deadline - std::chrono::steady_clock::now());
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(20), left));
  }
}

// A diagnosis without report, tabs or duplicates that says why, in the flow's own words.
Diagnosis saying(const std::string& app, Diagnosis::Mode mode, const HintReason& reason,
                 std::optional<std::vector<Tab>> tabs = std::nullopt) {
  auto groups = tabs ? duplicates(*tabs) : std::vector<Duplicate>{};
  Diagnosis made{app, mode, std::nullopt, std::move(tabs), std::move(groups), std::nullopt, std::nullopt,
                 std::nullopt};
  if (reason.kind != HintReason::Kind::none || reason.unlisted) {
    made.hint = hintText(reason, app);
    made.hintReason = reason;
  }
  return made;
}

Diagnosis stopped(const std::string& app) {
  return saying(app, Diagnosis::Mode::unavailable, {HintReason::Kind::stopped});
}

}  // namespace

const std::string_view chromeAideInstall =
    "curl -fsSL --proto '=https' -o chrome-aide-install.sh https://chrome-aide.dev/install.sh && "
    "less chrome-aide-install.sh";

std::string debuggingBarNote(const std::string& app) {
  return tr(
      "While measuring, %1$@ briefly shows \"is being debugged\" at the top; it goes away when Ostrel is "
      "done.",
      app);
}

namespace {

// How the browser is started with remote debugging on `port` from a terminal on this system;
// given `home`, with its data in that home's default folder, so that it is the browser of that
// home beside one of another.
std::string debuggingCommand(const std::string& app, std::uint16_t port = 9222,
                             const std::optional<std::string>& home = std::nullopt) {
  const auto& browsers = BrowserInstall::known();
  const auto browser = std::find_if(browsers.begin(), browsers.end(), [&](const auto& b) { return b.app == app; });
  const std::string command = browser == browsers.end() ? std::string("chromium") : browser->command;
  std::string dataFolder;
  if (home && browser != browsers.end())
    dataFolder = " --user-data-dir=" + shellQuote((std::filesystem::path(*home) / browser->defaultData).string());
  return command + dataFolder + " --remote-debugging-port=" + std::to_string(port);
}

}  // namespace

std::string hintText(const HintReason& reason, const std::string& app) {
  const bool chrome = app == "Google Chrome";
  std::string sentence;
  bool endsWithCommand = false;  // the sentence's last line is a command to type
  switch (reason.kind) {
    case HintReason::Kind::none:
      break;
    case HintReason::Kind::stopped:
      sentence = tr("Check stopped. You can start again when ready.");
      break;
    case HintReason::Kind::interval:
      sentence = tr("Measurement interval must be finite and between 0 and 86400 seconds.");
      break;
    case HintReason::Kind::noEndpoint:
      if (reason.heldByOtherUser) {
        // Another port, so the command given does not run into the same program.
        const std::uint16_t other = *reason.heldByOtherUser == 9222 ? 9223 : 9222;
        sentence = tr("Port %1$@ of this computer is held by another user's program, so %2$@ cannot be reached "
                      "there. Start %2$@ with another port:",
                      std::to_string(*reason.heldByOtherUser), app) +
                   "\n" + debuggingCommand(app, other);
        endsWithCommand = true;
        break;
      }
      if (reason.debugging == DebuggingUnreached::unanswered) {
        // It was started as the hint would say: starting it so again changes nothing.
        sentence = tr("%1$@ runs with remote debugging, but did not answer on its DevTools port.", app);
        break;
      }
      if (reason.debugging == DebuggingUnreached::otherHome) {
        // Another port than the other browser's, so that both can listen.
        const std::uint16_t port = reason.otherHomePort == 9222 ? 9223 : 9222;
        sentence = tr("%1$@ runs with remote debugging for another home folder, not for %2$@, the one Ostrel "
                      "works on. Start %1$@ for this home:",
                      app, reason.home) +
                   "\n" + debuggingCommand(app, port, reason.home);
        endsWithCommand = true;
        break;
      }
      sentence = chrome ? tr("To see memory per page (which one leaks), install chrome-aide, which connects "
                             "Ostrel to your own Chrome: %1$@",
                             chromeAideInstall)
                        : tr("To see memory per page, start %1$@ with --remote-debugging-port=9222.", app) +
                              "\n" + debuggingCommand(app);
      endsWithCommand = !chrome;
      break;
    case HintReason::Kind::failedRound:
      sentence = chrome ? notConnectedText() : tr("The browser's DevTools connection did not answer.");
      break;
  }
  if (!reason.unlisted) return sentence;
  const std::string unlisted =
      tr("Ostrel could not list the tabs either: allow it in System Settings → Privacy & Security → "
         "Automation.");
  // A command keeps its line to itself, so that it can be copied as it stands.
  if (endsWithCommand) return sentence + "\n" + unlisted;
  return MachinePulse::sentences(sentence, unlisted);
}

DiagnosisSteps DiagnosisSteps::live() {
  DiagnosisSteps steps;
  steps.environment = processEnvironment;
  steps.findTool = [](const Environment& env, const std::string& home, const CancelCheck& cancelled) {
    return chromeAideDiagTool(env, home, cancelled);
  };
  steps.runTool = chromeAideDiag;
  steps.endpoint = ChromeInspector::lookUpEndpoint;
  steps.sample = [](const Url& url, const std::function<void(std::int64_t, std::int64_t)>& progress) {
    return ChromeInspector::sample(url, progress);
  };
  steps.tabs = [](const std::string& app, const CancelCheck& cancelled) {
    return ChromeInspector::tabs(app, cancelled);
  };
  steps.sleep = sleepUnlessCancelled;
  return steps;
}

Diagnosis diagnosis(const Report& report, const std::string& app, std::optional<std::int64_t> appMemoryKB,
                    std::optional<std::int64_t> gpuKB) {
  return Diagnosis{app,
                   Diagnosis::Mode::devtools,
                   report,
                   std::nullopt,
                   report.duplicates,
                   hiddenText(report, app),
                   gapText(report, appMemoryKB, gpuKB),
                   std::nullopt};
}

Diagnosis diagnose(const std::string& app, bool measure, std::optional<double> watch,
                   std::optional<std::int64_t> appMemoryKB, std::optional<std::int64_t> gpuKB,
                   const std::string& home, const std::function<void(const Phase&)>& progress,
                   const std::shared_ptr<ScanCancellation>& cancellation, const DiagnosisSteps& steps) {
  const CancelCheck cancelled = [cancellation] { return cancellation && cancellation->isCancelled(); };
  const auto report = [&](const Phase& phase) {
    if (progress) progress(phase);
  };
  const bool chrome = app == "Google Chrome";

  if (cancelled()) return stopped(app);
  if (watch && !(std::isfinite(*watch) && *watch >= 0 && *watch <= 86400))
    return saying(app, Diagnosis::Mode::unavailable, {HintReason::Kind::interval});

  if (chrome) {
    if (const auto tool = steps.findTool(steps.environment(), home, cancelled)) {
      if (auto found = diagnoseWithChromeAide(*tool, app, measure, watch, appMemoryKB, gpuKB, progress,
                                              cancellation, steps)) {
        if (cancelled()) return stopped(app);
        return *found;
      }
    }
  }
  if (cancelled()) return stopped(app);

  HintReason reason;
  const auto found = steps.endpoint(app, home, steps.environment());
  const auto& addresses = found.addresses;
  if (addresses.empty()) {
    reason.kind = HintReason::Kind::noEndpoint;
    reason.heldByOtherUser = found.heldByOtherUser;
    reason.debugging = found.debugging;
    if (found.debugging == DebuggingUnreached::otherHome) {
      reason.home = home;
      reason.otherHomePort = found.otherHomePort;
    }
  }

  if (measure && !addresses.empty()) {
    // One round measures every instance and joins their pages into one snapshot; the progress
    // counts over all of them. An instance that fails leaves its pages out of the round; the round
    // fails only when none could be measured.
    const auto round = [&](std::int64_t number) -> std::optional<Snapshot> {
      std::optional<Snapshot> joined;
      std::int64_t before = 0;
      for (const auto& address : addresses) {
        std::atomic<std::int64_t> counted = 0;  // the sample reports from several threads
        try {
          auto snapshot = steps.sample(address, [&, number](std::int64_t done, std::int64_t total) {
            counted = total;
            report(Phase::measuring(number, before + done, before + total));
          });
          if (!joined) {
            joined = std::move(snapshot);
          } else {
            joined->at = std::max(joined->at, snapshot.at);
            joined->rows.insert(joined->rows.end(), std::make_move_iterator(snapshot.rows.begin()),
                                std::make_move_iterator(snapshot.rows.end()));
          }
        } catch (const std::exception&) {
          // Passed over: the other instances' pages are still measured.
        }
        before += counted.load();
        if (cancelled()) break;
      }
      return joined;
    };
    const auto measured = [&]() -> std::optional<Diagnosis> {
      const auto first = round(1);
      if (!first) return std::nullopt;
      auto single = diagnose(*first, std::nullopt, Limits());
      if (single.pages.empty()) {
        // Pages listed by scripting but none measured: the DevTools connection is not answering.
        const auto listed = steps.tabs(app, cancelled);
        if (listed && !listed->empty()) return std::nullopt;
      }
      if (!watch || *watch <= 0) return diagnosis(single, app, appMemoryKB, gpuKB);

      const auto seconds = std::llround(*watch);
      for (auto n = seconds; n >= 1; --n) {
        report(Phase::waiting(n));
        steps.sleep(1, cancelled);
        if (cancelled()) break;
      }
      if (cancelled()) return stopped(app);
      const auto second = round(2);
      if (!second) return std::nullopt;
      return diagnosis(diagnose(*second, *first, Limits()), app, appMemoryKB, gpuKB);
    }();
    if (measured) return *measured;
    reason.kind = HintReason::Kind::failedRound;
  }

  if (cancelled()) return stopped(app);
  report(Phase::listingTabs());
  if (auto listed = steps.tabs(app, cancelled))
    return saying(app, Diagnosis::Mode::tabs, reason, std::move(listed));
  reason.unlisted = true;
  return saying(app, Diagnosis::Mode::unavailable, reason);
}

}  // namespace ostrel::ChromeInspector
