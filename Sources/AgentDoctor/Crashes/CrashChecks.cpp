// Crash reports of programs that agents start (~/Library/Logs/DiagnosticReports/*.ips), matched by
// a few field searches rather than parsed:
//
//   {"procName":"node","procPath":"\/opt\/homebrew\/bin\/node","parentProc":"claude",
//    "termination":{"indicator":"Abort trap: 6"},"asi":{"libsystem_c.dylib":["abort() called"]}}
#include "AgentDoctor/Doctor/ConfigChecks.h"

#include "AgentCore/Text/AsciiLowercase.h"
#include "AgentDoctor/Text/Regex.h"
#include "AgentDoctor/Text/Strings.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Files/SmallFile.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/Text/Utf8.h"

#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {
namespace {

// The pattern of one string field: the key in quotes, a colon, the value in quotes.
Regex fieldPattern(const char* key) {
  // For "procName" this matches the quoted key, a colon with optional space around it, and a
  // quoted value. The value is capture group 1 and ends at the next quote.
  std::string pattern = "\"";
  pattern.append(key).append(R"re("\s*:\s*"([^"]*)")re");
  return Regex(pattern);
}

// The first value of the field anywhere in the report, with "\/" read as "/".
std::optional<std::string> field(const std::string& text, const Regex& pattern) {
  // A field that is absent gives nothing, while one with an empty value gives an empty string;
  // callers that test only for presence let the latter through.
  const auto match = pattern.find(text);
  if (!match) return std::nullopt;
  return Strings::replaceAll(match->text(text, 1), "\\/", "/");
}

}  // namespace

// Reduces a program to a name that survives version changes: "/opt/homebrew/bin/python3.12" and
// "Python3" both become "python". Configured commands and crash reports both go through this,
// which is what lets checkCrashes compare them.
std::string ConfigChecks::crashName(const std::string& path) {
  const std::string last = asciiLowercase(Strings::lastComponent(path));
  // Cut before the first digit (of any script) or ".".
  int32_t at = 0;
  const auto length = static_cast<int32_t>(last.size());
  while (at < length) {
    // U8_NEXT moves at past the character, so its start is kept for the cut.
    const int32_t start = at;
    UChar32 c = 0;
    U8_NEXT(last.data(), at, length, c);
    // Malformed bytes give a negative c and are stepped over, since they must not reach the
    // property lookup.
    if (c == '.' || (c >= 0 && u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE)) {
      // A name that begins with a digit or a dot would be cut to nothing, so it is kept whole:
      // "7zip" stays "7zip".
      return start > 0 ? last.substr(0, static_cast<std::size_t>(start)) : last;
    }
  }
  return last;
}

// Gives the names under which a configured program may appear in a crash report. For a script
// these are its own and its interpreter's, because the process that crashes is usually the
// interpreter. A program that can't be resolved gives an empty set, and checkServer then records
// no crash key.
std::set<std::string> ConfigChecks::crashNames(const std::string& program, const Vars& vars) const {
  const std::string expanded = env.expand(program, vars);
  if (expanded.find('$') != std::string::npos) return {};
  const auto resolved = env.resolve(expanded);
  if (!resolved) return {};
  std::set<std::string> names{crashName(*resolved)};
  // The first bytes are enough to see a "#!" line. A file that can't be read or isn't text is
  // taken for a plain program with one name.
  const auto bytes = SmallFile::head(*resolved, 256);
  if (!bytes || !Strings::isValidUtf8(*bytes)) return names;
  const auto lines = Strings::split(*bytes, '\n');
  if (lines.empty() || !lines[0].starts_with("#!")) return names;
  std::vector<std::string> words;
  for (auto& piece : Strings::split(std::string_view(lines[0]).substr(2), ' '))
    words.push_back(std::move(piece));
  if (words.empty()) return names;
  if (Strings::lastComponent(words[0]) == "env") {
    // With env, the interpreter is the first word that isn't an option: "#!/usr/bin/env -S node"
    // gives "node". Without env it is the first word itself, so "#!/bin/sh" gives "sh".
    const auto interpreter = std::find_if(words.begin() + 1, words.end(),
                                          [](const std::string& word) { return !word.starts_with('-'); });
    if (interpreter == words.end()) return names;
    names.insert(crashName(*interpreter));
  } else {
    names.insert(crashName(words[0]));
  }
  return names;
}

// Compares the beginning in lower case, so "Claude Helper" is "claude" and "codex-cli" is "codex".
// Any other parent gives nothing, and its reports are passed over.
std::optional<std::string> ConfigChecks::agentParent(const std::string& name) {
  const std::string lowered = asciiLowercase(name);
  for (const char* agent : {"claude", "codex", "cursor", "gemini"}) {
    if (lowered.starts_with(agent)) return std::string(agent);
  }
  return std::nullopt;
}

// Collects the recent reports whose parent process is an agent. The name, type and age are tested
// before the contents are read, which spares opening most files in a large folder. When cancelled,
// it returns what was found so far.
std::vector<AgentCrash> ConfigChecks::agentCrashes(const UserFiles& files, const std::string& folder, Date since,
                                                   const std::function<bool()>& cancelled) {
  std::vector<AgentCrash> crashes;
  const std::optional<std::vector<std::string>> names = files.names(folder);
  if (!names) return crashes;
  // Matches an array that holds a single string, such as ["abort() called"].
  static const Regex message(R"(\["[^"]+"\])");
  static const Regex parentField = fieldPattern("parentProc"), nameField = fieldPattern("procName"),
                     pathField = fieldPattern("procPath"), indicatorField = fieldPattern("indicator");
  for (const std::string& name : *names) {
    const auto dot = name.rfind('.');
    // The extension must be exactly "ips", and a file named just ".ips" doesn't count.
    if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "ips") continue;
    if (cancelled()) return crashes;
    const std::string path = folder + "/" + name;
    const std::optional<struct stat> info = files.status(path);
    if (!info || !S_ISREG(info->st_mode)) continue;
    const Date modified =
        dateFromSeconds(static_cast<double>(info->st_mtim.tv_sec) + info->st_mtim.tv_nsec / 1e9);
    if (modified < since) continue;
    // Only the start of a report is searched; a field beyond these 24576 bytes counts as absent.
    const auto bytes = SmallFile::head(path, 24576);
    if (!bytes) continue;
    // The cut may fall inside a character, so the text is made valid UTF-8 before it is searched.
    const std::string text = Utf8::repaired(*bytes);
    const auto parent = field(text, parentField);
    if (!parent || !agentParent(*parent)) continue;
    const auto procName = field(text, nameField);
    const auto procPath = field(text, pathField);
    // Both are required: checkCrashes groups by the path and matches by the name.
    if (!procName || !procPath) continue;
    std::vector<std::string> reason;
    if (auto indicator = field(text, indicatorField)) reason.push_back(*indicator);
    if (const auto asi = text.find("\"asi\""); asi != std::string::npos) {
      // The key with its quotes is five characters long, so the search begins right after it and
      // doesn't pick up an earlier array.
      if (const auto found = message.find(text, asi + 5)) {
        const auto whole = found->text(text);
        // Takes off the two characters at either end: ["abort() called"] has 18 characters, and
        // the 14 from position 2 are the message. Joined with the indicator, the reason reads
        // "Abort trap: 6; abort() called".
        reason.emplace_back(whole.substr(2, whole.size() - 4));
      }
    }
    crashes.push_back(AgentCrash{path, *procName, *procPath, *parent, Strings::join(reason, "; ")});
  }
  return crashes;
}

// Groups the crashes by program and agent and reports a group of two or more. It relies on
// crashKeys, which checkServer fills, to name the configured entry behind a program, so it has to
// run after the servers were checked.
void ConfigChecks::checkCrashes() {
  if (env.cancelled()) return;
  // 604800 seconds are 7 × 86400, the seven days the findings speak of.
  const auto since = env.now - std::chrono::duration<double>(604800);
  const std::string folder = env.home + "/Library/Logs/DiagnosticReports";
  // Reports on a share that is not answered are not read: no crash is told from them.
  if (presence(folder, Area::processes) == Presence::away) return;
  const auto crashes = agentCrashes(*env.files, folder, since, [this] { return env.cancelled(); });
  // A vector rather than a map keeps the groups in the order they were first seen. The pointers
  // refer into crashes, which must not change while groups is in use.
  std::vector<std::pair<std::string, std::vector<const AgentCrash*>>> groups;
  for (const AgentCrash& crash : crashes) {
    // One program started by two agents makes two groups, so each finding can name a single agent.
    const std::string key = crash.procPath + "|" + agentParent(crash.parent).value_or("");
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
    if (group == groups.end()) {
      groups.emplace_back(key, std::vector<const AgentCrash*>{});
      // Adding a group may move the vector's storage, so the iterator is taken anew.
      group = groups.end() - 1;
    }
    group->second.push_back(&crash);
  }
  // The programs that crash most come first, and groups of equal size keep their order.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
  for (const auto& [key, members] : groups) {
    // A single crash is not reported; it takes a second one within the seven days.
    if (members.size() < 2) continue;
    const AgentCrash& first = *members.front();
    const auto count = static_cast<long long>(members.size());
    const std::string agent = agentParent(first.parent).value_or(first.parent);
    const std::string name = crashName(first.procName);
    std::string newest;
    // The greatest path as text is taken as the newest. The reports lie in one folder, so the file
    // names decide, not the modification times.
    for (const AgentCrash* crash : members) newest = std::max(newest, crash->file);
    const std::string suffix = first.reason.empty() ? "" : " (" + first.reason + ")";
    const std::string fix = tr("see the newest report: %1$@", display(newest));
    std::vector<const CrashKey*> matching;
    for (const CrashKey& crashKey : crashKeys) {
      // The report's name has to be among the names of a configured entry of the same agent. The
      // same program under another agent doesn't match.
      if (crashKey.agent == agent && crashKey.names.contains(name)) matching.push_back(&crashKey);
    }
    // With exactly one candidate the crash can be pinned to it, so the finding takes over that
    // entry's area, subject, source and item.
    if (matching.size() == 1) {
      const CrashKey& match = *matching.front();
      Finding finding = Finding::make(
          Severity::warning, match.area, agent, match.subject,
          trCount(count, "its program (%2$@) crashed %1$@ time in the last 7 days%3$@",
                  "its program (%2$@) crashed %1$@ times in the last 7 days%3$@", {first.procName, suffix}),
          fix, match.source);
      finding.item = match.item;
      findings.push_back(std::move(finding));
    } else if (matching.empty()) {
      // No configured entry runs this program, so the finding is about the program itself and
      // shows its path as the source.
      findings.push_back(
          Finding::make(Severity::warning, Area::processes, agent, first.procName,
                        trCount(count, "%2$@ started by %3$@ crashed %1$@ time in the last 7 days%4$@",
                                "%2$@ started by %3$@ crashed %1$@ times in the last 7 days%4$@",
                                {first.procName, agent, suffix}),
                        fix, display(first.procPath)));
    } else {
      // Several entries share the program, for example three servers run by node, and the report
      // doesn't tell which one crashed. The finding lists them all and is attached to none.
      std::vector<std::string> subjects;
      for (const CrashKey* match : matching) subjects.push_back(match->subject);
      findings.push_back(Finding::make(
          Severity::warning, matching.front()->area, agent, first.procName,
          trCount(count, "%2$@ started by %3$@ crashed %1$@ time in the last 7 days%4$@; it is one of: %5$@",
                  "%2$@ started by %3$@ crashed %1$@ times in the last 7 days%4$@; it is one of: %5$@",
                  {first.procName, agent, suffix, Strings::join(subjects, ", ")}),
          fix, display(first.procPath)));
    }
  }
}

}  // namespace ostrel
