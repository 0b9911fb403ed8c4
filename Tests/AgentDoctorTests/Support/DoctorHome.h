#pragma once

#include "AgentDoctor/Environment/DoctorEnvironment.h"
#include "Platform/Trash.h"

#include "Support/FakeTrash.h"
#include "Support/TemporaryFolder.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ostrel::testing {

// A home folder of its own with a folder of programs on the search path, and an environment whose
// outside effects are recorded fakes: tools answer from `answers`, repairs' commands are recorded
// in `executed`, signals in `signals`, processes come from `rows`/`live`.
class DoctorHome {
 public:
  TemporaryFolder folder;
  std::string home = folder.mkdir("home");
  std::string bin = folder.mkdir("bin");
  FakeTrash trashCan{folder.mkdir("Trash")};
  Trash::Scope trashScope{trashCan};

  std::map<std::string, std::string> answers;  // "tool arg arg" -> output; missing: the tool failed
  std::vector<std::string> asked;
  std::vector<std::vector<std::string>> executed;
  std::map<std::string, DoctorEnvironment::Execution> executions;  // "tool arg …" -> result
  std::vector<std::pair<int32_t, int>> signals;
  std::optional<std::vector<ProcessRow>> rows = std::vector<ProcessRow>{};
  std::map<int32_t, DoctorEnvironment::LiveProcess> live;
  std::map<int32_t, std::string> executables;
  bool stop = false;

  // Writes a file below the home folder; returns its full path.
  std::string write(const std::string& relative, const std::string& contents) const {
    return folder.write("home/" + relative, contents);
  }
  std::string path(const std::string& relative) const { return home + "/" + relative; }
  // An executable script on the search path.
  std::string program(const std::string& name, const std::string& script = "#!/bin/sh\nexit 0\n") const {
    const std::string file = folder.write("bin/" + name, script);
    ::chmod(file.c_str(), 0755);
    return file;
  }

  DoctorEnvironment environment(double now = 1'750'000'000) {
    DoctorEnvironment::Options options;
    options.home = home;
    options.uid = 501;
    options.path = std::vector<std::string>{bin};
    options.run = [this](const std::string& tool,
                         const std::vector<std::string>& args) -> std::optional<std::string> {
      std::string key = tool;
      for (const auto& arg : args) key += " " + arg;
      asked.push_back(key);
      const auto found = answers.find(key);
      if (found == answers.end()) return std::nullopt;
      return found->second;
    };
    options.executablePath = [this](int32_t pid) -> std::optional<std::string> {
      const auto found = executables.find(pid);
      if (found == executables.end()) return std::nullopt;
      return found->second;
    };
    options.now = dateFromSeconds(now);
    options.cancelled = [this] { return stop; };
    DoctorEnvironment env(options);
    env.launchctl = "/bin/launchctl";
    env.execute = [this](const std::string& tool, const std::vector<std::string>& args,
                         const std::optional<std::string>& cwd) {
      std::vector<std::string> call{tool};
      call.insert(call.end(), args.begin(), args.end());
      if (cwd) call.push_back("(in " + *cwd + ")");
      executed.push_back(call);
      std::string key = tool;
      for (const auto& arg : args) key += " " + arg;
      const auto found = executions.find(key);
      return found == executions.end() ? DoctorEnvironment::Execution{0, ""} : found->second;
    };
    env.signal = [this](int32_t pid, int number) {
      signals.emplace_back(pid, number);
      return true;
    };
    env.processes = [this] { return rows; };
    env.process = [this](int32_t pid) -> std::optional<DoctorEnvironment::LiveProcess> {
      const auto found = live.find(pid);
      if (found == live.end()) return std::nullopt;
      return found->second;
    };
    return env;
  }
};

}  // namespace ostrel::testing
