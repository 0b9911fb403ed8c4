/*
 * Checks which session records below a home folder are reported as live, and the test for whether
 * a process exists. The listing takes that test as a function, so made-up pids can stand for
 * running or ended processes.
 */
#include "AgentCore/Agents/ClaudeSessions.h"

#include <unistd.h>

#include <limits>
#include <set>

#include <gtest/gtest.h>

#include "Support/TemporaryFolder.h"

namespace ostrel {
namespace {

using testing::TemporaryFolder;

TEST(ClaudeSessions, ReadsValidRecordsOfLiveProcessesSortedByPid) {
  TemporaryFolder folder;
  const AgentHome home{folder.path().native()};
  const auto record = [&](const std::string& file, const std::string& json) {
    folder.write(".claude/sessions/" + file, json);
  };
  record("a.json", R"({"sessionId": "a", "pid": 900, "cwd": "/w/a", "startedAt": 1500000, "extra": [1]})");
  record("b.json", R"({"sessionId": "b", "pid": 120, "name": 5, "status": "busy", "version": "2.1"})");
  // A pid written as 450.0 is a whole number and counts, while a start time that is not a number
  // is dropped without losing the record.
  record("c.json", R"({"sessionId": "c", "pid": 450.0, "startedAt": "yesterday"})");
  record("dead.json", R"({"sessionId": "dead", "pid": 777})");
  record("no-id.json", R"({"pid": 300})");
  record("pid-text.json", R"({"sessionId": "t", "pid": "301"})");
  record("pid-zero.json", R"({"sessionId": "z", "pid": 0})");
  record("pid-minus-one.json", R"({"sessionId": "m", "pid": -1})");
  record("pid-fraction.json", R"({"sessionId": "f", "pid": 302.5})");
  // This is 2^32 + 302, which would pass for pid 302 if it were cut to 32 bits before the range
  // check.
  record("pid-too-big.json", R"({"sessionId": "g", "pid": 4294967598})");
  record("pid-huge-double.json", R"({"sessionId": "h", "pid": 1e300})");
  record("not-json.json", "{");
  record("array.json", R"([{"sessionId": "x", "pid": 303}])");
  record("other.txt", R"({"sessionId": "o", "pid": 304})");
  folder.mkdir(".claude/sessions/folder.json");

  // A multiset keeps repeats, so asking twice about one pid would fail the comparison below.
  std::multiset<int32_t> asked;
  const auto sessions = ClaudeSessions::live(home, [&](int32_t pid) {
    asked.insert(pid);
    return pid != 777;
  });
  EXPECT_EQ(asked, (std::multiset<int32_t>{120, 450, 777, 900}));  // only for valid records
  ASSERT_EQ(sessions.size(), 3u);
  EXPECT_EQ(sessions[0],
            (ClaudeLiveSession{"b", 120, std::nullopt, std::nullopt, "busy", std::nullopt, "2.1"}));
  EXPECT_EQ(sessions[1], (ClaudeLiveSession{"c", 450}));
  // startedAt is in milliseconds: 1500000 becomes 1500 seconds.
  EXPECT_EQ(sessions[2],
            (ClaudeLiveSession{"a", 900, "/w/a", std::nullopt, std::nullopt, dateFromSeconds(1500)}));
}

TEST(ClaudeSessions, SamePidKeepsListingOrderAndMissingFolderGivesNothing) {
  TemporaryFolder folder;
  const AgentHome home{folder.path().native()};
  EXPECT_TRUE(ClaudeSessions::live(home, [](int32_t) { return true; }).empty());
  folder.write(".claude/sessions/one.json", R"({"sessionId": "one", "pid": 5})");
  folder.write(".claude/sessions/two.json", R"({"sessionId": "two", "pid": 5})");
  const auto sessions = ClaudeSessions::live(home, [](int32_t) { return true; });
  ASSERT_EQ(sessions.size(), 2u);
  // Directory order is not fixed, so the test asks only that both records survive, not which comes
  // first.
  EXPECT_NE(sessions[0].sessionId, sessions[1].sessionId);
}

TEST(ClaudeSessions, NullSignalTestNeverCallsAGroupAlive) {
  EXPECT_TRUE(ClaudeSessions::processExists(::getpid()));
  EXPECT_FALSE(ClaudeSessions::processExists(0));   // kill(0, 0) reaches our own group
  EXPECT_FALSE(ClaudeSessions::processExists(-1));  // kill(-1, 0) reaches every process
  // Linux pids stay far below this value, so no process can have it.
  EXPECT_FALSE(ClaudeSessions::processExists(std::numeric_limits<int32_t>::max()));
}

}  // namespace
}  // namespace ostrel
