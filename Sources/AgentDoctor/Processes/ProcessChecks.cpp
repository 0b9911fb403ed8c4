// Running agent processes and the helpers they start.
#include "AgentDoctor/Doctor/ConfigChecks.h"

#include "AgentCore/Processes/ProcessTable.h"
#include "AgentCore/Text/AsciiLowercase.h"
#include "AgentDoctor/Launchd/Launchd.h"
#include "AgentDoctor/Processes/Processes.h"
#include "AgentDoctor/Shell/Shell.h"
#include "AgentDoctor/Text/Strings.h"
#include "OstrelL10n/L10n.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace ostrel {
namespace {

struct ProcessMember {
  ProcessRow row;
  std::optional<std::string> exe;
  bool detached = false;
  bool stale = false;
};

std::string firstWord(const std::string& args) {
  const auto words = Shell::words(args);
  return words.empty() ? "" : words[0];
}

std::string pidList(const std::vector<const ProcessMember*>& members) {
  std::vector<std::string> pids;
  for (std::size_t i = 0; i < members.size() && i < 12; ++i)
    pids.push_back(std::to_string(members[i]->row.pid));
  std::string text = Strings::join(pids, ", ");
  if (members.size() > 12) text += ", \u2026";
  return text;
}

}  // namespace

std::string ConfigChecks::mb(int64_t kb) {
  if (kb < 1048576) return std::to_string(kb / 1024) + " MB";
  char text[64];
  std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(kb) / 1048576.0);
  return text;
}

ConfigChecks::ProcessResult ConfigChecks::checkProcesses() {
  const std::string system = "system";
  const auto finding = [&](Severity severity, const std::string& subject, const std::string& message,
                           const std::optional<std::string>& fix) {
    add(Finding::make(severity, Area::processes, system, subject, message, fix));
  };
  const auto rows = env.processes();
  if (!rows) {
    registerItem("processes|process-list", Area::processes, system, tr("Process list"),
                 tr("Status unavailable"), std::nullopt);
    finding(Severity::warning, "process-list",
            tr("Could not read running processes; this part of the check is incomplete."), std::nullopt);
    currentItem.reset();
    return {};
  }

  std::set<std::string> serverCommands;
  for (const MCPServer& server : servers) {
    if (server.disabled || !server.command) continue;
    serverCommands.insert(env.expand(*server.command, {}));
    serverCommands.insert(Strings::lastComponent(*server.command));
  }
  for (const auto& interpreter : Processes::interpreters()) serverCommands.erase(interpreter);

  const int32_t self = ::getpid();
  std::vector<ProcessRow> candidates;
  for (const ProcessRow& row : *rows) {
    if (row.pid == self) continue;
    const std::string lowered = asciiLowercase(row.args);
    const std::string first = firstWord(row.args);
    const bool marked =
        std::any_of(Processes::markers().begin(), Processes::markers().end(),
                    [&](const std::string& marker) { return lowered.find(marker) != std::string::npos; });
    if (marked || serverCommands.contains(first) || serverCommands.contains(Strings::lastComponent(first))) {
      candidates.push_back(row);
    }
  }
  if (candidates.empty()) return {};

  const auto launchd = env.run(env.launchctl, {"print", "gui/" + std::to_string(env.uid)});
  bool ownershipKnown = false;
  if (launchd) {
    for (const auto& line : Strings::split(*launchd, '\n')) {
      if (Strings::trimBlanks(line) == "services = {") ownershipKnown = true;
    }
  }
  const auto services = launchd ? Launchd::servicePids(*launchd) : std::map<int32_t, std::string>{};
  if (!ownershipKnown) {
    registerItem("processes|process-ownership", Area::processes, system, tr("Process ownership"),
                 tr("Status unavailable"), std::nullopt);
    finding(Severity::warning, "process-ownership",
            tr("Could not read launchd process ownership. Leftover-process fixes are unavailable until this "
               "check "
               "succeeds."),
            std::nullopt);
    currentItem.reset();
  }

  ProcessResult result;
  std::vector<std::pair<std::string, std::vector<ProcessMember>>> table;
  for (const ProcessRow& row : candidates) {
    if (env.cancelled()) return {};
    const std::string first = firstWord(row.args);
    std::optional<std::string> exe = env.executablePath(row.pid);
    if (!exe && first.starts_with('/')) exe = first;
    const std::string name = Processes::groupName(row.args, exe);
    if (name == "claude") ++result.sessions;
    ProcessMember member{row, exe};
    member.detached = row.ppid == 1 && ownershipKnown && !services.contains(row.pid) &&
                      exe.value_or("").find(".app/Contents/MacOS/") == std::string::npos;
    struct stat info {};
    member.stale = exe && exe->starts_with('/') && ::stat(exe->c_str(), &info) != 0;
    auto group =
        std::find_if(table.begin(), table.end(), [&](const auto& entry) { return entry.first == name; });
    if (group == table.end()) {
      table.emplace_back(name, std::vector<ProcessMember>{});
      group = table.end() - 1;
    }
    group->second.push_back(std::move(member));
  }
  const auto totalKB = [](const std::vector<ProcessMember>& members) {
    int64_t sum = 0;
    for (const ProcessMember& member : members) sum += member.row.rssKB;
    return sum;
  };
  std::stable_sort(table.begin(), table.end(),
                   [&](const auto& a, const auto& b) { return totalKB(a.second) > totalKB(b.second); });

  // The steps that end these processes, each carrying the identity the runner checks again.
  const auto end = [this](const std::vector<const ProcessMember*>& members) {
    std::vector<Step> steps;
    for (const ProcessMember* member : members) {
      const auto live = env.process(member->row.pid);
      steps.push_back(Step::Kill{member->row.pid, member->row.args, live ? live->identity : std::nullopt});
    }
    return steps;
  };

  for (const auto& [name, members] : table) {
    if (env.cancelled()) return {};
    const int64_t kb = totalKB(members);
    double cpu = 0;
    double oldestAll = 0;
    std::vector<const ProcessMember*> detached;
    for (const ProcessMember& member : members) {
      cpu += member.row.cpu;
      oldestAll = std::max(oldestAll, member.row.elapsed);
      if (member.detached) detached.push_back(&member);
    }
    std::string detail = tr("%1$@\u00D7 \u00B7 %2$@ \u00B7 %3$@%% CPU", std::to_string(members.size()),
                            mb(kb), Strings::truncated(cpu));
    if (!detached.empty()) detail += " \u00B7 " + tr("%1$@ detached", std::to_string(detached.size()));
    const std::string id =
        registerItem("processes|" + name, Area::processes, system, name, detail, std::nullopt);
    result.groups.push_back(ProcessGroup{name, static_cast<int64_t>(members.size()),
                                         static_cast<int64_t>(detached.size()), cpu,
                                         static_cast<double>(kb) / 1024.0, oldestAll});

    const auto isAgent = [](const ProcessMember& member) {
      const auto& names = ProcessTable::agentNames;
      const std::string first = asciiLowercase(Strings::lastComponent(firstWord(member.row.args)));
      const std::string exe = asciiLowercase(Strings::lastComponent(member.exe.value_or("")));
      return std::find(names.begin(), names.end(), first) != names.end() ||
             std::find(names.begin(), names.end(), exe) != names.end();
    };
    const bool agentGroup = std::any_of(members.begin(), members.end(), isAgent);
    const bool repairs = ownershipKnown && !agentGroup;

    std::vector<const ProcessMember*> stale;
    for (const ProcessMember& member : members) {
      if (member.stale) stale.push_back(&member);
    }
    if (!stale.empty()) {
      int64_t staleKB = 0;
      for (const ProcessMember* member : stale) staleKB += member->row.rssKB;
      finding(
          Severity::warning, name,
          trCount(static_cast<long long>(stale.size()),
                  "%1$@ process still running a binary that was deleted or upgraded (%2$@); it holds %3$@ "
                  "and will never pick up fixes",
                  "%1$@ processes still running a binary that was deleted or upgraded (%2$@); they hold "
                  "%3$@ and will never pick up fixes",
                  {display(stale.front()->exe.value_or("")), mb(staleKB)}),
          trCount(static_cast<long long>(stale.size()),
                  "end it; the agent starts a fresh copy when it needs one",
                  "end them; the agent starts a fresh copy when it needs one"));
    }
    std::vector<const ProcessMember*> leftovers;
    for (const ProcessMember* member : detached) {
      if (!member->stale) leftovers.push_back(member);
    }
    bool youngAndFew = false;
    if (!leftovers.empty()) {
      double oldest = 0;
      int64_t leftoverKB = 0;
      for (const ProcessMember* member : leftovers) {
        oldest = std::max(oldest, member->row.elapsed);
        leftoverKB += member->row.rssKB;
      }
      youngAndFew = oldest <= 86400 && leftovers.size() < 3;
      const auto count = static_cast<long long>(leftovers.size());
      if (youngAndFew) {
        finding(
            Severity::info, name,
            trCount(count,
                    "%1$@ detached process (parent exited; not managed by launchd), started %2$@, %3$@",
                    "%1$@ detached processes (parent exited; not managed by launchd), oldest started %2$@, "
                    "%3$@ total",
                    {ago(oldest), mb(leftoverKB)}),
            trCount(count, "end it if no agent is using it", "end them if no agent is using them"));
      } else {
        finding(
            Severity::warning, name,
            trCount(count,
                    "%1$@ detached process (parent exited; not managed by launchd), started %2$@, %3$@ "
                    "\u2014 likely leaked by a session that ended",
                    "%1$@ detached processes (parent exited; not managed by launchd), oldest started %2$@, "
                    "%3$@ total \u2014 likely leaked by sessions that ended",
                    {ago(oldest), mb(leftoverKB)}),
            trCount(count, "end it if no agent is using it", "end them if no agent is using them"));
      }
    }
    if (repairs && !detached.empty()) {
      offer(id, ActionKind::fix,
            trCount(static_cast<long long>(detached.size()), "End leftover process",
                    "End %1$@ leftover processes"),
            tr("Sends SIGTERM to %1$@ (pid %2$@). The process that started them has exited; an agent that "
               "needs one "
               "again starts a fresh copy. Each pid is checked again first, so a reused pid is never hit.",
               name, pidList(detached)),
            end(detached), youngAndFew, true);
    }
    std::vector<const ProcessMember*> connected;
    for (const ProcessMember* member : stale) {
      if (!member->detached) connected.push_back(member);
    }
    if (repairs && !connected.empty()) {
      std::set<std::string> parents;
      for (const ProcessMember* member : connected) parents.insert(std::to_string(member->row.ppid));
      offer(id, ActionKind::fix, tr("End outdated copies"),
            tr("Sends SIGTERM to %1$@ (pid %2$@). They are still connected to running sessions (parent pid "
               "%3$@), "
               "which lose this server until you reconnect it with /mcp or restart them.",
               name, pidList(connected),
               Strings::join(std::vector<std::string>(parents.begin(), parents.end()), ", ")),
            end(connected), true, false);
    }
    for (const ProcessMember& member : members) {
      if (agentGroup || member.row.cpu < 90.0) continue;
      const std::string pid = std::to_string(member.row.pid);
      finding(
          Severity::warning, name,
          tr("pid %1$@ is using %2$@%% CPU \u2014 a busy loop in a helper heats the Mac and drains battery",
             pid, Strings::truncated(member.row.cpu)),
          tr("sample %1$@ 5   # see what it is doing; end it if it is stuck", pid));
      if (repairs) {
        offer(id, ActionKind::fix, tr("End pid %1$@", pid), tr("Sends SIGTERM to pid %1$@.", pid),
              end({&member}), true, true);
      }
    }
    const bool looksLikeServer =
        std::any_of(members.begin(), members.end(), [&](const ProcessMember& member) {
          const std::string first = firstWord(member.row.args);
          return asciiLowercase(member.row.args).find("mcp") != std::string::npos ||
                 serverCommands.contains(first) || serverCommands.contains(Strings::lastComponent(first));
        });
    if (members.size() >= 10 && name != "claude" && !name.starts_with("codex") && looksLikeServer) {
      finding(kb / 1024.0 >= 2048.0 ? Severity::warning : Severity::info, name,
              trCount(static_cast<long long>(members.size()),
                      "%1$@ copy running (each agent session starts its own), %2$@ total",
                      "%1$@ copies running (each agent session starts its own), %2$@ total", {mb(kb)}),
              result.sessions >= 1
                  ? std::optional<std::string>(trCount(
                        result.sessions,
                        "%1$@ Claude session is open; closing it when idle frees its servers. A server "
                        "that supports HTTP can be shared instead.",
                        "%1$@ Claude sessions are open; closing idle ones frees their servers. A server "
                        "that supports HTTP can be shared instead."))
                  : std::nullopt);
    }
    currentItem.reset();
  }
  std::stable_sort(result.groups.begin(), result.groups.end(),
                   [](const ProcessGroup& a, const ProcessGroup& b) { return a.rssMB > b.rssMB; });
  return result;
}

}  // namespace ostrel
