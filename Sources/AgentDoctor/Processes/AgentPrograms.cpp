/*
 * Tells by program files whether something that runs belongs to an AI agent. The constructor
 * gathers the files the agents' commands resolve to and their install folders, with links
 * followed, and owns() follows the links of the path it is given in the same way, so both sides
 * compare alike. runs() chooses which file to put to owns(): the executable, or the script that
 * scriptOf() finds among an interpreter's arguments. namesAgent() uses no files and tests only the
 * words of a label.
 */
#include "AgentDoctor/Processes/AgentPrograms.h"

#include "AgentCore/Agents/AgentHome.h"
#include "AgentCore/Processes/ProcessTable.h"
#include "AgentCore/Text/AsciiLowercase.h"
#include "AgentDoctor/Processes/Processes.h"
#include "AgentDoctor/Text/Strings.h"

#include <algorithm>

namespace ostrel {
namespace {

bool isAgentName(const std::string& name) {
  const auto& names = ProcessTable::agentNames;
  const std::string lowered = asciiLowercase(name);
  return lowered == "cursor" || std::find(names.begin(), names.end(), lowered) != names.end();
}

}  // namespace

AgentPrograms::AgentPrograms(const DoctorEnvironment& env) : leads_(env.home) {
  for (const std::string& name : ProcessTable::agentNames) {
    // Only an absolute result is of use: owns() compares files_ with absolute paths alone.
    if (const auto program = env.resolve(name); program && program->starts_with('/'))
      files_.insert(led(*program));
  }
  // Where the agents' own installers keep their versions (Claude Code's native builds, Cursor's
  // agent, OpenCode).
  const AgentHome agents{env.home};
  for (const char* folder : {".local/share/claude", ".claude/local", ".local/share/cursor-agent", ".opencode",
                             ".local/share/opencode"}) {
    folders_.push_back(led(agents.path(folder)));
  }
}

std::string AgentPrograms::led(const std::string& path) const {
  return leads_.lead(path, true).value_or(path);
}

bool AgentPrograms::owns(const std::string& path) const {
  if (isAgentName(Strings::lastComponent(path))) return true;
  if (!path.starts_with('/')) return false;
  const std::string real = led(path);
  if (files_.contains(real) || isAgentName(Strings::lastComponent(real))) return true;
  // The added slash keeps a neighbour such as ~/.opencode-old from counting as part of
  // ~/.opencode.
  return std::any_of(folders_.begin(), folders_.end(),
                     [&](const std::string& folder) { return real.starts_with(folder + "/"); });
}

bool AgentPrograms::runs(const std::optional<std::string>& exe, const std::vector<std::string>& words) const {
  if (exe && !isInterpreter(*exe) && owns(*exe)) return true;
  // The first word stands in for an unknown executable only when it is absolute; a bare "claude"
  // would pass owns() by its name alone.
  if (!exe && !words.empty() && !isInterpreter(words[0]) && words[0].starts_with('/') && owns(words[0]))
    return true;
  const auto script = scriptOf(words, exe);
  return script && owns(*script);
}

bool AgentPrograms::isInterpreter(const std::string& program) {
  return Processes::interpreters().contains(asciiLowercase(Strings::lastComponent(program)));
}

std::optional<std::string> AgentPrograms::scriptOf(const std::vector<std::string>& words,
                                                   const std::optional<std::string>& exe) {
  if (words.empty() || !(isInterpreter(words[0]) || (exe && isInterpreter(*exe)))) return std::nullopt;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "-m" || word == "-c" || word == "-e" || word == "--eval" || word == "-p" || word == "--print")
      return std::nullopt;
    if (!word.starts_with('-')) return word;
  }
  return std::nullopt;
}

bool AgentPrograms::namesAgent(const std::string& label) {
  std::string word;
  // The added dot closes the last word, so "com.example.codex" has its "codex" tested inside the
  // loop as well.
  for (const char c : label + ".") {
    if (c == '.' || c == '-' || c == '_') {
      if (isAgentName(word)) return true;
      word.clear();
    } else {
      word += c;
    }
  }
  return false;
}

}  // namespace ostrel
