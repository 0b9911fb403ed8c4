#pragma once

#include "AgentCore/Commands/CommandRunner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace ostrel::testing {

// Runs the real git on `folder` with a configuration of its own (no user or system files, a fixed
// author, branch "main"); a failure fails the test. Returns the output. The folder is git's home,
// and its global configuration a file there (never a shared one such as /dev/null, which a
// command that writes the global configuration would replace).
inline std::string git(const std::string& folder, const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {
      "-C", folder, "-c", "init.defaultBranch=main", "-c", "commit.gpgsign=false"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  const char* path = std::getenv("PATH");
  const std::map<std::string, std::string> environment = {
      {"PATH", path != nullptr ? path : "/usr/bin:/bin"},
      {"HOME", folder},
      {"GIT_CONFIG_NOSYSTEM", "1"},
      {"GIT_CONFIG_GLOBAL", folder + "/.gitconfig"},
      {"GIT_AUTHOR_NAME", "Ostrel Test"},
      {"GIT_AUTHOR_EMAIL", "test@ostrel.invalid"},
      {"GIT_COMMITTER_NAME", "Ostrel Test"},
      {"GIT_COMMITTER_EMAIL", "test@ostrel.invalid"},
  };
  const auto result = CommandRunner::run("/usr/bin/git", words, std::nullopt, environment, 60, 1 << 20, true);
  EXPECT_EQ(result.status, 0) << "git " << arguments.front() << ": " << result.output;
  return result.output;
}

}  // namespace ostrel::testing
