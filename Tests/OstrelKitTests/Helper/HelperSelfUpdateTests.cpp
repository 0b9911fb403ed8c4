/*
 * Runs the daemon's self-update against a temporary system root, from choosing a source to
 * replacing the installed file. Each test writes a signed script as the candidate, calls update
 * through check, and compares the outcome, the installed bytes and the staging file beside them.
 * The expected reasons also show the order of the checks: ownership and place, identical contents,
 * signature, then the reported version. Tests that need files owned by root are skipped for other
 * accounts.
 */
#include "OstrelKit/Helper/HelperSelfUpdate.h"
#include "Platform/CodeSigning/CodeSigning.h"
#include "Platform/Files/NewFolders.h"
#include "Platform/SystemPaths.h"
#include "Platform/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>

namespace ostrel {
namespace {

using namespace HelperSelfUpdate;

// Reads in binary so that the appended signature bytes are compared exactly. A file that cannot be
// opened reads as empty.
std::string updateContents(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// A temporary system root with an installed daemon and the app's copy in /Applications. The
// candidates are small scripts: a signature block appended after their "exit" is never read by
// the shell, so they stay runnable once signed.
class HelperSelfUpdateTest : public ::testing::Test {
 protected:
  TemporaryFolder root{"self-update"};
  // Declared after root because it takes root's path; members are destroyed in reverse, so the
  // scope ends before the folder goes.
  SystemPaths::Scope scope{{.root = root.path()}};
  // A fresh key for each test, so the team identifier differs between runs and expected reasons
  // are built from it.
  SigningKey team = SigningKey::generate();
  std::filesystem::path installed = root / "Library/PrivilegedHelperTools/dev.ostrel.helper";
  std::filesystem::path source = root / "Applications/Ostrel.app/Contents/Helpers/ostrel-helper";

  void SetUp() override {
    // Only the folder of the source is made here; each test decides whether a candidate exists and
    // what it contains.
    NewFolders::make(installed.parent_path());
    NewFolders::make(source.parent_path());
    writeScript(installed, "echo 1.1.13", &team, "dev.ostrel.helper");
  }

  // The printVersion text is pasted into the shell branch as it stands, so a case can add
  // commands, such as an exit 3 that runs before the script's own exit 0. A null key leaves the
  // file unsigned.
  static void writeScript(const std::filesystem::path& path, const std::string& printVersion,
                          const SigningKey* key, const std::string& identifier) {
    // Removing first gives a new file with a new owner and mode. Writing over the old one would
    // keep whatever an earlier case had changed.
    std::filesystem::remove(path);
    std::ofstream(path) << "#!/bin/sh\nif [ \"$1\" = --print-version ]; then " << printVersion
                        << "; exit 0; fi\nexit 0\n";
    std::filesystem::permissions(path, std::filesystem::perms(0755));
    // Signing comes last, since the signature has to cover the finished contents.
    if (key) CodeSigning::sign(path, *key, identifier);
  }

  // The default time-out only guards against a hang; the one test of the time-out passes its own.
  Outcome check(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    return update(source, installed, team.teamIdentifier(), "1.1.13", timeout);
  }

  // The staged copy sits next to the installed file under the same name plus ".new"; each outcome,
  // accepted or refused, must leave none behind.
  bool stagingLeft() const { return std::filesystem::exists(installed.string() + ".new"); }
};

// Only root's files are sources and staged copies (CI runs as root; elsewhere these are skipped).
class HelperSelfUpdateAsRoot : public HelperSelfUpdateTest {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so the base set-up and the test body do not run.
    if (::geteuid() != 0) GTEST_SKIP() << "a source must be root's, and staging hands the candidate to root";
    HelperSelfUpdateTest::SetUp();
  }
};

TEST_F(HelperSelfUpdateAsRoot, SourcesMustBeRegularFilesOfAnInstalledApplication) {
  writeScript(source, "echo 1.1.14", &team, "dev.ostrel.helper");
  EXPECT_EQ(acceptableSource(source), source);

  // The link lies in Applications and points to a source accepted just above, so the refusal can
  // come from nothing but its being a link.
  auto link = root / "Applications/link-to-helper";
  std::filesystem::create_symlink(source, link);
  EXPECT_EQ(acceptableSource(link), std::nullopt);

  struct Case {
    const char* path;
    bool accepted;
  };
  // An Applications folder counts at the top or under an account's home. In Users/Applications/h
  // that name stands where the account should be, so it is refused, as are a build folder, a
  // mounted volume and a translocated copy.
  for (auto [path, accepted] :
       {Case{"Users/ana/Applications/Ostrel.app/h", true}, Case{"home/ana/Applications/h", true},
        Case{"usr/local/lib/ostrel/Ostrel.app/Contents/Helpers/ostrel-helper", true},
        Case{"home/ana/.local/lib/ostrel/Ostrel.app/Contents/Helpers/ostrel-helper", true},
        Case{"home/ana/src/ostrel/build-run/Ostrel.app/Contents/Helpers/ostrel-helper", false},
        Case{"Volumes/Ostrel/Ostrel.app/h", false}, Case{"Users/Applications/h", false},
        Case{"Applications/AppTranslocation/x/h", false}, Case{"tmp/h", false}}) {
    auto candidate = root / path;
    NewFolders::make(candidate.parent_path());
    std::ofstream(candidate) << "x";
    // Not executable, yet accepted: the source check looks at place, kind and ownership, and
    // running the file is a later step.
    std::filesystem::permissions(candidate, std::filesystem::perms(0644));
    EXPECT_EQ(acceptableSource(candidate).has_value(), accepted) << path;
  }
  // A folder is not a regular file, and a missing path gives no source rather than an error.
  EXPECT_EQ(acceptableSource(root / "Applications"), std::nullopt);
  EXPECT_EQ(acceptableSource(root / "Applications/missing"), std::nullopt);

  // The flag true marks this refusal; the cases below set it too when no version is reported, but
  // not for a bad signature or an old version.
  auto rejected = update(link, installed, team.teamIdentifier(), "1.1.13");
  EXPECT_EQ(rejected,
            Outcome(Rejected{
                link.string() + " is not usable right now (missing, a link, or not in Applications)", true}));
}

TEST_F(HelperSelfUpdateAsRoot, IdenticalCopyIsUnchangedWithoutStaging) {
  // copy_file throws if its target exists, so this relies on SetUp leaving the source unwritten.
  std::filesystem::copy_file(installed, source);
  EXPECT_EQ(check(), Outcome(Unchanged{}));
  EXPECT_FALSE(stagingLeft());

  // Compared a piece at a time: files of several pieces that differ in their last byte only.
  std::string large(200000, 'x');
  // Truncating keeps the owner and mode. Neither file has a signature now, so Unchanged shows that
  // contents are compared before signatures.
  std::ofstream(installed, std::ios::binary | std::ios::trunc) << large;
  std::ofstream(source, std::ios::binary | std::ios::trunc) << large;
  EXPECT_EQ(check(), Outcome(Unchanged{}));
  large.back() = 'y';
  std::ofstream(source, std::ios::binary | std::ios::trunc) << large;
  // One differing byte takes the copy past the comparison, and the missing signature then stops
  // it.
  EXPECT_EQ(check(), Outcome(Rejected{source.string() + " is not signed by team " + team.teamIdentifier()}));
}

TEST_F(HelperSelfUpdateAsRoot, StampChangesWithTheFileNotWithReading) {
  writeScript(source, "echo 2.0", &team, "dev.ostrel.helper");
  auto first = stamp(source);
  ASSERT_TRUE(first);
  // Reading may move the access time, which must not count as a change.
  updateContents(source);
  EXPECT_EQ(stamp(source), first);
  writeScript(source, "echo 2.1", &team, "dev.ostrel.helper");  // a new file in its place
  EXPECT_NE(stamp(source), first);
  EXPECT_EQ(stamp(root / "Applications/missing"), std::nullopt);
}

TEST_F(HelperSelfUpdateAsRoot, OnlyANewerCopySignedAsTheTeamsDaemonReplacesIt) {
  auto other = SigningKey::generate();
  std::string src = source.string();
  struct Case {
    std::string name;
    std::string printVersion;
    const SigningKey* key;
    std::string identifier;
    Outcome outcome;
  };
  // The first three print 9.9.9, which would be newer, so the signature alone must refuse them.
  // The right team with the app's identifier is refused as well. A version followed by a blank
  // line still reads as 1.1.13, and one printed before a failing exit is not believed.
  std::vector<Case> cases{
      {"unsigned", "echo 9.9.9", nullptr, "",
       Rejected{src + " is not signed by team " + team.teamIdentifier()}},
      {"other team", "echo 9.9.9", &other, "dev.ostrel.helper",
       Rejected{src + " is not signed by team " + team.teamIdentifier()}},
      {"app identifier", "echo 9.9.9", &team, "dev.ostrel.app",
       Rejected{src + " is not signed by team " + team.teamIdentifier()}},
      {"same version", "echo 1.1.13; echo", &team, "dev.ostrel.helper",
       Rejected{src + " is version 1.1.13, not newer than 1.1.13"}},
      {"older", "echo 1.1.9", &team, "dev.ostrel.helper",
       Rejected{src + " is version 1.1.9, not newer than 1.1.13"}},
      {"silent", "true", &team, "dev.ostrel.helper", Rejected{src + " did not report a version", true}},
      {"failing", "echo 9.9.9; exit 3", &team, "dev.ostrel.helper",
       Rejected{src + " did not report a version", true}},
  };
  auto before = updateContents(installed);
  for (const auto& c : cases) {
    writeScript(source, c.printVersion, c.key, c.identifier);
    EXPECT_EQ(check(), c.outcome) << c.name;
    // A refusal must leave the installed daemon byte for byte as it was.
    EXPECT_EQ(updateContents(installed), before) << c.name;
    EXPECT_FALSE(stagingLeft()) << c.name;
  }

  // As text 1.1.20 and 1.1.13 differ in the last part, 20 against 13, which is compared as a
  // number, so the copy is newer and goes in.
  writeScript(source, "echo 1.1.20", &team, "dev.ostrel.helper");
  EXPECT_EQ(check(), Outcome(Updated{"1.1.20"}));
  EXPECT_EQ(updateContents(installed), updateContents(source));
  EXPECT_EQ(std::filesystem::status(installed).permissions(), std::filesystem::perms(0755));
  EXPECT_FALSE(stagingLeft());
}

// What root takes as its own code is what only root could have put there, whoever signed it: a
// copy that another account could change is never read nor run, and says why. A folder others may
// write is root's alone only with its sticky bit (as /tmp), where nobody may replace root's file.
TEST_F(HelperSelfUpdateAsRoot, ACopyAnotherAccountCouldChangeIsNeverTaken) {
  constexpr uid_t nobody = 65534;
  const auto app = root / "Applications/Ostrel.app";
  const auto helpers = source.parent_path();
  // The candidate creates this file when asked for its version, so its presence proves that the
  // script was run.
  const auto ran = root / "ran";
  struct Case {
    std::string name;
    std::function<void()> loosen;
    std::optional<std::filesystem::path> named;  // the path the reason names; none: taken
  };
  // Ownership and mode are tested separately, on the file and on folders above it. Group write on
  // a folder is enough to refuse it: 0775 fails although others may not write.
  const std::vector<Case> cases = {
      {"folder of another account", [&] { ::chown(app.c_str(), nobody, nobody); }, app},
      {"folder others may write", [&] { ::chmod(helpers.c_str(), 0777); }, helpers},
      {"folder of the group", [&] { ::chmod(helpers.c_str(), 0775); }, helpers},
      {"file of another account", [&] { ::chown(source.c_str(), nobody, nobody); }, source},
      {"file others may write", [&] { ::chmod(source.c_str(), 0757); }, source},
      {"sticky folder others may write", [&] { ::chmod(helpers.c_str(), 01777); }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(ran);
    writeScript(installed, "echo 1.1.13", &team, "dev.ostrel.helper");
    writeScript(source, "touch '" + ran.string() + "'; echo 2.0", &team, "dev.ostrel.helper");
    ::chown(app.c_str(), 0, 0);
    ::chmod(helpers.c_str(), 0755);
    // Must follow the resets above: writeScript makes a new file owned by root, and the app and
    // helpers folders go back to root and 0755, so each case loosens one thing only.
    c.loosen();
    const Outcome outcome = check();
    if (!c.named) {
      EXPECT_EQ(outcome, Outcome(Updated{"2.0"}));
      continue;
    }
    // The two earlier steps refuse as well, so an unsuitable copy gets neither a stamp nor
    // acceptance before update is reached.
    EXPECT_EQ(stamp(source), std::nullopt);
    EXPECT_EQ(acceptableSource(source), std::nullopt);
    const auto* rejected = std::get_if<Rejected>(&outcome);
    ASSERT_NE(rejected, nullptr);
    // Only the start is compared, up to the path at fault; the text after it is left open.
    EXPECT_TRUE(rejected->reason.starts_with(source.string() + " is not root's: " + c.named->string()))
        << rejected->reason;
    EXPECT_FALSE(std::filesystem::exists(ran));
    EXPECT_NE(updateContents(installed), updateContents(source));
    EXPECT_FALSE(stagingLeft());
  }
}

// A candidate larger than any daemon is refused before a byte of it is copied (a sparse file:
// its size costs no room).
TEST_F(HelperSelfUpdateAsRoot, ACandidateLargerThanADaemonIsRefusedBeforeItIsCopied) {
  writeScript(source, "echo 2.0", &team, "dev.ostrel.helper");
  // Growing the file to one byte past the limit also spoils its signature, so the size reason
  // shows which check comes first.
  ASSERT_EQ(::truncate(source.c_str(), largestCandidate + 1), 0);
  EXPECT_EQ(check(), Outcome(Rejected{source.string() + " is larger than a daemon can be (" +
                                      std::to_string(largestCandidate + 1) + " bytes)"}));
  EXPECT_FALSE(stagingLeft());
  EXPECT_EQ(updateContents(installed).find("2.0"), std::string::npos);
}

TEST_F(HelperSelfUpdateAsRoot, CandidateThatHangsIsStoppedAndRejected) {
  // With exec the shell becomes the sleep, so stopping one process ends it. A plain sleep would be
  // a child that could outlive the shell.
  writeScript(source, "exec sleep 30", &team, "dev.ostrel.helper");
  // 200 ms against a sleep of 30 s: the result has to come from the time-out, and it reads the
  // same as a silent script.
  EXPECT_EQ(check(std::chrono::milliseconds(200)),
            Outcome(Rejected{source.string() + " did not report a version", true}));
  EXPECT_FALSE(stagingLeft());
}

TEST_F(HelperSelfUpdateAsRoot, LeftoverStagingFileIsReplaced) {
  // The leftover uses the exact staging name, so an update that insisted on creating a new file
  // there would fail.
  std::ofstream(installed.string() + ".new") << "left by a crash";
  writeScript(source, "echo 2.0", &team, "dev.ostrel.helper");
  EXPECT_EQ(check(), Outcome(Updated{"2.0"}));
  EXPECT_FALSE(stagingLeft());
}

}  // namespace
}  // namespace ostrel
