/*
 * Finds out whether the command-line links and the plugin are in place, and sets them up on
 * request. A check runs on a worker, builds a complete Status there and hands it to the main
 * thread, where it is either applied or dropped in favour of a newer check. Installs take the same
 * route: the agent's program runs on a worker, and its exit is not taken as proof, so a check
 * follows and its result becomes the message. The flags for a running check and a running install
 * decide whether a new check starts or waits, and they change only on the main thread.
 */
#include "OstrelApp/Models/Agents/AgentAccess.h"

#include "AgentCore/Agents/AgentHome.h"
#include "AgentCore/Agents/ClaudePlugins.h"
#include "AgentCore/Commands/CommandRunner.h"
#include "AgentCore/Files/FileContents.h"
#include "OstrelApp/Models/Agents/AgentCLILinks.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/Process/ProgramFolder.h"
#include "Platform/SystemPaths.h"
#include "Platform/Text/JsonText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

extern char** environ;

namespace ostrel {
namespace {

constexpr int64_t outputLimit = 1024 * 1024;

// A JSON object read from a file that is not empty; none for anything else.
std::optional<nlohmann::json> objectFile(const std::string& path) {
  const auto text = FileContents::read(path, FileContents::configLimit).text;
  if (!text) return std::nullopt;
  auto json = JsonText::parse(*text);
  if (json.is_discarded() || !json.is_object() || json.empty()) return std::nullopt;
  return json;
}

}  // namespace

AgentAccess::AgentAccess(MonitorLoop& loop, std::string home, std::optional<std::string> cli)
    : loop_(loop), home_(std::move(home)), cli_(std::move(cli)) {}

// One agent with the plugin is enough: added in one and disabled in the other is ready. Without
// any added, both agents have to be missing; one missing and one not added is not ready.
bool AgentAccess::ready() const {
  return !checking_ && !busy_ && cliLinked_ &&
         (claude_ == Tool::added || codex_ == Tool::added ||
          (claude_ == Tool::missing && codex_ == Tool::missing));
}

// An explicit path wins. Otherwise a program at X/MacOS/app is expected to have its tool at
// X/Helpers/ostrel, and failing that beside itself. The last two results are returned without
// looking whether the file exists, so callers test the path, as readStatus does.
std::string AgentAccess::cli() const {
  if (cli_) return *cli_;
  const std::optional<std::filesystem::path>& executable = ProgramFolder::running();
  if (!executable) return "ostrel";
  const auto bundled = executable->parent_path().parent_path() / "Helpers" / "ostrel";
  if (UserFiles::ofRun(home_).executable(bundled.string())) return bundled.string();
  return (executable->parent_path() / "ostrel").string();
}

std::optional<std::string> AgentAccess::find(const std::string& name) const {
  const UserFiles files = UserFiles::ofRun(home_);
  // A fixed list, searched in this order whatever PATH says; a copy in the user's own folder
  // therefore wins over one in /usr/bin.
  for (const std::string& folder :
       {home_ + "/.local/bin", std::string("/opt/homebrew/bin"), std::string("/usr/local/bin"),
        home_ + "/.npm-global/bin", home_ + "/.bun/bin", std::string("/usr/bin")}) {
    const std::string candidate = folder + "/" + name;
    if (files.executable(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> AgentAccess::run(const std::string& executable,
                                            const std::vector<std::string>& args, double timeout,
                                            bool captureError) const {
  // This process's environment, told of the home in use when that is not the login's.
  std::vector<std::string> entries;
  if (auto moved = SystemPaths::programEnvironment()) {
    entries = std::move(*moved);
  } else {
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
  }
  std::map<std::string, std::string> environment;
  for (const std::string& text : entries) {
    const auto equals = text.find('=');
    // Split at the first equals sign, so "A=b=c" gives the name A and the value "b=c". An entry
    // without one is dropped, and a repeated name keeps its last value.
    if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
  }
  const auto inherited = environment.find("PATH");
  // The added folders come before the inherited ones, so programs the agent starts by name are
  // looked up there first. Without an inherited PATH the system folders still have to be named, or
  // basic tools would not be found.
  environment["PATH"] = home_ + "/.local/bin:/opt/homebrew/bin:/usr/local/bin:" +
                        (inherited != environment.end() ? inherited->second : std::string("/usr/bin:/bin"));
  auto result =
      CommandRunner::run(executable, args, std::nullopt, environment, timeout, outputLimit, captureError);
  if (result.status != 0 || result.timedOut || result.truncated) return std::nullopt;
  return std::move(result.output);
}

// Goes from the record of installed plugins to the settings that enable them. Only a clear answer
// gives notAdded, disabled or added; a file that cannot be reached, parsed or understood gives
// unavailable, so that a failed read is not shown as a missing plugin.
AgentAccess::Tool AgentAccess::claudeState(const std::string& home) {
  const std::string installedFile = home + "/.claude/plugins/installed_plugins.json";
  // Claude Code's plugins on a share that is not answered: whether Ostrel's is added is unknown.
  const UserFiles files = UserFiles::ofRun(home);
  if (!files.mayAsk(installedFile)) return Tool::unavailable;
  // No status can mean that the file is absent or that its share stopped answering since the test
  // above, so the gate is asked again before this counts as not added.
  if (!files.status(installedFile)) return files.mayAsk(installedFile) ? Tool::notAdded : Tool::unavailable;
  const auto installed = objectFile(installedFile);
  if (!installed || !installed->contains("plugins") || !(*installed)["plugins"].is_object())
    return Tool::unavailable;
  const auto plugins = ClaudePlugins::installed(AgentHome{home});
  // A record alone is not enough: it must be for the user scope and its install folder must still
  // exist.
  const bool recorded = std::any_of(plugins.begin(), plugins.end(), [&](const InstalledPlugin& entry) {
    return entry.id == plugin && entry.scope == "user" && files.status(entry.installPath).has_value();
  });
  const bool installAway = std::any_of(plugins.begin(), plugins.end(), [&](const InstalledPlugin& entry) {
    return entry.id == plugin && entry.scope == "user" && !files.mayAsk(entry.installPath);
  });
  // An unreachable install folder matters only when no other record was confirmed; with one
  // confirmed and one away, the reading goes on.
  if (!recorded && installAway) return Tool::unavailable;
  if (!recorded) return Tool::notAdded;
  if (!files.mayAsk(home + "/.claude/settings.json")) return Tool::unavailable;
  const auto settings = objectFile(home + "/.claude/settings.json");
  if (!settings) return Tool::unavailable;
  const auto enabled = settings->find("enabledPlugins");
  if (enabled == settings->end() || !enabled->is_object()) return Tool::unavailable;
  const auto value = enabled->find(plugin);
  // An installed plugin with no true or false entry is reported as unknown, not guessed to be
  // enabled or disabled.
  if (value == enabled->end() || !value->is_boolean()) return Tool::unavailable;
  return value->get<bool>() ? Tool::added : Tool::disabled;
}

AgentAccess::Tool AgentAccess::codexState(const std::string& json) {
  const auto listing = JsonText::parse(json);
  if (listing.is_discarded() || !listing.is_object() || !listing.contains("installed") ||
      !listing["installed"].is_array()) {
    return Tool::unavailable;
  }
  std::optional<Tool> state;
  for (const auto& entry : listing["installed"]) {
    // Validation comes before the match below, so one malformed entry makes the whole listing
    // unavailable, even after the plugin was found.
    if (!entry.is_object() || !entry.contains("pluginId") || !entry["pluginId"].is_string() ||
        !entry.contains("installed") || !entry["installed"].is_boolean() || !entry.contains("enabled") ||
        !entry["enabled"].is_boolean()) {
      return Tool::unavailable;
    }
    // The first entry for the plugin decides; later duplicates are still validated but change
    // nothing.
    if (state || entry["pluginId"].get<std::string>() != plugin) continue;
    if (!entry["installed"].get<bool>())
      state = Tool::notAdded;
    else
      state = entry["enabled"].get<bool>() ? Tool::added : Tool::disabled;
  }
  return state.value_or(Tool::notAdded);
}

std::string AgentAccess::installationMessage(Tool tool, const std::string& label) {
  if (tool == Tool::added) return tr("Added to %1$@. New sessions can use it.", label);
  if (tool == Tool::disabled)
    return tr("Installed in %1$@, but disabled. Enable the plugin before using it.", label);
  return tr(
      "The command finished, but installation in %1$@ could not be confirmed. Check its plugin settings.",
      label);
}

// Called on a worker by the checks, so it reads only the home and tool path set at construction
// and returns its findings instead of storing them. It can block while the Codex program runs.
AgentAccess::Status AgentAccess::readStatus() const {
  Status status;
  status.cliShipped = AgentCLILinks::usableCLI(cli());
  status.cliLinked = status.cliShipped && AgentCLILinks::ready(linkFolder(), cli());
  status.claude = find("claude") ? claudeState(home_) : Tool::missing;
  if (const auto codex = find("codex")) {
    const auto listing = run(*codex, {"plugin", "list", "--json"}, 15, false);
    status.codex = listing ? codexState(*listing) : Tool::unavailable;
  } else {
    status.codex = Tool::missing;
  }
  return status;
}

// Dropped when something is already running, unlike requestCheck, which queues. Use this where any
// recent result will do, and requestCheck after a change that a running check may have missed.
void AgentAccess::refresh() {
  if (checking_ || busy_) return;
  refresh([self = shared_from_this()] { return self->readStatus(); });
}

void AgentAccess::requestCheck() {
  refresh([self = shared_from_this()] { return self->readStatus(); });
}

void AgentAccess::refresh(Check check) {
  if (checking_ || busy_) {
    // There is one waiting place: a later request replaces the earlier one, so three requests
    // during a check lead to one more check, the last.
    queuedCheck_ = std::move(check);
    return;
  }
  queuedCheck_ = nullptr;
  checking_ = true;
  publish();
  // The worker only computes; the members are changed back on the main thread, which is why they
  // need no lock.
  loop_.onWorker([self = shared_from_this(), check = std::move(check)] {
    const Status status = check();
    self->loop_.onMain([self, status] { self->finishCheck(status); });
  });
}

// Decides whether a result is still worth showing. A check requested meanwhile may follow a change
// this one did not see, so its result is dropped and the waiting one starts. The waiting check is
// moved out first because refresh clears the slot.
void AgentAccess::finishCheck(const Status& status) {
  checking_ = false;
  if (queuedCheck_) {
    auto next = std::move(queuedCheck_);
    queuedCheck_ = nullptr;
    publish();
    refresh(std::move(next));
    return;
  }
  // An install began during the check, so the result may already be out of date. With busy_ set,
  // requestCheck only queues, and the check starts once finishInstall has cleared the flag.
  if (busy_) {
    publish();
    requestCheck();
    return;
  }
  apply(status);
}

void AgentAccess::apply(const Status& status) {
  cliLinked_ = status.cliLinked;
  cliShipped_ = status.cliShipped;
  claude_ = status.claude;
  codex_ = status.codex;
  // Has to follow the assignments above, since the message is made from the state just read. It is
  // reset after use, so later checks do not bring the installation message back.
  if (installationToVerify_) {
    const auto& [tool, label] = *installationToVerify_;
    message_ = installationMessage(tool == InstalledTool::claude ? claude_ : codex_, label);
    installationToVerify_.reset();
  }
  publish();
}

// A failure becomes linkProblem_ instead of leaving this method, and a check is requested either
// way, because the links on disk decide what is shown as linked.
void AgentAccess::linkCLI() {
  try {
    AgentCLILinks::link(linkFolder(), cli());
    linkProblem_.reset();
  } catch (const std::exception& error) {
    linkProblem_ = error.what();
  }
  publish();
  requestCheck();
}

void AgentAccess::addToClaude() {
  install("claude", "Claude Code",
          {{"plugin", "marketplace", "add", marketplace}, {"plugin", "install", plugin}});
}

void AgentAccess::addToCodex() {
  install("codex", "Codex", {{"plugin", "marketplace", "add", marketplace}, {"plugin", "add", plugin}});
}

void AgentAccess::install(const std::string& tool, const std::string& label,
                          std::vector<std::vector<std::string>> steps) {
  // One install at a time, for both agents together. A running check does not prevent it;
  // finishCheck deals with that overlap.
  if (busy_) return;
  const auto executable = find(tool);
  if (!executable) return;
  busy_ = label;
  publish();
  loop_.onWorker(
      [self = shared_from_this(), tool, label, steps = std::move(steps), executable = *executable] {
        bool succeeded = false;
        // Each step runs whatever the one before it returned, and the last result counts: the
        // marketplace is added first, but the plugin command decides.
        for (const auto& step : steps) succeeded = self->run(executable, step, 120, true).has_value();
        self->loop_.onMain([self, tool, label, succeeded] { self->finishInstall(tool, label, succeeded); });
      });
}

void AgentAccess::finishInstall(const std::string& tool, const std::string& label, bool succeeded) {
  // Cleared before the check is requested below; otherwise refresh would queue that check with
  // nothing left to start it.
  busy_.reset();
  if (succeeded) {
    installationToVerify_ = std::pair{tool == "claude" ? InstalledTool::claude : InstalledTool::codex, label};
    message_ = tr("The command finished. Checking installation…");
  } else {
    message_ = tr("%1$@ could not add it; copy the command below instead.", label);
  }
  publish();
  // Both branches end in a check, since linkCLI requests one itself; that check settles
  // installationToVerify_.
  if (cliLinked_)
    requestCheck();
  else
    linkCLI();
}

}  // namespace ostrel
