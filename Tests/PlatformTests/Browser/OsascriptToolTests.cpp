// The osascript stand-in as a program: its arguments, what it prints, and its scripting object
// model when no browser runs. Its work with a real browser is tested with the browser inspection.
#include <gtest/gtest.h>

#include "Platform/Process/ChildProcess.h"
#include "Support/BuildPaths.h"
#include "Support/TemporaryFolder.h"

namespace ostrel {
namespace {

// Runs the tool with the given arguments in a world made from `home`: its process root is the
// "proc" folder there, so the browsers of the machine running the tests play no part.
ChildProcess::Result run(const std::vector<std::string>& arguments, const std::string& home) {
  std::vector<std::string> argv{OSTREL_OSASCRIPT_TOOL};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ChildProcess::Options options;
  options.environment = std::vector<std::string>{"OSTREL_HOME=" + home, "OSTREL_PROC_ROOT=" + home + "/proc",
                                                 "PATH=/usr/bin:/bin"};
  // Bounds the wait, so that a script that never ends cannot hold up the test run.
  options.timeout = std::chrono::seconds(30);
  return ChildProcess::run(argv, options);
}

TEST(OsascriptTool, RunsJavaScriptAndPrintsTheLastValue) {
  testing::TemporaryFolder home;
  // Stays empty, so no process is found: `running()` is false and `windows()` raises an error.
  home.mkdir("proc");
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string output;
    // An empty `error` means the error text is not compared, not that none is expected; `output`
    // is compared in every case.
    std::string error;
  };
  const std::string usage = "usage: osascript -l JavaScript -e <statement> [-e <statement> ...]\n";
  // Statements share one scope: `xs` and `n` from the first two are used by the third, where n = 1
  // + 2 + 3 = 6 and each element times 6 gives 6,12,18. Status 1 is a script that failed, 2 a
  // command line that was refused.
  const std::vector<Case> cases = {
      {{"-l", "JavaScript", "-e", "const xs = [1, 2, 3];", "-e", "let n = 0; for (const x of xs) n += x;",
        "-e", "String(xs.map(x => x * n))"},
       0,
       "6,12,18\n",
       ""},
      {{"-l", "JavaScript", "-e", "if (1 > 2) { 'no' } else { 'yes' }"}, 0, "yes\n", ""},
      {{"-l", "JavaScript", "-e", "undefined"}, 0, "", ""},
      {{"-l", "JavaScript", "-e", "Application('Safari')"},
       1,
       "",
       "execution error: Error: Application can't be found.\n"},
      {{"-l", "JavaScript", "-e", "const app = Application('Chromium'); app.running() ? 'yes' : 'no'"},
       0,
       "no\n",
       ""},
      {{"-l", "JavaScript", "-e", "Application('Chromium').windows()"},
       1,
       "",
       "execution error: Error: Chromium is not running\n"},
      {{"-l", "JavaScript", "-e", "this is not JavaScript"}, 1, "", ""},
      {{}, 2, "", "osascript: no script given\n" + usage},
      {{"-e", "1"}, 2, "", "osascript: only JavaScript scripts can run here\n" + usage},
      {{"-l", "JavaScript"}, 2, "", "osascript: no script given\n" + usage},
      {{"-l", "JavaScript", "script.js"}, 2, "", ""},
      {{"-l", "JavaScript", "-e"}, 2, "", ""},
  };
  for (const auto& c : cases) {
    // The check for no arguments comes first because `back()` on an empty vector is undefined.
    SCOPED_TRACE(c.arguments.empty() ? "(no arguments)" : c.arguments.back());
    const auto result = run(c.arguments, home.path().string());
    EXPECT_EQ(result.status, c.status) << result.errorOutput;
    EXPECT_EQ(result.output, c.output);
    if (!c.error.empty()) {
      EXPECT_EQ(result.errorOutput, c.error);
    }
  }
}

}  // namespace
}  // namespace ostrel
