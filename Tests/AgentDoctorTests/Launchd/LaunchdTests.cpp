/*
 * Checks how Launchd reads job property lists, the tail of a log, and the text that describes a
 * service or a whole domain. Job files and logs are written to a temporary folder and read back
 * through their path, while state and servicePids take their text directly, so no running launchd
 * is needed. Input that cannot be used gives an empty result or leaves a single field empty.
 */
#include "AgentDoctor/Launchd/Launchd.h"

#include "Support/BinaryPropertyList.h"
#include "Support/FifoInPlace.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace ostrel {
namespace {

// The body goes in unescaped, so an ampersand must already be written as &amp;. A body with a NUL
// byte has to be built with its length, as the 36 bytes of f.plist are, or it would end at the
// NUL.
std::string plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body +
         "</dict></plist>\n";
}

TEST(Launchd, ReadsAJobsProgramScheduleKeepAliveAndLogs) {
  testing::TemporaryFolder folder;
  const auto job = Launchd::job(folder.write(
      "a.plist", plist("<key>Label</key><string>com.example.a</string>"
                       "<key>ProgramArguments</key><array><string>/bin/zsh</string><string>-lc</string>"
                       "<string>cd ~/x &amp;&amp; ~/bin/tool run | tee out</string></array>"
                       "<key>KeepAlive</key><dict><key>SuccessfulExit</key><false/></dict>"
                       "<key>StartCalendarInterval</key><string>whatever</string>"
                       "<key>StandardOutPath</key><string>/tmp/a.log</string>"
                       "<key>StandardErrorPath</key><string>/tmp/a.log</string>")));
  ASSERT_TRUE(job);
  EXPECT_EQ(job->label, "com.example.a");
  EXPECT_EQ(job->program, "/bin/zsh");
  // The text after -lc is split at && and |. The shell's own cd is left out, which leaves
  // ~/bin/tool and tee.
  EXPECT_EQ(job->scriptPrograms, (std::vector<std::string>{"~/bin/tool", "tee"}));
  EXPECT_EQ(job->keepAlive, Launchd::LaunchJob::KeepAlive::conditional);
  // The presence of the schedule key is enough, though its value here is a mere string.
  EXPECT_TRUE(job->scheduled);
  // Both outputs go to the same file, which is listed once.
  EXPECT_EQ(job->logs, (std::vector<std::string>{"/tmp/a.log"}));

  const auto named = Launchd::job(folder.write(
      "b.plist", plist("<key>Label</key><string>b</string><key>Program</key><string>/opt/b</string>"
                       "<key>ProgramArguments</key><array><string>node</string><string>-c</string><string>x</"
                       "string></array>"
                       "<key>KeepAlive</key><string>yes</string><key>Disabled</key><true/>")));
  ASSERT_TRUE(named);
  // Program wins over the first argument, node. Neither is a shell, so the x after -c is not read
  // as a script.
  EXPECT_EQ(named->program, "/opt/b");
  EXPECT_TRUE(named->scriptPrograms.empty());
  // A string is neither a boolean nor a dictionary, so it does not count as keeping the job alive.
  EXPECT_EQ(named->keepAlive, Launchd::LaunchJob::KeepAlive::none);
  EXPECT_TRUE(named->disabled);

  // A shell whose -c is the last argument has no script to read.
  EXPECT_TRUE(
      Launchd::job(folder.write("c.plist",
                                plist("<key>ProgramArguments</key><array><string>/bin/sh</string><string>-c</"
                                      "string></array><key>Label</key><string>c</string>")))
          ->scriptPrograms.empty());
  // Without a label there is no job, even when the program is known.
  EXPECT_FALSE(Launchd::job(folder.write("d.plist", plist("<key>Program</key><string>/x</string>"))));
  EXPECT_FALSE(Launchd::job(folder.write("e.plist", "garbage")));
  // libplist aborts when asked to copy a string holding a NUL byte; such a label is no label.
  EXPECT_FALSE(
      Launchd::job(folder.write("f.plist", plist(std::string("<key>Label</key><string>a\0b</string>", 36)))));
  EXPECT_FALSE(Launchd::job(folder.path() / "missing.plist"));
  // Another program's job whose shared values would be built into half a billion is unreadable.
  EXPECT_FALSE(Launchd::job(folder.write("g.plist", testing::BinaryPropertyList::doublingArrays(
                                                        28, {{"Label", "g"}, {"Program", "/bin/true"}}))));
}

// Another program may leave a FIFO as a job file or a job's log: neither is waited on.
TEST(Launchd, AFifoAsAJobFileOrALogIsNoneWithoutWaiting) {
  testing::TemporaryFolder folder;
  // Opening a FIFO for reading normally blocks until a writer comes, so the test asks whether the
  // call returns at all as well as what it gives.
  EXPECT_TRUE(testing::returnsWithAFifoInPlace(folder.path() / "fifo.plist",
                                               [&] { EXPECT_FALSE(Launchd::job(folder.path() / "fifo.plist")); }));
  EXPECT_TRUE(testing::returnsWithAFifoInPlace(folder.path() / "fifo.log",
                                               [&] { EXPECT_FALSE(Launchd::summarize(folder.path() / "fifo.log")); }));
}

TEST(Launchd, ReadsTheServiceStateFromTopLevelLinesOnly) {
  // Depth is told by the tabs: the state inside endpoints has two and does not replace "running".
  const auto state = Launchd::state(
      "gui/501/com.example.a = {\n\tstate = running\n\truns = 31\n\tpid = 4242\n\tlast exit code = 78: "
      "Function not "
      "implemented\n\tendpoints = {\n\t\tstate = nested\n\t}\n}\n");
  EXPECT_EQ(state.state, "running");
  EXPECT_EQ(state.runs, 31);
  EXPECT_EQ(state.pid, 4242);
  EXPECT_EQ(state.lastExit, "78: Function not implemented");
  // Each field fails alone: the state sits one level too deep, "many" is no number, and 4294967296
  // is 2^32, which would become 0 if cut to 32 bits.
  const auto odd = Launchd::state("x = {\n\t\tstate = running\n\truns = many\n\tpid = 4294967296\n}\n");
  EXPECT_FALSE(odd.state);
  EXPECT_FALSE(odd.runs);
  EXPECT_FALSE(odd.pid);
}

TEST(Launchd, SummarisesTheTailOfALogByLineShape) {
  testing::TemporaryFolder folder;
  std::string text;
  // These lines differ only in their digits, so they count as one shape: 210 of 250 lines, or
  // 0.84. The first of them stands for the shape.
  for (int i = 0; i < 210; ++i)
    text += "tick " + std::to_string(i) + " at 12:00:" + std::to_string(i % 60) + "\n";
  for (int i = 0; i < 40; ++i) text += "other line " + std::string(1, static_cast<char>('a' + i % 26)) + "\n";
  const auto summary = Launchd::summarize(folder.write("a.log", text));
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->lines, 250);
  EXPECT_DOUBLE_EQ(summary->topFraction, 210.0 / 250.0);
  EXPECT_EQ(summary->topLine, "tick 0 at 12:00:0");
  EXPECT_EQ(summary->size, static_cast<int64_t>(text.size()));

  // A long log is read from 64 KiB before its end, and the partial first line is dropped.
  std::string big(100000 - 11, 'x');
  big += "\nlast line\n";
  // The file is 100000 bytes, so reading starts at byte 34464, amid the x's. That partial line
  // goes and one line is left.
  const auto tail = Launchd::summarize(folder.write("big.log", big));
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->lines, 1);
  EXPECT_EQ(tail->topLine, "last line");
  // Exactly 65536 bytes: reading starts at byte 0, so the first line is whole and must not be
  // dropped.
  const auto whole = Launchd::summarize(folder.write("exact.log", std::string(65535, 'y') + "\n"));
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->lines, 1);
  EXPECT_EQ(whole->topLine.size(), 160u);
  EXPECT_FALSE(Launchd::summarize(folder.write("empty.log", "")));
  EXPECT_FALSE(Launchd::summarize(folder.write("blank.log", "\n  \n")));
}

TEST(Launchd, ListsTheRunningServicesOfTheDomain) {
  // Only entries with a positive pid count, so "-" and 0 are passed over. The inner "services = {"
  // is no entry, and spaces separate as well as tabs. The brace after one tab closes the block, so
  // 999 is not taken.
  const auto services = Launchd::servicePids(
      "gui/501 = {\n\tservices = {\n\t\t123\t0\tcom.a\n\t\t-\t78\tcom.b\n\t\t0\t0\tcom.c\n\t\tservices = {\n"
      "\t\t124 0 com.d\n\t}\n\t\t999\t0\tcom.after\n}\n");
  EXPECT_EQ(services, (std::map<int32_t, std::string>{{123, "com.a"}, {124, "com.d"}}));
  EXPECT_TRUE(Launchd::servicePids("nothing here").empty());
}

}  // namespace
}  // namespace ostrel
