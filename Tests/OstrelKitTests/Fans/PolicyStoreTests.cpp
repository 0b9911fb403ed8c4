/*
 * Writes, damages and reads back the fan policy file through PolicyStore, with a temporary folder
 * as the system root. The fixture sets that root up before each test, so PolicyStore::path()
 * resolves below it and tests can lay files there by hand or let save make them. Save tests look
 * at the bytes, modes and leftover files on disk; load tests check both the returned map and the
 * lines handed to the report callback.
 */
#include "OstrelKit/Fans/PolicyStore.h"

#include "OstrelKit/Fans/FanControlError.h"
#include "Platform/SystemPaths.h"
#include "Support/Numbers.h"
#include "Support/StoppedWriter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <sstream>
#include <vector>

namespace ostrel {
namespace {

using testing::inf;

class PolicyStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("ostrel-policy-store-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    scope_.emplace(SystemPaths::Scope::Roots{.root = root_});
  }
  void TearDown() override {
    scope_.reset();
    std::filesystem::remove_all(root_);
  }
  // Writes the text as it is, past the checks save makes, so tests can lay damaged files. The
  // folder is made here because no save may have run yet, and the temporary stream is closed at
  // the end of its statement, so a load right after it sees the whole text.
  void store(const std::string& text) {
    std::filesystem::create_directories(PolicyStore::path().parent_path());
    std::ofstream(PolicyStore::path()) << text;
  }
  std::string stored() {
    std::ifstream in(PolicyStore::path());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path root_;
  std::optional<SystemPaths::Scope> scope_;
};

TEST_F(PolicyStoreTest, PathLiesBelowTheSystemRoot) {
  EXPECT_EQ(PolicyStore::path(), root_ / "Library/Application Support/dev.ostrel/fan-policies.json");
}

TEST_F(PolicyStoreTest, SaveCreatesTheFolderAndLoadGivesTheMapBack) {
  FanPolicyMap policies{
      {0, FanPolicy::fixed(inf)}, {1, FanPolicy::curve(FanCurve::quiet())}, {10, FanPolicy::fixed(2400)}};
  PolicyStore::save(policies, PolicyStore::path());
  EXPECT_EQ(PolicyStore::load(PolicyStore::path()), policies);
  // JSON has no number for infinity, so the speed has to be written as the string "inf"; the round
  // trip above would not notice another spelling.
  EXPECT_NE(stored().find(R"("0":{"fixed":{"rpm":"inf"}})"), std::string::npos);

  struct stat file {
  }, folder{};
  ASSERT_EQ(::stat(PolicyStore::path().c_str(), &file), 0);
  ASSERT_EQ(::stat(PolicyStore::path().parent_path().c_str(), &folder), 0);
  // The mask drops the file type bits but keeps setuid, setgid and sticky, so equality with 0644
  // also shows that none of those is set.
  EXPECT_EQ(file.st_mode & 07777, 0644u);
  EXPECT_EQ(folder.st_mode & 07777, 0755u);
}

// A daemon killed while saving (kill -9) leaves its temporary file beside the policies; the next
// save removes it.
TEST_F(PolicyStoreTest, ASaveKilledHalfWayLeavesNothingBehindForGood) {
  PolicyStore::save({{0, FanPolicy::fixed(2000)}}, PolicyStore::path());
  // Lists the folder afresh on each call. The order of a directory listing is unspecified, so
  // whole lists are compared only where a single name is expected.
  const auto names = [] {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(PolicyStore::path().parent_path()))
      found.push_back(entry.path().filename());
    return found;
  };
  {
    testing::StoppedWriter writer([] {
      PolicyStore::save({{0, FanPolicy::fixed(1000)}}, PolicyStore::path());
    });
    ASSERT_TRUE(writer.stopped());
    // Two names show that the save was stopped with its temporary file already made; without that,
    // the check after the next save could pass with nothing to clean up.
    EXPECT_EQ(names().size(), 2u) << "the policies and the killed save's temporary file";
  }
  PolicyStore::save({{0, FanPolicy::fixed(1500)}}, PolicyStore::path());
  EXPECT_EQ(names(), std::vector<std::string>{"fan-policies.json"});
  EXPECT_EQ(PolicyStore::load(PolicyStore::path()), (FanPolicyMap{{0, FanPolicy::fixed(1500)}}));
}

TEST_F(PolicyStoreTest, SaveRefusesInvalidPoliciesAndKeepsTheOldFile) {
  PolicyStore::save({{0, FanPolicy::fixed(2000)}}, PolicyStore::path());
  std::string before = stored();
  struct Row {
    FanPolicy policy;
    const char* text;
  };
  const Row rows[] = {
      {FanPolicy::fixed(std::numeric_limits<double>::quiet_NaN()), "invalid fan speed"},
      {FanPolicy::fixed(-inf), "invalid fan speed"},
      {FanPolicy::fixed(-1), "invalid fan speed"},
      {FanPolicy::curve(FanCurve({{60, 0}, {60, 1}}, CurveSensor::cpu)),
       "invalid curve point '60:min,60:1' (expected TEMP:RPM|min|max, e.g. 50:min,70:3000,85:max)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    try {
      // The bad policy goes in at fan 1 beside a valid one for fan 0. A save that wrote just the
      // valid entry would turn the stored 2000 into 1000, which the comparison with the old text
      // catches.
      PolicyStore::save({{0, FanPolicy::fixed(1000)}, {1, row.policy}}, PolicyStore::path());
      ADD_FAILURE() << "saved";
    } catch (const FanControlError& error) {
      EXPECT_STREQ(error.what(), row.text);
    }
    EXPECT_EQ(stored(), before);
  }
}

TEST_F(PolicyStoreTest, SaveIntoAnUnwritablePlaceThrows) {
  std::filesystem::create_directories(root_ / "Library");
  // A regular file in the place of a parent folder makes the folder's creation fail even for root,
  // whom permission bits would not stop.
  std::ofstream(root_ / "Library/Application Support") << "a file where the folder should be";
  EXPECT_THROW(PolicyStore::save({{0, FanPolicy::fixed(1000)}}, PolicyStore::path()), std::system_error);
}

TEST_F(PolicyStoreTest, LoadIgnoresDamagedFilesWholeButKeepsThemAsideAndSaysSo) {
  std::vector<std::string> reports;
  auto report = [&reports](const std::string& line) { reports.push_back(line); };
  EXPECT_TRUE(PolicyStore::load(PolicyStore::path(), report).empty());  // no file
  EXPECT_TRUE(reports.empty());
  auto aside = PolicyStore::path().string() + ".damaged";
  // The last two texts hold a valid fan 0, yet the map must come back empty: an unknown policy
  // kind, or a string where an object belongs, spoils the whole file and not just its own entry.
  for (const char* text : {"not json", "[1,2]", "", R"({"0":{"fixed":{"rpm":1000}},"2":{"unknown":{}}})",
                           R"({"0":{"fixed":{"rpm":1000}},"1":"fixed"})"}) {
    SCOPED_TRACE(text);
    store(text);
    reports.clear();
    EXPECT_TRUE(PolicyStore::load(PolicyStore::path(), report).empty());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].starts_with(PolicyStore::path().string() + ": ")) << reports[0];
    EXPECT_TRUE(reports[0].ends_with("; kept as " + aside)) << reports[0];
    std::ifstream kept(aside);
    // Each round must replace the copy kept by the round before, since the kept text has to equal
    // this round's.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), text);
  }
}

// Only a regular file at that very name is read: a link there (to a file of valid policies, or to
// one that holds none) is not followed, a FIFO is not waited on, and neither is kept aside.
TEST_F(PolicyStoreTest, LoadReadsNoLinkAndNoFifoAtItsPath) {
  const auto target = root_ / "elsewhere.json";
  std::ofstream(target) << R"({"0":{"fixed":{"rpm":1000}}})";
  struct Case {
    const char* what;
    std::function<void()> lay;
    std::string said;
  };
  const std::vector<Case> cases{
      {"a link to policies", [&] { std::filesystem::create_symlink(target, PolicyStore::path()); }, "a symbolic link"},
      {"a link to nothing", [&] { std::filesystem::create_symlink(root_ / "none", PolicyStore::path()); },
       "a symbolic link"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(PolicyStore::path().c_str(), 0600), 0); }, "not a regular file"},
      {"a folder", [&] { std::filesystem::create_directory(PolicyStore::path()); }, "not a regular file"},
  };
  for (const auto& layout : cases) {
    SCOPED_TRACE(layout.what);
    std::filesystem::create_directories(PolicyStore::path().parent_path());
    // Removes what the case before laid. A link is removed itself, not what it points to, so the
    // target survives for the check at the end.
    std::filesystem::remove_all(PolicyStore::path());
    layout.lay();
    std::vector<std::string> reports;
    EXPECT_TRUE(PolicyStore::load(PolicyStore::path(), [&](const std::string& line) { reports.push_back(line); }).empty());
    EXPECT_EQ(reports, std::vector<std::string>{PolicyStore::path().string() + ": " + layout.said + "; not read"});
    EXPECT_FALSE(std::filesystem::exists(PolicyStore::path().string() + ".damaged"));
  }
  std::ifstream kept(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()),
            R"({"0":{"fixed":{"rpm":1000}}})");
}

TEST_F(PolicyStoreTest, LoadDropsBadEntriesOnly) {
  // "07", "+7" and " 7" would all read as 7 to a lenient number parser and could overwrite fan 7's
  // automatic policy, so only the plain decimal spelling counts. 99999999999 is beyond a 32-bit
  // int, and fan 5's curve goes down from 80 to 60 degrees. Of the thirteen entries, 1, 4 and 7
  // remain.
  store(
      R"({"0":{"fixed":{"rpm":-5}},"1":{"fixed":{"rpm":2000}},"7":{"auto":{}},"07":{"fixed":{"rpm":1}},)"
      R"("+7":{"fixed":{"rpm":1}}," 7":{"fixed":{"rpm":1}},"-1":{"fixed":{"rpm":1}},"-0":{"fixed":{"rpm":1}},"x":{"fixed":{"rpm":1}},)"
      R"("99999999999":{"fixed":{"rpm":1}},"3":{"fixed":{"rpm":"nan"}},"4":{"fixed":{"rpm":"inf"}},)"
      R"("5":{"curve":{"_0":{"points":[{"temperature":80,"rpm":1},{"temperature":60,"rpm":0}],"sensor":"cpu"}}}})");
  FanPolicyMap expected{{1, FanPolicy::fixed(2000)}, {4, FanPolicy::fixed(inf)}, {7, FanPolicy::automatic()}};
  std::vector<std::string> reports;
  EXPECT_EQ(PolicyStore::load(PolicyStore::path(), [&](const std::string& line) { reports.push_back(line); }),
            expected);
  // All ten dropped keys come in one line, sorted by character code: space, plus and minus come
  // before the digits, and x after them.
  EXPECT_EQ(reports,
            std::vector<std::string>{PolicyStore::path().string() +
                                     R"(: dropped " 7", "+7", "-0", "-1", "0", "07", "3", "5", )"
                                     R"("99999999999", "x" (no fan number or no valid policy); kept as )" +
                                     PolicyStore::path().string() + ".damaged"});
  EXPECT_TRUE(std::filesystem::exists(PolicyStore::path().string() + ".damaged"));

  // A file that holds nothing bad is left alone.
  PolicyStore::save(expected, PolicyStore::path());
  // Removed first, or the copy kept by the load above would make the last check fail.
  std::filesystem::remove(PolicyStore::path().string() + ".damaged");
  EXPECT_EQ(PolicyStore::load(PolicyStore::path(), [](const std::string& line) { ADD_FAILURE() << line; }),
            expected);
  EXPECT_FALSE(std::filesystem::exists(PolicyStore::path().string() + ".damaged"));
}

}  // namespace
}  // namespace ostrel
