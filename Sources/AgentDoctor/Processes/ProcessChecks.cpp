// Running agent processes and the helpers they start.
#include "AgentDoctor/Doctor/ConfigChecks.h"

#include "AgentCore/Processes/ProcessTable.h"
#include "AgentCore/Text/AsciiLowercase.h"
#include "AgentDoctor/Launchd/Launchd.h"
#include "AgentDoctor/Processes/AgentPrograms.h"
#include "AgentDoctor/Processes/Processes.h"
#include "AgentDoctor/Shell/Shell.h"
#include "AgentDoctor/Text/Strings.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Files/UserFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <set>

namespace ostrel {
namespace {

// A candidate process with what was found out about it. detached and stale are independent of each
// other and may both be set, so the findings and offers further down split their lists to avoid
// naming a process twice.
struct ProcessMember {
  ProcessRow row;
  std::optional<std::string> exe;
  bool detached = false;
  bool stale = false;
  bool agent = false;  // an agent's own program, not one of its helpers
};

// The arguments held by the process are preferred because the joined text has lost its word
// boundaries: one argument "/a b/x.js" would come back from it as two words.
std::vector<std::string> wordsOf(const ProcessRow& row) {
  return row.argv.empty() ? Shell::words(row.args) : row.argv;
}

std::string firstWord(const ProcessRow& row) {
  const auto words = wordsOf(row);
  return words.empty() ? "" : words[0];
}

// The consecutive path components `part` ("@scope/pkg") stand somewhere in `path`.
bool holdsComponents(const std::string& path, const std::vector<std::string>& part) {
  const auto components = Strings::split(path, '/');
  // An empty part would match at the first position of any path, so it is refused before the
  // search.
  if (part.empty() || components.size() < part.size()) return false;
  for (std::size_t at = 0; at + part.size() <= components.size(); ++at) {
    // Whole components are compared: {"@scope", "pkg"} is found in
    // /x/node_modules/@scope/pkg/cli.js but not in /x/node_modules/@scope/pkg-extra/cli.js.
    if (std::equal(part.begin(), part.end(), components.begin() + static_cast<std::ptrdiff_t>(at)))
      return true;
  }
  return false;
}

// What proves that a process is an agent's or one of the servers an agent's configuration starts:
// the program files, never words of a command line. A `tmux new -s claude`, a `python3
// train_openai_eval.py` or anything a user runs from an agent's terminal is none of them.
class Proof {
 public:
  // Turns each enabled server that has a command into a line that server() can compare with a
  // process. Commands are expanded and resolved once here, so matching many processes does not
  // repeat the search.
  Proof(const DoctorEnvironment& env, const std::vector<MCPServer>& servers) : programs_(env) {
    for (const MCPServer& server : servers) {
      if (server.disabled || !server.command) continue;
      Server line;
      const std::string command = env.expand(*server.command, {});
      line.name = Strings::lastComponent(command);
      // An absolute command is taken as it stands and any other is looked up on the search path.
      // When neither gives an absolute file, path stays empty and server() can match this line
      // only by name or package.
      if (command.starts_with('/')) {
        line.path = led(command);
      } else if (const auto found = env.resolve(command); found && found->starts_with('/')) {
        line.path = led(*found);
      }
      line.args = server.args;
      // A launcher starts the package its arguments name; the package's program lies in a folder
      // of that name (node_modules/@scope/pkg/…, …/bin/pkg).
      std::vector<std::string> rest = server.args;
      // "exec" is dropped so that the search below does not take it for the package: `npm exec
      // @scope/pkg` leaves "@scope/pkg" first.
      if (line.name == "npm" && !rest.empty() && rest[0] == "exec") rest.erase(rest.begin());
      if (line.name == "npx" || line.name == "bunx" || line.name == "pnpx" || line.name == "uvx" ||
          line.name == "pipx" || (line.name == "npm" && !server.args.empty() && server.args[0] == "exec")) {
        // The package is the first argument that is neither an option nor "run", so both `npx -y
        // pkg` and `pipx run pkg` give "pkg".
        const auto package = std::find_if(
            rest.begin(), rest.end(), [](const std::string& a) { return !a.starts_with('-') && a != "run"; });
        if (package != rest.end()) {
          std::string name = *package;
          if (const auto at = name.rfind('@'); at != std::string::npos && at > 0) name.resize(at);
          line.package = Strings::split(name, '/');
        }
      }
      servers_.push_back(std::move(line));
    }
  }

  bool agent(const std::optional<std::string>& exe, const std::vector<std::string>& words) const {
    return programs_.runs(exe, words);
  }

  // The process runs a configured server: its program and arguments are a server's command and
  // arguments (through an interpreter, when the command is a script), or its program is the
  // package a launcher server starts.
  bool server(const std::optional<std::string>& exe, const std::vector<std::string>& words) const {
    const auto script = AgentPrograms::scriptOf(words, exe);
    // bare rules out only the comparison of command lines; the package comparison at the end of
    // the loop still applies to such a server.
    for (const Server& line : servers_) {
      // A server that is an interpreter without arguments would be every such interpreter.
      const bool bare = line.args.empty() && AgentPrograms::isInterpreter(line.name);
      // Position 0 tests the process's own program, position 1 the script given to an interpreter.
      // For a server /x/server.js with the argument --stdio, the process `node /x/server.js
      // --stdio` fails at 0, where two arguments follow instead of one, and matches at 1.
      for (std::size_t at = 0; !bare && at < words.size() && at < 2; ++at) {
        if (at == 1 && !AgentPrograms::isInterpreter(words[0]) &&
            !(exe && AgentPrograms::isInterpreter(*exe)))
          break;
        // The number of arguments must agree exactly, so one argument more or less is no match.
        // The check also keeps std::equal within words, and the subtraction cannot wrap because at
        // is below words.size().
        if (words.size() - at - 1 != line.args.size()) continue;
        if (!std::equal(line.args.begin(), line.args.end(),
                        words.begin() + static_cast<std::ptrdiff_t>(at) + 1))
          continue;
        const std::string& program = words[at];
        if (Strings::lastComponent(program) == line.name) return true;
        if (line.path && program.starts_with('/') && led(program) == *line.path) return true;
        // The executable is the file behind word 0 only; at position 1 the word is a script, which
        // exe says nothing about.
        if (line.path && at == 0 && exe && led(*exe) == *line.path) return true;
      }
      if (!line.package.empty()) {
        // Either the executable or the script may lie in the package's folder. Interpreters are
        // left out, since the folder node or python is installed in does not tell which package it
        // is running.
        for (const auto& program : {exe, script}) {
          if (program && program->starts_with('/') && !AgentPrograms::isInterpreter(*program) &&
              holdsComponents(led(*program), line.package))
            return true;
        }
      }
    }
    return false;
  }

 private:
  struct Server {
    std::string name;                 // the command's last component
    std::optional<std::string> path;  // the command's file, links followed
    std::vector<std::string> args;
    std::vector<std::string> package;  // a launcher's package, by path components
  };

  std::string led(const std::string& path) const { return programs_.led(path); }

  AgentPrograms programs_;
  std::vector<Server> servers_;
};

// Only the text stops at 12 pids. The steps built from the same members still cover the whole
// list.
std::string pidList(const std::vector<const ProcessMember*>& members) {
  std::vector<std::string> pids;
  for (std::size_t i = 0; i < members.size() && i < 12; ++i)
    pids.push_back(std::to_string(members[i]->row.pid));
  std::string text = Strings::join(pids, ", ");
  if (members.size() > 12) text += ", \u2026";
  return text;
}

}  // namespace

// Below 1 GB the value is cut to whole megabytes, so 2047 KB reads "1 MB" and anything under 1024
// KB "0 MB". From 1048576 KB on it has one decimal: 1572864 KB reads "1.5 GB".
std::string ConfigChecks::mb(int64_t kb) {
  if (kb < 1048576) return std::to_string(kb / 1024) + " MB";
  char text[64];
  std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(kb) / 1048576.0);
  return text;
}

// Sorts the user's processes into agents, configured servers and what those servers started,
// groups them by display name, and then registers one item per group with its findings and offered
// repairs. The result is empty when the list cannot be read, when nothing qualifies or when the
// check is cancelled; after a late cancel, items and findings already added stay.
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

  // The user's own processes only: another account's jobs are neither listed nor offered.
  const int32_t self = ::getpid();
  // Holds pointers into *rows, so rows must stay unchanged for as long as this map is used.
  std::map<int32_t, const ProcessRow*> byPid;
  for (const ProcessRow& row : *rows) {
    // A row without a uid is kept, because a listing that does not tell the user would otherwise
    // leave nothing to check.
    if (row.pid == self || (row.uid && *row.uid != env.uid)) continue;
    byPid.emplace(row.pid, &row);
  }
  const Proof proof(env, servers);
  std::set<int32_t> agents;
  std::set<int32_t> serving;
  for (const auto& [pid, row] : byPid) {
    const auto words = wordsOf(*row);
    std::optional<std::string> exe = env.executablePath(pid);
    if (!exe && !words.empty() && words[0].starts_with('/')) exe = words[0];
    // The agent test comes first, so a program that is both, such as an agent configured as
    // another agent's server, counts as an agent and its group is offered no repairs.
    if (proof.agent(exe, words)) {
      agents.insert(pid);
    } else if (proof.server(exe, words)) {
      serving.insert(pid);
    }
  }
  // What a server starts belongs to it (npx starting the package's program through a shell).
  const auto servedBy = [&](const ProcessRow& row) {
    std::set<int32_t> seen;
    // seen ends the walk if the parent pids form a loop, and pid 1 ends it because an adopted
    // process no longer shows who started it.
    for (int32_t parent = row.ppid; parent > 1 && seen.insert(parent).second;) {
      if (serving.contains(parent)) return true;
      const auto found = byPid.find(parent);
      // An agent on the way up ends the search: what it started is its own work, even if a server
      // stands further above it.
      if (found == byPid.end() || agents.contains(parent)) return false;
      parent = found->second->ppid;
    }
    return false;
  };
  std::vector<ProcessRow> candidates;
  for (const ProcessRow& row : *rows) {
    if (!byPid.contains(row.pid)) continue;
    if (agents.contains(row.pid) || serving.contains(row.pid) || servedBy(row)) candidates.push_back(row);
  }
  // With no candidates, launchctl is not run and no ownership warning is given.
  if (candidates.empty()) return {};

  const auto launchd = env.run(env.launchctl, {"print", "gui/" + std::to_string(env.uid)});
  // Set only when the services block itself was seen. An empty pid map alone could mean either
  // that no service runs or that the output was not understood, and taking the second for the
  // first would make launchd's own jobs look like leftovers.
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
    const std::string first = firstWord(row);
    std::optional<std::string> exe = env.executablePath(row.pid);
    if (!exe && first.starts_with('/')) exe = first;
    const std::string name = Processes::groupName(row.args, exe);
    // Counted over all candidates before any group is reported, so the advice on many copies can
    // quote the full number whatever the order of the groups.
    if (name == "claude") ++result.sessions;
    ProcessMember member{row, exe};
    member.agent = agents.contains(row.pid);
    // Parent pid 1 alone proves little, as launchd's services and apps opened by the user have it
    // too. Both are ruled out here, and while ownership is unknown no process counts as detached.
    member.detached = row.ppid == 1 && ownershipKnown && !services.contains(row.pid) &&
                      exe.value_or("").find(".app/Contents/MacOS/") == std::string::npos;
    // Only a program that is not there is outdated: a folder this account may not look into, or
    // a share that is not answered, says nothing about it (errno is asked only after a status
    // that asked the file system; anything but "no such file" leaves it current).
    if (exe && exe->starts_with('/') && presence(*exe, Area::processes) != Presence::away) {
      // A successful call need not reset errno, so an ENOENT left by an earlier call has to be
      // cleared before this one is judged.
      errno = 0;
      member.stale = !env.files->status(*exe) && errno == ENOENT;
    }
    auto group =
        std::find_if(table.begin(), table.end(), [&](const auto& entry) { return entry.first == name; });
    if (group == table.end()) {
      table.emplace_back(name, std::vector<ProcessMember>{});
      // Adding to the table may move its storage, which makes the earlier iterator invalid; it is
      // taken again from the new end.
      group = table.end() - 1;
    }
    group->second.push_back(std::move(member));
  }
  const auto totalKB = [](const std::vector<ProcessMember>& members) {
    int64_t sum = 0;
    for (const ProcessMember& member : members) sum += member.row.rssKB;
    return sum;
  };
  // Largest memory use first; groups of equal size keep the order in which they were found.
  std::stable_sort(table.begin(), table.end(),
                   [&](const auto& a, const auto& b) { return totalKB(a.second) > totalKB(b.second); });

  // The steps that end these processes, each carrying the identity the runner checks again.
  const auto end = [this](const std::vector<const ProcessMember*>& members) {
    std::vector<Step> steps;
    for (const ProcessMember* member : members) {
      // Looked up again at this point because the row comes from the earlier listing; when the
      // lookup gives nothing, the step carries no identity.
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
    // These pointers, like those in stale, leftovers and connected, point into the group's
    // members, so the table must not change during this loop.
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

    // One agent program is enough to withhold repairs from the whole group, since ending it would
    // end a session the user may be working in.
    const bool agentGroup =
        std::any_of(members.begin(), members.end(), [](const ProcessMember& member) { return member.agent; });
    // Unknown ownership blocks every repair, including those for outdated and busy processes,
    // which do not depend on the detached flag.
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
    // Detached processes that are also stale were reported just above, so they are left out of
    // this finding. The repair that follows still takes them, as it works on detached.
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
      // 86400 seconds are one day, and both limits must hold. Two processes started three hours
      // ago give an info; three of that age, or a single one two days old, give a warning.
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
    // Stale processes that are detached belong to the offer above, so no process appears in both
    // that offer and this one.
    std::vector<const ProcessMember*> connected;
    for (const ProcessMember* member : stale) {
      if (!member->detached) connected.push_back(member);
    }
    if (repairs && !connected.empty()) {
      // A set names a parent with several outdated children only once. The pids are sorted as
      // text, so "1000" comes before "999".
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
      // The limit applies to each process and not to the group's sum: ten helpers at 20 percent
      // each give no finding, one at exactly 90 does.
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
    const bool looksLikeServer = std::any_of(members.begin(), members.end(),
                                             [](const ProcessMember& member) { return !member.agent; });
    // The name is tested besides the agent flag because a group mixes members: a single one not
    // proven to be an agent makes looksLikeServer true, even in the "claude" group.
    if (members.size() >= 10 && name != "claude" && !name.starts_with("codex") && looksLikeServer) {
      // The weight depends on the group's total: 2097152 KB divided by 1024 is 2048, which is a
      // warning, and anything less is an info. The advice on sessions is added only if at least
      // one was counted.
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
