#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AgentDoctor/Environment/DoctorEnvironment.h"
#include "Platform/Files/LinkLeads.h"

namespace ostrel {

// The program files of the AI agents, and the tests that tell, by a program file, whether what
// runs (a process, a launch agent's job) is an agent's. Words of a command line prove nothing: a
// `tmux new -s claude`, a `python3 train_openai_eval.py` or a job labelled "openai" are the
// user's. Links are followed by their text (LinkLeads), so no file system that may not answer
// is asked.
class AgentPrograms {
 public:
  // The file each agent's command resolves to on the search path, and the folders agents
  // install their own versions in below the home folder.
  explicit AgentPrograms(const DoctorEnvironment& env);

  // `path` (absolute, or a bare name) is an agent's program file: named as an agent ("claude",
  // "codex", …; ProcessTable::agentNames), the file an agent's command resolves to, or a file
  // in an agent's install folder.
  bool owns(const std::string& path) const;
  // What was started as `words`, with the executable `exe` where known, runs an agent's program:
  // the executable itself, or the script an interpreter was given.
  bool runs(const std::optional<std::string>& exe, const std::vector<std::string>& words) const;
  // The path with the links on its way followed by their text; the path itself when it cannot be
  // worked out.
  std::string led(const std::string& path) const;

  // node, python3, npx, … (Processes::interpreters), by the program's last component.
  static bool isInterpreter(const std::string& program);
  // The script an interpreter runs: its first argument that is no option. None when the program
  // is no interpreter, or runs code from its command line (-c, -e) or a module by name (-m).
  static std::optional<std::string> scriptOf(const std::vector<std::string>& words,
                                             const std::optional<std::string>& exe);
  // A launch agent's label names an agent among its dot, dash or underscore separated words
  // ("com.anthropic.claude-code.updater", "codex-sync").
  static bool namesAgent(const std::string& label);

 private:
  LinkLeads leads_;
  std::set<std::string> files_;
  std::vector<std::string> folders_;
};

}  // namespace ostrel
