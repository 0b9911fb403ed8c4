/*
 * Supplies the paths and replaceable functions through which a diagnosis and its repairs reach the
 * system: the file gate, the program search path, tools, the Trash, signals and the process list.
 * The constructor cleans the home path first, because the search path, gate, backup folder and log
 * file are all derived from it. Diagnostic tools go through `run`, which gives no value on a stop
 * or, with the built-in runner, on failure; `execute` instead hands back status and output even
 * when the tool failed. Program names are looked up along the search path, and a separate test
 * tells whether a share kept that lookup from being complete.
 */
#include "AgentDoctor/Environment/DoctorEnvironment.h"

#include "AgentCore/Commands/CommandRunner.h"
#include "AgentCore/Processes/ProcessTable.h"
#include "AgentDoctor/DoctorError.h"
#include "AgentDoctor/Text/Strings.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/Launchd/LaunchctlTool.h"
#include "Platform/SystemPaths.h"
#include "Platform/Trash.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>

namespace ostrel {
namespace {

constexpr int64_t outputLimit = 1024 * 1024;
constexpr double toolTimeout = 15;
constexpr double repairTimeout = 120;

bool isNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Every "$NAME" that is the whole name: "$HOME/x" refers to HOME, "$HOMEBREW_PREFIX" does not.
std::string replaceReference(const std::string& text, const std::string& name, const std::string& value) {
  // With HOME as "/u", "$HOME/x $HOMEBREW" becomes "/u/x $HOMEBREW": after the second match comes
  // "B", a name character, so that reference is copied unchanged.
  const std::string reference = "$" + name;
  std::string result;
  std::size_t at = 0;
  while (true) {
    const std::size_t found = text.find(reference, at);
    if (found == std::string::npos) break;
    const std::size_t after = found + reference.size();
    result.append(text, at, found - at);
    if (after < text.size() && isNameCharacter(text[after])) {
      result.append(reference);
    } else {
      result.append(value);
    }
    // The search goes on in the original text, so a value that itself contains the reference is
    // not expanded again and cannot cause an endless loop.
    at = after;
  }
  result.append(text, at, std::string::npos);
  return result;
}

}  // namespace

// Trailing slashes are dropped from home, so "/u/" becomes "/u", while "/" alone stays. Paths
// built as home + "/" + name depend on this.
DoctorEnvironment::DoctorEnvironment(Options options)
    : home(std::move(options.home)),
      uid(options.uid),
      executablePath(std::move(options.executablePath)),
      now(options.now),
      cancelled_(std::move(options.cancelled)) {
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  // A path given by the caller is taken as it is, without the filtering and the extra folders of
  // defaultPath.
  path = options.path ? *options.path : defaultPath(home);
  files = std::make_shared<const UserFiles>(UserFiles::ofRun(home));
  // Every run goes through the stop test before and after, whoever runs the tool: a result
  // that finished while the stop was requested is dropped.
  run = [cancelled = cancelled_, given = std::move(options.run)](
            const std::string& tool, const std::vector<std::string>& args) -> std::optional<std::string> {
    if (cancelled()) return std::nullopt;
    // Only the built-in runner receives the stop test and can end a tool midway. A given runner
    // gets just the tool and its arguments, so a stop during it takes effect once it returns.
    auto output = given ? (*given)(tool, args) : runTool(tool, args, cancelled);
    if (cancelled()) return std::nullopt;
    return output;
  };
  // Unlike `run`, this has no stop test around it: the outcome of a repair is not dropped when the
  // check is stopped.
  execute = executeTool;
  // The function shares ownership of the gate, so it keeps working in copies of the environment. A
  // refused move surfaces as an exception, not as a result.
  trash = [gate = files](const std::string& item) {
    if (auto failure = Trash::current().moveToTrash(item, *gate)) throw DoctorError(*failure);
  };
  // False covers both a process that is gone and one this user may not signal.
  signal = [](int32_t pid, int number) { return ::kill(pid, number) == 0; };
  backupRoot = defaultBackupRoot(home);
  logFile = defaultLogFile(home);
  launchctl = launchctlTool().string();
  processes = listProcesses;
  process = liveProcess;
}

std::string DoctorEnvironment::defaultBackupRoot(const std::string& home) {
  return (SystemPaths::base(SystemPaths::Base::data, home) / "ostrel/Backups").string();
}

std::string DoctorEnvironment::defaultLogFile(const std::string& home) {
  return (SystemPaths::base(SystemPaths::Base::state, home) / "ostrel/fix.log").string();
}

// The order is the priority, since resolve takes the first match: folders from PATH, then the tool
// folders below home, then the system folders.
std::vector<std::string> DoctorEnvironment::defaultPath(const std::string& home) {
  std::vector<std::string> candidates;
  if (const char* variable = std::getenv("PATH")) candidates = Strings::split(variable, ':');
  // A relative entry ("." or "node_modules/.bin") names a folder only against the working folder
  // of whoever looks, and a repair runs its program elsewhere: such entries are no place to find
  // an agent's program.
  std::erase_if(candidates, [](const std::string& folder) { return !folder.starts_with('/'); });
  // The search path is this process's: its folders inside the login's own home are no place to
  // look for the programs of another home (OSTREL_HOME), and are not read for it.
  if (!SystemPaths::environmentDescribes(home)) {
    // The comparison is purely textual: "." and ".." are folded, but symbolic links are not
    // followed.
    const auto plain = [](const std::filesystem::path& path) {
      std::filesystem::path normal = path.lexically_normal();
      if (!normal.has_filename() && normal.has_parent_path()) normal = normal.parent_path();  // "/a/" as "/a"
      return normal.string();
    };
    const auto inside = [&](const std::string& folder, const std::string& base) {
      const std::string normal = plain(folder);
      // The added slash keeps a sibling out: "/home/ab/bin" is not inside "/home/a".
      return normal == base || normal.starts_with(base + "/");
    };
    const std::string login = plain(SystemPaths::loginHome());
    const std::string inUse = plain(home);
    if (login != "/") {
      // With login "/home/a" and "/home/a/t" in use, "/home/a/bin" is dropped, while
      // "/home/a/t/bin" and "/usr/bin" stay.
      std::erase_if(candidates,
                    [&](const std::string& folder) { return inside(folder, login) && !inside(folder, inUse); });
    }
  }
  for (const char* relative :
       {".local/bin", ".cargo/bin", ".bun/bin", ".npm-global/bin", ".deno/bin", "go/bin"}) {
    candidates.push_back(home + "/" + relative);
  }
  for (const char* folder :
       {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
    candidates.emplace_back(folder);
  }
  std::vector<std::string> unique;
  std::set<std::string> seen;
  for (auto& candidate : candidates) {
    // The first occurrence is kept, which preserves the priority. Entries are compared as written,
    // so "/usr/bin/" and "/usr/bin" both remain.
    if (seen.insert(candidate).second) unique.push_back(std::move(candidate));
  }
  return unique;
}

std::string DoctorEnvironment::expand(const std::string& text,
                                      const std::map<std::string, std::string>& vars) const {
  std::string result = text;
  // Only a leading "~" standing alone or before a slash is replaced; "~name/x" is left as it is.
  if (result == "~" || result.starts_with("~/")) result = home + result.substr(1);
  auto variables = vars;
  // The environment's home replaces a HOME passed in `vars`.
  variables["HOME"] = home;
  // Names are applied one after another in sorted order, so a value may refer to a later name but
  // not to an earlier one: with A="$B/x" and B="/b", "$A" gives "/b/x", but with A="/a" and
  // B="$A/x", "$B" stops at "$A/x".
  for (const auto& [name, value] : variables) {
    result = Strings::replaceAll(result, "${" + name + "}", value);
    result = replaceReference(result, name, value);
  }
  return result;
}

std::optional<std::string> DoctorEnvironment::resolve(const std::string& name) const {
  // A name with a slash is a path already: it is tested as given and never searched for.
  if (name.find('/') != std::string::npos) {
    return files->executable(name) ? std::optional<std::string>(name) : std::nullopt;
  }
  for (const std::string& folder : path) {
    // Needed for a search path given by the caller, which has not been filtered for relative
    // folders.
    if (!folder.starts_with('/')) continue;
    const std::string candidate = folder + "/" + name;
    if (files->executable(candidate)) return candidate;
  }
  return std::nullopt;
}

// Tells whether an empty answer from resolve proves anything: one folder that may not be asked is
// enough for true, even if another folder holds the program.
bool DoctorEnvironment::unanswered(const std::string& name) const {
  if (name.find('/') != std::string::npos) return !files->mayAsk(name);
  return std::any_of(path.begin(), path.end(), [&](const std::string& folder) {
    return folder.starts_with('/') && !files->mayAsk(folder + "/" + name);
  });
}

std::optional<std::string> DoctorEnvironment::procPath(int32_t pid) {
  if (pid < 1) return std::nullopt;
  return ProcessTable::pidPath(pid);
}

DoctorEnvironment::Execution DoctorEnvironment::executeTool(const std::string& tool,
                                                            const std::vector<std::string>& args,
                                                            const std::optional<std::string>& cwd) {
  auto result = CommandRunner::run(tool, args, cwd, std::nullopt, repairTimeout, outputLimit, true);
  Execution execution{result.status, std::move(result.output)};
  // A timeout overrides the status with -1, so it cannot pass for success; the output gathered so
  // far is kept, with a note at its end.
  if (result.timedOut) {
    execution.output += "\ntimed out";
    execution.status = -1;
  }
  return execution;
}

std::optional<std::string> DoctorEnvironment::runTool(const std::string& tool,
                                                      const std::vector<std::string>& args,
                                                      const std::function<bool()>& cancelled) {
  auto result =
      CommandRunner::run(tool, args, std::nullopt, std::nullopt, toolTimeout, outputLimit, false, cancelled);
  // Truncated output is refused too, because a reader would take the cut text for the whole
  // answer. A tool that succeeds without printing still gives an empty string, not none.
  if (result.status != 0 || result.timedOut || result.cancelled || result.truncated) return std::nullopt;
  return std::move(result.output);
}

std::optional<std::vector<ProcessRow>> DoctorEnvironment::listProcesses() {
  ProcessTable::Options options;
  options.uid = std::nullopt;
  const auto table = ProcessTable::current(options);
  // At least this process is running, so an empty table is taken as a failed listing, not as a
  // system without processes.
  if (table.entries.empty()) return std::nullopt;
  std::vector<ProcessRow> rows;
  rows.reserve(table.entries.size());
  for (const AgentProcess& process : table.entries) {
    // The trimmed line is for matching and display, while argv keeps the argument boundaries that
    // joining loses.
    rows.push_back(ProcessRow{process.pid, process.ppid, process.cpu, process.rssKB, process.elapsed,
                              std::string(Strings::trimWhitespace(process.args())), process.uid,
                              process.argv});
  }
  return rows;
}

// Signal 0 delivers nothing and only tests for existence. Ids below 1 are turned away first,
// because kill takes them as process groups or as every process.
std::optional<DoctorEnvironment::LiveProcess> DoctorEnvironment::liveProcess(int32_t pid) {
  // Only "no such process" counts as gone; a process that may not be signalled still exists.
  if (pid < 1 || (::kill(pid, 0) != 0 && errno == ESRCH)) return std::nullopt;
  // Identity and arguments are read after the existence test, so a process that ends in between
  // still gives a value here.
  LiveProcess live{ProcessTable::identity(pid), {}};
  live.args = std::string(Strings::trimWhitespace(Strings::join(ProcessTable::arguments(pid), " ")));
  return live;
}

}  // namespace ostrel
