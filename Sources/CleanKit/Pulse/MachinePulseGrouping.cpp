/*
 * Turns a list of processes into programs and picks which of them a reading lists. Each process is
 * given a key, either its application folder or its program name with its working folder, and the
 * processes that share a key are added up into one entry. A second pass then trims the parts and
 * attaches the restart advice, since both need complete totals, and sorting and limiting come
 * last. The helpers that name a program, find its role and read its renderer number work on
 * command lines alone. The check for which folders need reading uses the same naming as the
 * grouping, so the two have to change together.
 */
#include "CleanKit/Pulse/MachinePulse.h"

#include "AgentCore/Files/PathForm.h"
#include "AgentCore/Text/AsciiLowercase.h"
#include "CleanKit/FileSystem/PathText.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Browser/BrowserInstall.h"
#include "Platform/Process/ProgramFolder.h"
#include "Platform/SystemPaths.h"
#include "Platform/Workspace/Workspace.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>

namespace ostrel {
namespace {

// Script names that say nothing about the program. The parent folder is tried instead, so
// "/p/shop/index.js" gives "shop".
const std::set<std::string, std::less<>> genericScripts = {"index", "main", "cli", "bin", "server"};
// Folder names that say as little: "/p/dist/index.js" yields no name, and the search goes on to
// the next argument.
const std::set<std::string, std::less<>> genericFolders = {"dist", "bin", "lib"};

// Trailing slashes go first, so "/a/b/" gives "/a". The root stays "/", and a path without a slash
// gives an empty text.
std::string parentPath(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return "";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

// The pieces are views into `path` and must not outlive its text. Empty components are dropped:
// "/a//b" gives "a" and "b".
std::vector<std::string_view> pieces(std::string_view path) {
  std::vector<std::string_view> list;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    if (end > at) list.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return list;
}

// The prefix test also covers versioned names such as "python3.12", which the set does not hold.
bool isInterpreter(std::string_view base) {
  const std::string lower = asciiLowercase(base);
  return MachinePulse::interpreters().contains(lower) || lower.starts_with("python");
}

// What one argument of an interpreter names, or nothing to look at the next argument.
std::optional<std::string> scriptName(std::string_view argument) {
  // An installed package: ".../node_modules/<package>/..." names the package, ".bin/<command>"
  // the command, "@scope/<name>" the scoped package. A pnpm store path (".pnpm") names none by its
  // folders; the script itself decides below.
  const auto parts = pieces(argument);
  // Searched from the end, so the innermost package decides:
  // "/p/node_modules/a/node_modules/b/run.js" gives "b".
  for (size_t index = parts.size(); index-- > 0;) {
    if (parts[index] != "node_modules") continue;
    if (index + 1 < parts.size()) {
      const std::string_view package = parts[index + 1];
      const bool another = index + 2 < parts.size();
      if (package == ".bin" && another) return std::string(parts[index + 2]);
      if (package.starts_with('@') && another)
        return std::string(package) + "/" + std::string(parts[index + 2]);
      if (package != ".pnpm") return std::string(package);
    }
    // Outer "node_modules" folders are not consulted once the innermost one has given no name.
    break;
  }
  // A slash or a dot marks the argument as a path or file: "manage.py" becomes "manage".
  if (argument.find('/') != std::string_view::npos || argument.find('.') != std::string_view::npos) {
    const std::string script = PathText::withoutExtension(PathForm::lastComponent(argument));
    if (!script.empty() && !genericScripts.contains(script)) return script;
    const std::string folder = PathForm::lastComponent(parentPath(argument));
    if (!folder.empty() && !genericFolders.contains(folder)) return folder;
  }
  // A bare word names itself, so only an argument with a slash can end without a name.
  if (argument.find('/') == std::string_view::npos) return std::string(argument);
  return std::nullopt;
}

// A candidate's executable, empty when unknown; read in place, as every process of a reading is
// looked at several times.
std::string_view executableOf(const MachinePulse::Candidate& candidate) {
  // The view points into the candidate, which must outlive it.
  const auto& executable = candidate.details.executable;
  return executable ? std::string_view(*executable) : std::string_view();
}

// Judges a single process; group() combines the answers of a program's processes. When the
// executable is unknown the path checks exclude nothing, and the name, pid and user decide alone.
bool isQuittable(const MachinePulse::Candidate& candidate, std::string_view displayName, std::int32_t me,
                 std::uint32_t user) {
  const std::string lower = asciiLowercase(displayName);
  const auto& agents = ProcessTable::agentNames;
  if (std::find(agents.begin(), agents.end(), lower) != agents.end()) return false;
  if (candidate.pid == me) return false;
  if (candidate.uid != user) return false;
  const std::string_view executable = executableOf(candidate);
  // Another process of this very program (a second window, a snapshot run) is Ostrel too: the app
  // never offers to quit itself.
  if (const auto& own = ProgramFolder::running(); own && !executable.empty() && executable == own->native())
    return false;
  if (executable.find("/claude/versions/") != std::string::npos) return false;
  return !executable.starts_with("/System/") && !executable.starts_with("/usr/");
}

// The sort is stable, so ties keep their earlier order: first appearance when sorting by CPU, then
// CPU order when the same list is sorted by memory.
template <class Key>
void sortDescending(std::vector<MachinePulse::Hog>& hogs, Key key) {
  std::stable_sort(hogs.begin(), hogs.end(),
                   [&](const MachinePulse::Hog& a, const MachinePulse::Hog& b) { return key(a) > key(b); });
}

}  // namespace

// Entries must be in lower case, because isInterpreter() lowers the name before looking it up.
const std::set<std::string, std::less<>>& MachinePulse::interpreters() {
  static const std::set<std::string, std::less<>> names = {"node", "python", "python3", "ruby", "bun",
                                                           "deno", "java",   "perl",    "php",  "uv",
                                                           "npx",  "tsx",    "ts-node"};
  return names;
}

std::string MachinePulse::programName(const ProcessDetails& details, std::string_view fallback) {
  // A browser helper that rewrote its arguments into one text is named by the program that text
  // starts with, not by whatever the text's last slash leaves of it.
  const auto rewritten = BrowserInstall::rewrittenWords(details.argv);
  // An empty rewritten list means the arguments are used as they were given.
  const auto& arguments = rewritten.empty() ? details.argv : rewritten;
  std::string base;
  if (!arguments.empty()) {
    base = PathForm::lastComponent(arguments.front());
  } else if (details.executable) {
    base = PathForm::lastComponent(*details.executable);
  } else {
    base = std::string(fallback);
  }
  if (!isInterpreter(base)) return base.empty() ? std::string(fallback) : base;
  if (arguments.size() >= 2) {
    // For "python3 -u /srv/tool/main.py", "-u" is skipped, "main" is too general, and the folder
    // gives "tool".
    for (size_t index = 1; index < arguments.size(); ++index) {
      if (arguments[index].starts_with('-')) continue;
      if (auto name = scriptName(arguments[index])) return *name;
    }
  }
  // Reached only when no argument gave a name. "python3 -m pytest" is already settled above, where
  // "-m" is skipped and "pytest" names itself.
  const auto module = std::find(arguments.begin(), arguments.end(), "-m");
  if (module != arguments.end() && module + 1 != arguments.end()) return *(module + 1);
  return base;
}

std::string MachinePulse::tilde(std::string_view path) {
  const std::string home = SystemPaths::home().string();
  // With a home of "/", the root folder itself would be shown as "~".
  if (home.empty() || home == "/") return std::string(path);
  if (path == home) return "~";
  // The slash after the home folder is required: with home "/home/dev", the path "/home/dev2/x"
  // must stay as it is.
  if (path.starts_with(home) && path.size() > home.size() && path[home.size()] == '/')
    return "~" + std::string(path.substr(home.size()));
  return std::string(path);
}

std::optional<std::int64_t> MachinePulse::rendererID(const std::vector<std::string>& arguments) {
  constexpr std::string_view prefix = "--renderer-client-id=";
  const auto rewritten = BrowserInstall::rewrittenWords(arguments);
  for (const auto& argument : rewritten.empty() ? arguments : rewritten) {
    if (!argument.starts_with(prefix)) continue;
    const std::string_view rest = std::string_view(argument).substr(prefix.size());
    std::int64_t value = 0;
    const char* begin = rest.data();
    // std::from_chars accepts a minus sign but no plus sign, so a leading plus is stepped over.
    if (!rest.empty() && rest.front() == '+') ++begin;
    const auto [end, error] = std::from_chars(begin, rest.data() + rest.size(), value);
    // The number must fill the whole rest. "12" is taken, while "12x", an empty rest or a value
    // too large for 64 bits is passed over and the next argument is tried.
    if (error == std::errc() && end == rest.data() + rest.size() && begin != end) return value;
  }
  return std::nullopt;
}

std::string MachinePulse::role(const std::vector<std::string>& given) {
  const auto rewritten = BrowserInstall::rewrittenWords(given);
  const auto& arguments = rewritten.empty() ? given : rewritten;
  const auto any = [&](std::string_view start) {
    return std::any_of(arguments.begin(), arguments.end(),
                       [&](const std::string& a) { return a.starts_with(start); });
  };
  if (any("--type=gpu-process")) return "GPU";
  // An extension's process is a renderer too, told apart only by its additional argument.
  if (any("--type=renderer")) return any("--extension-process") ? "extension" : "renderer";
  if (any("--type=utility")) {
    const bool network = std::any_of(arguments.begin(), arguments.end(), [](const std::string& a) {
      return a.find("NetworkService") != std::string::npos;
    });
    return network ? "network" : "utility";
  }
  // Must come after the specific types, as this prefix matches them all.
  if (any("--type=")) return "helper";
  return "main";
}

std::string MachinePulse::roleName(std::string_view role) {
  if (role == "GPU") return tr("GPU");
  if (role == "renderer") return tr("page");
  if (role == "extension") return tr("extension");
  if (role == "network") return tr("network");
  if (role == "utility") return tr("utility");
  if (role == "main") return tr("main");
  // Covers "helper" and any role not listed above.
  return tr("helper");
}

MachinePulse::Candidate MachinePulse::candidate(const AgentProcess& process) {
  Candidate candidate;
  candidate.pid = process.pid;
  candidate.uid = process.uid;
  candidate.name = process.name;
  candidate.cpu = process.cpu;
  candidate.memoryKB = process.footprintKB;
  candidate.details = ProcessDetails{process.executable, process.argv, process.cwd};
  candidate.residentKB = process.rssKB;
  if (process.elapsed > 0) candidate.uptime = process.elapsed;
  return candidate;
}

// Works in two passes, because a process can only be judged once its program's sums are complete.
// With `smallestKB` at 51,200, two "vite" processes of 30,000 KB each sum to 60,000, so both pids
// are returned although each alone is too small.
std::set<std::int32_t> MachinePulse::needingFolders(const std::vector<Candidate>& candidates,
                                                    std::int64_t smallestKB, double busiest) {
  // Each process's program as group() names it, with the memory and CPU of all its processes.
  struct Sums {
    std::int64_t memoryKB = 0;
    double cpu = 0;
  };
  std::vector<std::pair<std::int32_t, std::string>> programs;
  std::map<std::string, Sums, std::less<>> sums;
  for (const auto& candidate : candidates) {
    if (Workspace::applicationOf(executableOf(candidate))) continue;
    std::string program = programName(candidate.details, candidate.name);
    Sums& sum = sums[program];
    sum.memoryKB += candidate.memoryKB;
    sum.cpu += candidate.cpu;
    // The name is moved away here, so this has to follow its use as the key of `sums`.
    programs.emplace_back(candidate.pid, std::move(program));
  }
  std::set<std::int32_t> pids;
  for (const auto& [pid, program] : programs) {
    const Sums& sum = sums[program];
    if (sum.memoryKB >= smallestKB || sum.cpu >= busiest) pids.insert(pid);
  }
  return pids;
}

std::set<std::int32_t> MachinePulse::needingFolders(const std::vector<AgentProcess>& processes,
                                                    std::int64_t smallestKB) {
  std::vector<Candidate> candidates;
  candidates.reserve(processes.size());
  for (const auto& process : processes) candidates.push_back(candidate(process));
  // An infinite CPU threshold is out of reach for any finite sum, which leaves memory as the only
  // test.
  return needingFolders(candidates, smallestKB, std::numeric_limits<double>::infinity());
}

bool MachinePulse::listsLargest(Memory level, std::int64_t swapUsedMB) {
  // The swap bound is inclusive: under normal pressure 4,095 MB gives false and 4,096 MB gives
  // true.
  return level != Memory::normal || swapUsedMB >= 4096;
}

std::vector<MachinePulse::Hog> MachinePulse::group(const std::vector<AgentProcess>& processes, bool byMemory,
                                                   std::int32_t me, std::optional<int> limit) {
  std::vector<Candidate> candidates;
  candidates.reserve(processes.size());
  for (const auto& process : processes) candidates.push_back(candidate(process));
  return group(candidates, byMemory, me, limit);
}

std::vector<MachinePulse::Hog> MachinePulse::group(const std::vector<Candidate>& candidates, bool byMemory,
                                                   std::int32_t me, std::optional<int> limit) {
  const std::uint32_t user = realUserId();
  std::vector<Hog> programs;  // in order of first appearance
  // Holds indexes into `programs`, not pointers, since the vector may move its elements as it
  // grows.
  std::map<std::string, size_t, std::less<>> byKey;

  for (const Candidate& candidate : candidates) {
    const std::string program = programName(candidate.details, candidate.name);
    const std::string_view folder = candidate.details.cwd ? std::string_view(*candidate.details.cwd) : "";
    const std::string_view executable = executableOf(candidate);

    std::string key;
    std::optional<std::string> app;
    std::string displayName;
    // Helper apps nested in an app's bundle join the outer app; a Linux browser's helpers join
    // the browser's install folder.
    if (auto application = Workspace::applicationOf(executable)) {
      app = std::move(application->folder);
      key = *app;
      displayName = std::move(application->name);
    } else {
      key.reserve(program.size() + folder.size() + 5);
      // A key looks like "cmd:vite|/p/web". When the folder is unknown it ends at the bar, so all
      // such processes of that name form one program.
      key.append("cmd:").append(program).append("|").append(folder);
      displayName = program;
    }
    const bool quittable = isQuittable(candidate, displayName, me, user);

    // The stored index is the position the new entry is about to take, so exactly one push_back
    // must follow when `added` is true. For a known key nothing is inserted and `found` leads to
    // the earlier entry.
    auto [found, added] = byKey.try_emplace(key, programs.size());
    if (added) {
      Hog hog;
      hog.id = key;
      hog.name = displayName;
      hog.app = app;
      // Only the program's first process names its folder: the others of the key share it.
      if (!app && !folder.empty() && folder != "/") hog.project = tilde(folder);
      hog.quittable = quittable;
      // A command's owner is that of its first process; an application gets none.
      if (!app) hog.owner = candidate.owner;
      programs.push_back(std::move(hog));
    }
    Hog& hog = programs[found->second];
    hog.cpu += candidate.cpu;
    hog.memoryKB += candidate.memoryKB;
    hog.pids.push_back(candidate.pid);
    // A single process that may not be quit makes the whole program unquittable.
    hog.quittable = hog.quittable && quittable;
    // Stays absent until some process has a resident size; processes without one add nothing to
    // the sum.
    if (candidate.residentKB) hog.residentKB = hog.residentKB.value_or(0) + *candidate.residentKB;
    if (candidate.uptime &&
        ((!hog.uptime && *candidate.uptime > 0) || (hog.uptime && *candidate.uptime > *hog.uptime)))
      hog.uptime = candidate.uptime;
    if (const auto pages = rendererID(candidate.details.argv)) {
      if ((!hog.pagesOpened && *pages > 0) || (hog.pagesOpened && *pages > *hog.pagesOpened))
        hog.pagesOpened = pages;
    }
    if (hog.app) {
      if (!hog.parts) hog.parts.emplace();
      hog.parts->push_back(Part{candidate.pid, role(candidate.details.argv), candidate.memoryKB,
                                candidate.residentKB, candidate.cpu, candidate.uptime});
    }
  }

  // Runs after all candidates are added, because the choice of parts and the advice depend on the
  // finished program.
  for (Hog& hog : programs) {
    if (hog.parts) {
      const bool severalKinds = std::any_of(hog.parts->begin(), hog.parts->end(),
                                            [](const Part& part) { return part.role != "main"; });
      // Parts are kept from three processes on, if at least one is not "main". A main and a GPU
      // process alone lose them; a main, a GPU and three renderer processes keep the four largest.
      if (hog.parts->size() >= 3 && severalKinds) {
        std::stable_sort(hog.parts->begin(), hog.parts->end(),
                         [](const Part& a, const Part& b) { return a.memoryKB > b.memoryKB; });
        // Only the breakdown is cut. The program's CPU, memory and pids still cover all its
        // processes, so the parts may add up to less.
        if (hog.parts->size() > 4) hog.parts->resize(4);
      } else {
        hog.parts.reset();
      }
    }
    hog.advice = advice(hog);
  }

  sortDescending(programs, [](const Hog& hog) { return hog.cpu; });
  // Without a limit `byMemory` has no effect, as every program is returned already.
  if (!limit) return programs;

  std::vector<Hog> result;
  // A negative limit counts as 0, which leaves only what `byMemory` adds.
  const size_t count = static_cast<size_t>(std::max(0, *limit));
  for (size_t index = 0; index < programs.size() && index < count; ++index) {
    // The limit is an upper bound: with a limit of 4 and programs at 80, 12, 4 and 3 % CPU, two
    // are kept.
    if (programs[index].cpu >= busiestPercent) result.push_back(programs[index]);
  }
  if (byMemory) {
    // Sorting again in place is possible because `result` holds copies.
    sortDescending(programs, [](const Hog& hog) { return hog.memoryKB; });
    for (size_t index = 0; index < programs.size() && index < 2; ++index) {
      const bool listed = std::any_of(result.begin(), result.end(),
                                      [&](const Hog& hog) { return hog.id == programs[index].id; });
      // Appended behind the busiest ones, so the list as a whole is in neither CPU nor memory
      // order and may exceed the limit by up to two.
      if (!listed) result.push_back(programs[index]);
    }
  }
  return result;
}

}  // namespace ostrel
