/*
 * Runs real commands through Shell::exec, which takes an argument list and gives a status with
 * trimmed text, and Shell::run, which takes a shell line and gives its raw output, or nothing on
 * failure.
 */
#include "CleanKit/Shell/Shell.h"

#include "../CountdownToken.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(Shell, ExecTrimsAndReportsStatus) {
  EXPECT_EQ(Shell::exec({"sh", "-c", "exit 1"}, 10, nullptr), std::make_pair(1, std::string()));
  EXPECT_EQ(Shell::exec({"printf", "  out\\n\\n"}, 10, nullptr), std::make_pair(0, std::string("out")));
  EXPECT_EQ(Shell::exec({"sh", "-c", "echo oops >&2; exit 3"}, 10, nullptr),
            std::make_pair(3, std::string("oops")));
  EXPECT_EQ(Shell::run("printf '  out\\n'", 10, nullptr), "  out\n");
  EXPECT_EQ(Shell::run("echo hidden >&2; exit 4", 10, nullptr), std::nullopt);
}

TEST(Shell, OutputBeyondTheLimitFailsBoth) {
  const std::string flood = "head -c 1100000 /dev/zero";
  EXPECT_EQ(Shell::exec({"sh", "-c", flood}, 30, nullptr),
            std::make_pair(-1, std::string("command output exceeded the limit")));
  EXPECT_EQ(Shell::run(flood, 30, nullptr), std::nullopt);
}

TEST(Shell, CancellationStopsTheCommandAndRunFallsBackToTheScansToken) {
  EXPECT_EQ(Shell::exec({"sleep", "30"}, 60, std::make_shared<testing::CountdownToken>(3)),
            std::make_pair(-1, std::string("cancelled")));
  auto cancelled = std::make_shared<ScanCancellation>();
  cancelled->cancel();
  // run gets a null token and still stops, because it falls back to this current one; exec with a
  // null token ignores it. The reset at the end keeps the cancelled token from reaching later
  // tests.
  ScanCancellation::setCurrent(cancelled);
  EXPECT_EQ(Shell::run("echo hi", 10, nullptr), std::nullopt);
  EXPECT_EQ(Shell::exec({"echo", "hi"}, 10, nullptr), std::make_pair(0, std::string("hi")));
  ScanCancellation::setCurrent(nullptr);
}

TEST(Shell, QuoteKeepsAnyTextOneWord) {
  // printf %s adds no newline, so the text comes back unchanged if the shell reads it as one word
  // and expands nothing in it.
  for (const std::string text : {"plain", "with space", "it's", "$(touch x); `id` \"q\" \\ *"}) {
    EXPECT_EQ(Shell::run("printf %s " + Shell::quote(text), 10, nullptr), text);
  }
}

}  // namespace
}  // namespace ostrel
