#pragma once

#include "AgentCore/Processes/ProcessIdentity.h"
#include "CleanKit/Browser/CDP.h"
#include "CleanKit/Browser/ChromeAideReport.h"
#include "CleanKit/Browser/Diagnosis.h"
#include "CleanKit/Browser/DiagnosisSteps.h"
#include "CleanKit/Browser/Duplicate.h"
#include "CleanKit/Browser/EndpointLookup.h"
#include "CleanKit/Browser/Failure.h"
#include "CleanKit/Browser/Growth.h"
#include "CleanKit/Browser/Leak.h"
#include "CleanKit/Browser/Limits.h"
#include "CleanKit/Browser/Page.h"
#include "CleanKit/Browser/PageChoice.h"
#include "CleanKit/Browser/Phase.h"
#include "CleanKit/Browser/Report.h"
#include "CleanKit/Browser/Snapshot.h"
#include "CleanKit/Browser/Tab.h"
#include "CleanKit/Browser/TabCloseResult.h"
#include "CleanKit/Browser/Target.h"
#include "CleanKit/FileSystem/ScanCancellation.h"
#include "Platform/Net/Url.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The browser page inspection: which pages of a Chromium-family browser use the memory and which
// keep growing, measured over the browser's DevTools protocol (or by the sibling tool
// `chrome-aide`), its windows and tabs listed and closed through the browser's scripting, and the
// texts the browser pages window shows. Operations that run scripts, tools or measuring rounds
// block their thread; callers keep them off the main thread.
namespace ostrel::ChromeInspector {

using Environment = std::map<std::string, std::string>;
using CancelCheck = std::function<bool()>;

// ---- Supported browsers ----

// Whether the application name is one of the Chromium-family browsers this machine knows
// (BrowserInstall::known), compared exactly (case and blanks matter: "google chrome" is not
// supported).
bool isBrowser(std::string_view app);

// ---- Finding and measuring over DevTools ----

// The calling process's environment.
Environment processEnvironment();

// The browser's DevTools WebSocket addresses, from (in this order) OSTREL_CDP_URL, the sibling
// tool's relay file "<home>/.chrome-aide/relay-cdp-url" (Google Chrome only), each a single
// address, and the running main programs themselves (DevToolsPort::find): each instance (one main
// program per --user-data-dir) the address it announces on the fixed port its command line names
// ("--remote-debugging-port=9222", wherever that stands among its addresses and switches), asked on
// 127.0.0.1, or on [::1] where the browser listens instead; else the "DevToolsActivePort" file in
// its own data folder, whose first two lines are a port and a path:
//
//   9222
//   /devtools/browser/ab12
//
// A browser started with port 0 picks a port and writes it there; one given a fixed port writes
// nothing and leaves an older file as it was. A port file is taken only when the running browser
// listens on the port it names (read from the kernel's socket tables), so a file left by an
// earlier run is not. The main programs are those BrowserInstall::mainProcesses finds for `home`,
// in pid order; an instance that gives no address is passed over. Only "ws" addresses of this
// machine's loopback interface are taken: an environment value or a relay file naming another
// host is passed over. Connects only to ask a fixed port (within 5 s each), caches nothing.
EndpointLookup lookUpEndpoint(const std::string& app, const std::string& home, const Environment& env);
std::vector<Url> endpoints(const std::string& app, const std::string& home, const Environment& env);

// Whether endpoints() has an address to go by, without connecting: a running instance listens on
// the fixed port its command line names, or on the port its port file names. For a caller that
// must not wait on a browser (the window deciding whether measuring is offered).
bool endpointKnown(const std::string& app, const std::string& home, const Environment& env);

// One measuring round: lists the targets, keeps pages, workers and service workers, and measures
// every one whose address is not browser-internal, six at a time over one connection. Rows are
// the internal targets first (unmeasured, in list order), then the measured ones in the order
// their measurements finished. `progress` gets (0, total) first, then each done count 1 to total
// once, possibly out of order and from several threads. Throws Failure when the target list
// cannot be read.
Snapshot sample(const Url& url, const std::function<void(std::int64_t done, std::int64_t total)>& progress,
                const CDP::Options& options = {});

// Measures one target over an open connection (attach, metrics or heap, detach) and returns it
// with its metrics, or with `error` and `ghost` where that failed. Never throws.
Target measureOne(const Target& target, CDP& cdp);

// The readers of the browser's replies that a round uses, each taking whatever the browser sent.
// targetRows: the pages, workers and service workers of a "Target.getTargets" reply in list order
// (entries of another type or without a text id are left out); none when the reply holds no list
// of objects under "targetInfos". readMetrics: the figures a "Performance.getMetrics" reply gives
// for a page ("JSHeapUsedSize", "Nodes", "JSEventListeners", "Documents", "NavigationStart");
// other names and values that are no numbers are passed over. heapUsed: "usedSize" of a
// "Runtime.getHeapUsage" reply, none when it holds no number.
std::optional<std::vector<Target>> targetRows(const CDP::Reply& listing);
void readMetrics(const CDP::Reply& reply, Target& target);
std::optional<double> heapUsed(const CDP::Reply& usage);

// ---- Comparing two rounds ----

// Turns a later round and an optional earlier one into a report: measured pages with their
// growth and leak kind, the leaking and largest ones, addresses open more than once, busy worker
// sites, and the counts of unmeasured, hidden and stale page targets. Pure; never fails.
Report diagnose(const Snapshot& after, const std::optional<Snapshot>& before, const Limits& limits = {});

// The site key of an address: its host without a leading "www.", or the address itself when it
// is no absolute address with a host.
std::string site(const std::string& address);

// ---- Findings texts ----

// The first of listeners, heap and nodes whose growth crosses its limit (per minute, over at
// least one second), or none.
std::optional<Leak> leak(const Growth& growth, const Limits& limits);
// The advice for a leak kind, naming the growth and the interval in whole seconds.
std::string advice(Leak leak, const Growth& growth);
// How much of the browser's memory the pages' JavaScript uses; none without the browser's
// memory (or below 1 KiB) or when the JavaScript figure is not a usable number.
std::optional<std::string> gapText(const Report& report, std::optional<std::int64_t> appMemoryKB,
                                   std::optional<std::int64_t> gpuKB);
// The note on stale records and pages in no window; none when there are neither.
std::optional<std::string> hiddenText(const Report& report, const std::string& app);
// "N more page(s) were not measured ..."
std::string unmeasuredText(std::int64_t count);
// "N stale chrome-aide records ...": the sibling tool's records that are no real pages.
std::string staleText(std::int64_t count);
// The sibling tool's extension has not reconnected to the browser yet.
std::string notConnectedText();
// Addresses shown by more than one tab (internal and empty ones aside), most tabs first.
std::vector<Duplicate> duplicates(const std::vector<Tab>& tabs);

// ---- Scripting the browser ----

// The `osascript` program: $OSTREL_OSASCRIPT when set, else the one beside the running program
// (as in the application folder), else "/usr/bin/osascript" below the system root.
std::filesystem::path osascriptPath();

// Runs a JavaScript for Automation script (15 s at most, or as long as $OSTREL_SCRIPTING_PATIENCE
// widens that to: ScriptingPatience; 1 MiB of output) and returns what it printed, trimmed; none
// when it failed, timed out, was cancelled or printed too much.
std::optional<std::string> osascript(const std::string& script, const CancelCheck& cancelled = {});

// A whole decimal integer with an optional sign and nothing else, within the signed 64-bit range
// (a DevTools port, a window id given as text).
std::optional<std::int64_t> wholeNumber(std::string_view text);

// `text` as a double-quoted JavaScript string literal (JSON escapes); every outside text put
// into a script goes through it.
std::string jsString(std::string_view text);

// Reads the tab-listing script's output, one [windowId, activeIndex, [[url, title, id], ...]]
// per window:
//
//   [[7, 2, [["https://a.test/", "A", "157"], ["https://b.test/", "B", "158"]]]]
//
// each tab stamped with `process`. A tab's index is its position in the list, unless its entry
// holds a fourth value: its place in the window's tab strip where the browser tells it (the
// osascript stand-in's `t.index()`), else 0 when it does not (null or anything but a whole
// number from 1). All or nothing: none when a window entry is malformed.
std::optional<std::vector<Tab>> parseTabs(const std::string& output,
                                          const std::optional<ProcessIdentity>& process);

// Whether an address is a browser-internal page ("chrome:", "chrome-untrusted:", "devtools:",
// "edge:", "brave:", "about:"; case-sensitive).
bool isInternal(std::string_view address);

// Closes one tab showing `url` (preferring one titled `title`, the last such one); true when a
// tab was closed.
bool close(const std::string& url, const std::optional<std::string>& title, const std::string& app);

// The running main process of `app` for this user's home folder; none when none or more than
// one runs.
std::optional<ProcessIdentity> browserIdentity(const std::string& app);

// The browser's windows and tabs through its scripting, stamped with the browser process read
// before the script; none when the script failed or the browser process changed meanwhile; an
// empty list when the browser does not run. A tab whose place in its window's strip the browser
// does not tell has index 0 (parseTabs).
std::optional<std::vector<Tab>> tabs(const std::string& app, const CancelCheck& cancelled = {});

// ---- Choosing and closing tabs ----

// One choice per tab, with its measured page and its reasons, in the tab strips' order (by window,
// then index; recommended ones stay in place). A tab's measured page is the one whose target id is the tab's browser id (so
// the osascript stand-in's tabs, named by their DevTools target ids, each find their own page,
// copies of one page included); else, among the tabs and pages not paired so, the one page that
// shares its address and title when no other tab shares them.
std::vector<PageChoice> pageChoices(const std::vector<Tab>& tabs, const std::optional<Report>& report,
                                    bool stale);

using IdentityLookup = std::function<std::optional<ProcessIdentity>(const std::string& app)>;
using ScriptRunner = std::function<std::optional<std::string>(const std::string& script)>;

// Closes the tabs in one script run by their browser ids, after checking twice that the browser
// process is the one that listed them; one result per tab, in the order given. A refused batch
// gives `unavailable` for every tab. `execute` defaults to osascript.
std::vector<TabCloseResult> closeTabs(const std::vector<Tab>& tabs, const std::string& app,
                                      const IdentityLookup& identity = browserIdentity,
                                      const ScriptRunner& execute = {});

// ---- The page diagnosis ----

// Which pages of the browser use the most memory and which keep growing: the sibling tool
// (Google Chrome only), else two DevTools rounds `watch` seconds apart (one round without a
// positive watch), else the tab list; never fails. `progress` may be called from any thread.
Diagnosis diagnose(const std::string& app, bool measure, std::optional<double> watch,
                   std::optional<std::int64_t> appMemoryKB, std::optional<std::int64_t> gpuKB,
                   const std::string& home, const std::function<void(const Phase&)>& progress,
                   const std::shared_ptr<ScanCancellation>& cancellation = nullptr,
                   const DiagnosisSteps& steps = DiagnosisSteps::live());

// The devtools-mode diagnosis of a report.
Diagnosis diagnosis(const Report& report, const std::string& app, std::optional<std::int64_t> appMemoryKB,
                    std::optional<std::int64_t> gpuKB);

// The flow's own hint for `reason` in the language in force: its sentence, then the automation
// message when the tabs could not be listed either (joined as MachinePulse::sentences does). A
// browser other than Google Chrome without a DevTools address is told how to start it with remote
// debugging, the command on a line of its own ("chromium --remote-debugging-port=9222"): a
// message after it starts on the next line. A browser that was started so already is not told
// that again: one that did not answer is said to run unanswered, and one of another home is told
// how to start a browser of this home beside it ("chromium --user-data-dir='/h/.config/chromium'
// --remote-debugging-port=9223", another port than the other browser's).
std::string hintText(const HintReason& reason, const std::string& app);

// The note shown while the browser `app` is measured ("is being debugged" bar), naming it.
std::string debuggingBarNote(const std::string& app);

// The command that fetches the sibling tool's install script for the user to read before running
// it (never piped into a shell).
extern const std::string_view chromeAideInstall;

// ---- The sibling browser tool ----

// The first executable "chrome-aide" on PATH, in "<home>/.local/bin", "/opt/homebrew/bin" or
// "/usr/local/bin" (below the system root), when it is owned by the user or by root, is not
// writable by others, and reports version 1.5.186 or later; else none.
std::optional<std::string> chromeAideDiagTool(const Environment& env, const std::string& home,
                                              const CancelCheck& cancelled = {});
// The version in "chrome-aide 1.5.186"-style lines of "--version" output.
std::optional<std::string> versionFromOutput(const std::string& output);
// Whether `version` is `minimum` or later, comparing dot-separated numbers.
bool versionAtLeast(std::string_view version, std::string_view minimum);
// Runs "chrome-aide diag pages --json --limit 1000 [...]" and reads its report (schema 1).
std::optional<ChromeAideReport> chromeAideDiag(const std::string& tool, bool measure,
                                               std::optional<double> watch, const CancelCheck& cancelled);
// The sibling tool path of a page diagnosis; none when the caller should try its other paths.
std::optional<Diagnosis> diagnoseWithChromeAide(
    const std::string& tool, const std::string& app, bool measure, std::optional<double> watch,
    std::optional<std::int64_t> appMemoryKB, std::optional<std::int64_t> gpuKB,
    const std::function<void(const Phase&)>& progress,
    const std::shared_ptr<ScanCancellation>& cancellation = nullptr,
    const DiagnosisSteps& steps = DiagnosisSteps::live());
// The hint about the tool's browser extension (an update waiting, or out of date), or none.
std::optional<std::string> extensionHint(const ChromeAideReport& report);
// The tool's report as the system's own report.
Report report(const ChromeAideReport& report, const Limits& limits = {});
// The tool's pages as tabs (window 0 / index 1 when it gives none); never closable.
std::vector<Tab> tabs(const ChromeAideReport& report);

}  // namespace ostrel::ChromeInspector
