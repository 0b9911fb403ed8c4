#include "Jobs.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <sstream>

// The table of comparisons. To add one: give the library call an action in Actions.cpp (printing
// what the peer prints), then add a row here with the peer's command line and an agreement check.

namespace ostrel::bench {
namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) result.push_back(line);
  return result;
}

// The first number of the output: du's and gdu's total.
std::optional<std::string> sameTotal(const std::string& ours, const std::string& peer) {
  long long a = -1;
  long long b = -1;
  std::istringstream(ours) >> a;
  std::istringstream(peer) >> b;
  if (a < 0 || b < 0) return "no total in the output";
  if (a != b) return "totals differ: " + std::to_string(a) + " against " + std::to_string(b);
  return std::nullopt;
}

// Groups of paths separated by blank lines, each group as the set of files (device and inode) it
// names, so that two names of one file and the order of groups and paths do not matter.
std::set<std::set<std::pair<dev_t, ino_t>>> groupsByInode(const std::string& text, std::string& unreadable) {
  std::set<std::set<std::pair<dev_t, ino_t>>> groups;
  std::set<std::pair<dev_t, ino_t>> group;
  for (const std::string& line : lines(text + "\n")) {
    if (line.empty()) {
      if (group.size() >= 2) groups.insert(group);
      group.clear();
      continue;
    }
    struct stat status {};
    if (::lstat(line.c_str(), &status) != 0) {
      unreadable = line;
      continue;
    }
    group.insert({status.st_dev, status.st_ino});
  }
  if (group.size() >= 2) groups.insert(group);
  return groups;
}

std::optional<std::string> sameGroups(const std::string& ours, const std::string& peer) {
  std::string unreadable;
  const auto a = groupsByInode(ours, unreadable);
  const auto b = groupsByInode(peer, unreadable);
  if (!unreadable.empty()) return "a listed file is gone: " + unreadable;
  if (a.empty()) return "no groups found";
  if (a != b)
    return std::to_string(a.size()) + " groups against " + std::to_string(b.size()) + ", not the same";
  return std::nullopt;
}

// The Space Lens walk counts files only (a file under two names once in bytes, twice in files),
// not the folders' own blocks: the reference prints du's total, the number of names that are not
// folders and each folder's blocks (512-byte units).
std::optional<std::string> sameFileTotals(const std::string& ours, const std::string& reference) {
  long long bytes = -1, files = -1;
  std::istringstream(ours) >> bytes >> files;
  std::istringstream words(reference);
  long long total = -1, names = -1;
  words >> total;
  std::string word;
  words >> word;  // du's folder
  words >> names;
  long long folders = 0;
  for (long long blocks; words >> blocks;) folders += blocks * 512;
  if (bytes < 0 || total < 0 || names < 0) return "no totals in the output";
  if (bytes != total - folders)
    return "bytes differ: " + std::to_string(bytes) + " against " + std::to_string(total - folders);
  if (files != names) return "files differ: " + std::to_string(files) + " against " + std::to_string(names);
  return std::nullopt;
}

// The scan prints its items' bytes, then each item's paths; the reference is du's total over those
// paths (a file under two names, or in two items, counted once).
std::optional<std::string> sameItemBytes(const std::string& ours, const std::string& reference) {
  if (lines(ours).size() < 2) return "the scan offered nothing";
  return sameTotal(ours, reference);
}

// rdfind's results file (its "-outputname"), mixed with its progress lines on standard output:
// each group is a line "DUPTYPE_FIRST_OCCURRENCE" and one "DUPTYPE_WITHIN_SAME_TREE" per further
// copy, the path after seven words. Written as groups the way jdupes prints them.
std::string rdfindGroups(const std::string& text) {
  std::string groups;
  for (const std::string& line : lines(text)) {
    const bool first = line.starts_with("DUPTYPE_FIRST_OCCURRENCE ");
    if (!first && !line.starts_with("DUPTYPE_WITHIN_SAME_TREE ")) continue;
    std::size_t at = 0;
    for (int word = 0; word < 7 && at != std::string::npos; ++word) {
      at = line.find(' ', at);
      if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos) continue;
    if (first && !groups.empty()) groups += "\n";
    groups += line.substr(at) + "\n";
  }
  return groups;
}

std::optional<std::string> sameGroupsAsRdfind(const std::string& ours, const std::string& peer) {
  return sameGroups(ours, rdfindGroups(peer));
}

// ncdu's export (JSON): nested arrays, a folder's own entry first, each entry with its disk usage
// ("dsize"); a file of several names carries its inode and counts once, as du counts it.
std::optional<std::string> sameTotalAsNcdu(const std::string& ours, const std::string& peer) {
  nlohmann::json exported = nlohmann::json::parse(peer, nullptr, false);
  if (exported.is_discarded() || !exported.is_array() || exported.size() < 4)
    return "ncdu's export is unreadable";
  long long total = 0;
  std::set<std::pair<long long, long long>> inodes;
  long long device = 0;
  const std::function<void(const nlohmann::json&)> add = [&](const nlohmann::json& entry) {
    if (entry.is_array()) {
      for (const nlohmann::json& part : entry) add(part);
      return;
    }
    if (!entry.is_object()) return;
    device = entry.value("dev", device);
    if (entry.contains("ino") && !inodes.insert({device, entry["ino"].get<long long>()}).second) return;
    total += entry.value("dsize", 0LL);
  };
  add(exported[3]);
  return sameTotal(ours, std::to_string(total));
}

const std::vector<std::string> scanReference = {
    "sh", "-c", "tail -n +2 \"$1\" | tr '\\n' '\\0' | du -s -B1 -c --files0-from=- | tail -n 1", "sh",
    "{ours}"};

// The number after `marker` in the text; nothing when the marker is missing.
std::optional<double> numberAfter(const std::string& text, const std::string& marker) {
  const std::size_t at = text.find(marker);
  if (at == std::string::npos) return std::nullopt;
  char* end = nullptr;
  const char* start = text.c_str() + at + marker.size();
  const double value = std::strtod(start, &end);
  if (end == start) return std::nullopt;
  return value;
}

struct PulseHeader {
  double load1 = 0;
  double load5 = 0;
  double swapMiB = 0;
};

// Both outputs carry "load average: a, b" and "MiB Swap: <n> total", as top's header does:
//   top - 21:47:42 up 29 min,  0 user,  load average: 20.73, 12.63, 7.28
//   MiB Swap:   2048.0 total,   2048.0 free,      0.0 used.  19584.4 avail Mem
std::optional<PulseHeader> pulseHeader(const std::string& text) {
  const std::size_t at = text.find("load average: ");
  if (at == std::string::npos) return std::nullopt;
  const auto load1 = numberAfter(text.substr(at), "load average: ");
  const std::size_t comma = text.find(',', at);
  const auto load5 = comma == std::string::npos ? std::nullopt : numberAfter(text.substr(comma), ", ");
  const auto swap = numberAfter(text, "MiB Swap:");
  if (!load1 || !load5 || !swap) return std::nullopt;
  return PulseHeader{*load1, *load5, *swap};
}

// The same loads (the kernel moves them every 5 s, so a small step between the two runs is
// allowed) and the same swap size in whole MiB.
std::optional<std::string> samePulse(const std::string& ours, const std::string& peer) {
  const auto a = pulseHeader(ours);
  const auto b = pulseHeader(peer);
  if (!a || !b) return "an output lacks its load or swap line";
  if (std::fabs(a->load1 - b->load1) > 0.5 || std::fabs(a->load5 - b->load5) > 0.5)
    return "the load averages differ";
  if (std::floor(b->swapMiB) != a->swapMiB) return "the swap sizes differ";
  return std::nullopt;
}

const std::vector<std::string> lensReference = {
    "sh", "-c", "du -s -B1 \"$1\"; find \"$1\" ! -type d | wc -l; find \"$1\" -type d -printf '%b\\n'", "sh",
    "{tree}"};

// The pids in the first column (headers and other words skipped).
std::set<long> pids(const std::string& text, std::size_t column) {
  std::set<long> result;
  for (const std::string& line : lines(text)) {
    std::istringstream words(line);
    std::string word;
    for (std::size_t i = 0; i <= column && words >> word; ++i) {
    }
    char* end = nullptr;
    const long pid = std::strtol(word.c_str(), &end, 10);
    if (!word.empty() && *end == '\0' && pid > 0) result.insert(pid);
  }
  return result;
}

// Processes start and end between the two runs on a busy machine: the lists agree when each names
// at least 90 % of the processes the other does.
std::optional<std::string> mostlyTheSame(const std::set<long>& a, const std::set<long>& b) {
  if (a.empty() || b.empty()) return "an empty list";
  std::size_t common = 0;
  for (const long pid : a) common += b.count(pid);
  if (common * 10 < a.size() * 9 || common * 10 < b.size() * 9)
    return std::to_string(common) + " processes in common of " + std::to_string(a.size()) + " and " +
           std::to_string(b.size());
  return std::nullopt;
}

// The duplicate finder against jdupes (timed printing its summary; its groups, untimed, are
// compared), rmlint (its duplicates only, printed as fdupes does) and rdfind (its results file on
// standard output), on one shape of tree.
std::vector<Job> duplicateJobs(Fixture fixture) {
  return {
      {"duplicates",
       fixture,
       {"duplicates", "{tree}"},
       {"jdupes", "-r", "-q", "-m", "{tree}"},
       {"jdupes", "-r", "-q", "{tree}"},
       sameGroups,
       {}},
      {"duplicates",
       fixture,
       {"duplicates", "{tree}"},
       {"rmlint", "-T", "df", "-o", "fdupes:stdout", "{tree}"},
       {},
       sameGroups,
       {}},
      {"duplicates",
       fixture,
       {"duplicates", "{tree}"},
       {"rdfind", "-outputname", "/dev/stdout", "{tree}"},
       {},
       sameGroupsAsRdfind,
       {}},
  };
}

}  // namespace

const std::vector<Job>& jobs() {
  static const std::vector<Job> table = [] {
    std::vector<Job> rows = {
        {"tree size",
         Fixture::tree,
         {"size", "{tree}"},
         {"gdu", "-n", "-s", "--no-prefix", "{tree}"},
         {},
         sameTotal,
         {}},
        {"tree size", Fixture::tree, {"size", "{tree}"}, {"du", "-s", "-B1", "{tree}"}, {}, sameTotal, {}},
        {"tree size",
         Fixture::tree,
         {"size", "{tree}"},
         {"ncdu", "-0", "-o-", "{tree}"},
         {},
         sameTotalAsNcdu,
         {}},
        {"tree size",
         Fixture::largeTree,
         {"size", "{tree}"},
         {"gdu", "-n", "-s", "--no-prefix", "{tree}"},
         {},
         sameTotal,
         {}},
        {"tree size",
         Fixture::largeTree,
         {"size", "{tree}"},
         {"du", "-s", "-B1", "{tree}"},
         {},
         sameTotal,
         {}},
        {"Space Lens walk",
         Fixture::tree,
         {"lens", "{tree}"},
         {"gdu", "-n", "-s", "--no-prefix", "{tree}"},
         lensReference,
         sameFileTotals,
         {}},
        {"Space Lens walk",
         Fixture::tree,
         {"lens", "{tree}"},
         {"du", "-s", "-B1", "{tree}"},
         lensReference,
         sameFileTotals,
         {}},
        {"Space Lens walk",
         Fixture::largeTree,
         {"lens", "{tree}"},
         {"gdu", "-n", "-s", "--no-prefix", "{tree}"},
         lensReference,
         sameFileTotals,
         {}},
        {"Space Lens walk",
         Fixture::largeTree,
         {"lens", "{tree}"},
         {"du", "-s", "-B1", "{tree}"},
         lensReference,
         sameFileTotals,
         {}},
    };
    for (const Fixture fixture : {Fixture::tree, Fixture::equalTiny5k, Fixture::equalTiny50k,
                                  Fixture::endsDiffer250, Fixture::sameSize1000, Fixture::equalPairs10k,
                                  Fixture::sparsePairs100}) {
      for (Job& job : duplicateJobs(fixture)) rows.push_back(std::move(job));
    }
    const std::vector<Job> after = {
        {"disk scan",
         Fixture::home,
         {"scan", "{tree}"},
         {"du", "-s", "-B1", "{tree}"},
         scanReference,
         sameItemBytes,
         {"scan", "--timing", "{tree}"}},
        {"machine pulse", Fixture::none, {"pulse"}, {"top", "-bn1"}, {}, samePulse, {}},
        {"processes",
         Fixture::none,
         {"processes"},
         {"ps", "-eo", "pid,ppid,uid,rss,args"},
         {},
         [](const std::string& ours, const std::string& peer) {
           return mostlyTheSame(pids(ours, 0), pids(peer, 0));
         },
         {}},
        {"open files",
         Fixture::none,
         {"open-files"},
         {"lsof", "-n", "-P", "-w", "-u", "{uid}"},
         {},
         [](const std::string& ours, const std::string& peer) {
           // lsof also lists processes that hold no file (only memory maps): ours must be among its.
           const std::set<long> a = pids(ours, 0);
           std::set<long> b = pids(peer, 1);
           std::set<long> listed;
           std::set_intersection(b.begin(), b.end(), a.begin(), a.end(), std::inserter(listed, listed.end()));
           return mostlyTheSame(a, listed);
         },
         {}},
    };
    rows.insert(rows.end(), after.begin(), after.end());
    return rows;
  }();
  return table;
}

}  // namespace ostrel::bench
