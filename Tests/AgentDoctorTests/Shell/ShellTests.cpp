#include "AgentDoctor/Shell/Shell.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using Words = std::vector<std::string>;

TEST(Shell, SplitsWordsAsAShellWould) {
  EXPECT_EQ(Shell::words(""), Words{});
  EXPECT_EQ(Shell::words("\"\""), Words{""});
  EXPECT_EQ(Shell::words("cd '$HOME/proj' && npx prettier --write . | tee log"),
            (Words{"cd", "$HOME/proj", "&", "&", "npx", "prettier", "--write", ".", "|", "tee", "log"}));
  EXPECT_EQ(Shell::words("my\\ tool --flag"), (Words{"my tool", "--flag"}));
  EXPECT_EQ(Shell::words("'it''s'"), Words{"its"});
  EXPECT_EQ(Shell::words("echo \"unterminated"), (Words{"echo", "unterminated"}));
  EXPECT_EQ(Shell::words("'$(brew --prefix)/bin/tool' -x"), (Words{"$(brew --prefix)/bin/tool", "-x"}));
  EXPECT_EQ(Shell::words("x $(a \"(\" b) y"), (Words{"x", "$(a \"(\" b)", "y"}));
  EXPECT_EQ(Shell::words("cmd 2>&1"), (Words{"cmd", "2", ">", "&", "1"}));
  // A backslash ending a line continues it, inside a word, between words and in double quotes.
  EXPECT_EQ(Shell::words("KEY=abc\\\ndef run \\\n  --flag \"x\\\ny\""), (Words{"KEY=abcdef", "run", "--flag", "xy"}));
}

TEST(Shell, ListsTheProgramsALineStarts) {
  struct Case {
    const char* line;
    Words programs;
  };
  const Case cases[] = {
      {"cd '$HOME/proj' && npx prettier --write . | tee log", {"npx", "tee"}},
      {"echo $(cat f) | jq", {"jq"}},
      {"FOO=1 BAR=2 node hook.js", {"node"}},
      {"env FOO=1 node hook.js", {"env"}},
      {"/usr/bin/env node hook.js", {"node"}},
      {"bash ~/hooks/run.sh", {"~/hooks/run.sh"}},
      {"sh -c 'make build; npm test'", {"make", "npm"}},
      {"bash -c", {"-c"}},
      {"cmd 2>&1 | grep x", {"cmd", "grep"}},
      {">out cmd", {"cmd"}},
      {"exec node x.js", {"node"}},
      {"command -p jq .", {"jq"}},
      // "command -v" only looks the program up; it is not a program called "-v".
      {"command -v jq >/dev/null && jq . f", {"jq"}},
      {"\"\"", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Shell::programs(c.line), c.programs);
  }
}

TEST(Shell, RecognisesCommandsThatGuardAgainstAMissingProgram) {
  EXPECT_TRUE(Shell::isGuarded("command -v jq >/dev/null && jq . f"));
  EXPECT_TRUE(Shell::isGuarded("[[ -x ./t ]] && ./t"));
  EXPECT_TRUE(Shell::isGuarded("t || exit 0"));
  EXPECT_TRUE(Shell::isGuarded("t || true"));
  EXPECT_TRUE(Shell::isGuarded("[ \"-f\" x ] && x"));
  EXPECT_FALSE(Shell::isGuarded("test -x ./t && ./t"));
  EXPECT_FALSE(Shell::isGuarded("which t && t"));
}

}  // namespace
}  // namespace ostrel
