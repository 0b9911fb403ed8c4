#include "AgentDoctor/Processes/Processes.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(Processes, ParsesTheColumnsOfAProcessList) {
  const auto rows = Processes::parse(
      "  PID  PPID %CPU RSS ELAPSED ARGS\n"
      "  4242     1  12.5  20480    01:02:03 node /home/a/server.js --port 1\n"
      "7 3 x 5 05:07 \n"
      "8 3 1 5 05:07\n"
      "9\t3\t1\t5\t05:07\tx y\n");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (ProcessRow{4242, 1, 12.5, 20480, 3723, "node /home/a/server.js --port 1"}));
  EXPECT_EQ(rows[1], (ProcessRow{7, 3, 0, 5, 307, ""}));
}

TEST(Processes, ReadsElapsedTimes) {
  EXPECT_DOUBLE_EQ(Processes::elapsed("05:07"), 307);
  EXPECT_DOUBLE_EQ(Processes::elapsed("01:02:03"), 3723);
  EXPECT_DOUBLE_EQ(Processes::elapsed("2-01:02:03"), 176523);
  EXPECT_DOUBLE_EQ(Processes::elapsed("1:2:3:4"), 4 + 3 * 60 + 2 * 3600 + 1 * 216000);
  EXPECT_DOUBLE_EQ(Processes::elapsed(""), 0);
  EXPECT_DOUBLE_EQ(Processes::elapsed("x-05:00"), 300);
}

TEST(Processes, NamesGroups) {
  struct Case {
    const char* args;
    std::optional<std::string> exe;
    const char* name;
  };
  const Case cases[] = {
      {"/Users/a/.local/bin/claude --resume", std::nullopt, "claude"},
      {"node /a/b/server/dist/index.js", "/opt/homebrew/bin/node", "node server/dist/index.js"},
      {"npx -y pkg/tools/server.js", std::nullopt, "npx pkg/tools/server.js"},
      {"codex mcp", "/usr/local/bin/codex", "codex mcp"},
      {"python3 -u -m", "/usr/bin/python3", "python3"},
      {"/Applications/Editor.app/Contents/MacOS/EditorWorker --type=x",
       "/Applications/Editor.app/Contents/MacOS/EditorWorker", "Editor \u203A EditorWorker"},
      {"/Applications/Editor.app/Contents/MacOS/Editor Worker",
       "/Applications/Editor.app/Contents/MacOS/Editor Worker", "Editor \u203A Editor Worker Worker"},
      {"tool abcdefghijklmnopqrstuvwx", std::nullopt, "tool abcdefghijklmnopqrstuvwx"},
      {"tool abcdefghijklmnopqrstuvwxy", std::nullopt, "tool"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(Processes::groupName(c.args, c.exe), c.name);
  }
}

}  // namespace
}  // namespace ostrel
