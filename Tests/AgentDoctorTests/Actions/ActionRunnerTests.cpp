/*
 * Runs ActionRunner::perform on hand-built steps against a throwaway home folder, then compares
 * the result, the repair log, the backups and the files on disk with what a repair may do. The
 * fixture's `home` supplies a DoctorEnvironment whose commands, live processes and signals are
 * scripted and recorded, so no real program or process is involved. Most tests follow one path:
 * write a file, hash it as the check would, perform a step carrying that hash, and read the bytes
 * back. Refusals are held to more than a false `ok`: the file, its backups and any folder a link
 * leads to must be untouched. The tests at the end call EditGuard directly with a path and a home
 * folder and expect a yes or no.
 */
#include "AgentCore/Text/Sha256.h"
#include "AgentDoctor/Actions/ActionRunner.h"
#include "AgentDoctor/Actions/BackupFolder.h"
#include "AgentDoctor/Actions/CheckedFile.h"
#include "AgentDoctor/Actions/EditGuard.h"
#include "AgentDoctor/DoctorError.h"
#include "AgentDoctor/Text/PlistDocument.h"

#include "Support/DoctorHome.h"
#include "Support/FifoInPlace.h"
#include "Support/FileSizeLimit.h"
#include "Support/ScopedVariable.h"
#include "Support/Unprivileged.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>

namespace ostrel {
namespace {

// Reads in binary and through links. A file that cannot be opened gives an empty string, the same
// as an empty file, so a test that has to tell the two apart asks std::filesystem::exists as well.
std::string contents(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// The file as a check reads it, for the steps that change a file only while it is so.
std::string asRead(const std::string& path) {
  // The hash is taken at the moment of the call, so a test that wants the state the check saw must
  // call this before it changes the file. The stream follows links: for a link it is the hash of
  // the target's bytes.
  return Sha256::hex(contents(path));
}

// Counts a last line that has no newline and gives an empty vector for a missing file, so a size
// of 1 shows both that the log exists and that it holds a single entry.
std::vector<std::string> lines(const std::string& path) {
  std::vector<std::string> result;
  std::ifstream stream(path);
  for (std::string line; std::getline(stream, line);) result.push_back(line);
  return result;
}

// The id and kind given here come back in the repair log: a step on /bin/true is logged as " fix
// item|fix|0 true" after its time. The tests that compare whole log lines depend on both values.
Action action(std::vector<Step> steps) {
  return Action{"item|fix|0", ActionKind::fix, "t", "s", std::move(steps), false};
}

// GoogleTest builds a new fixture for each test, so no file, scripted result or recorded command
// carries over from one test to the next. `env` is initialized from `home` and must stay declared
// after it. Results put into `home.executions` or `home.live` later, in a test's body, still reach
// the runner through `env`.
class ActionRunnerTest : public ::testing::Test {
 protected:
  testing::DoctorHome home;
  DoctorEnvironment env = home.environment();
  // The time in the name is fixed, so repairs made within one test land in the same folder. The
  // tests on colliding and repeated copies build on that.
  std::string backupFolder() const { return env.backupRoot + "/2025-06-15T150640Z"; }
};

// Neither the log nor the backup folder may be prepared ahead of a step that needs it: an empty
// action has to leave the disk as it found it.
TEST_F(ActionRunnerTest, AnActionWithoutStepsSucceedsAndTouchesNothing) {
  const auto result = ActionRunner::perform(action({}), env);
  EXPECT_TRUE(result.ok);
  EXPECT_TRUE(result.log.empty());
  EXPECT_TRUE(result.backups.empty());
  EXPECT_FALSE(std::filesystem::exists(env.logFile));
  EXPECT_FALSE(std::filesystem::exists(env.backupRoot));
}

TEST_F(ActionRunnerTest, StopsAtTheFirstFailureAndLogsEachAttemptedStepOnOneLine) {
  // A scripted result is the exit status and the output, keyed by the command line joined with
  // spaces. /bin/true has no entry here and still succeeds, so a test scripts just the commands
  // that should fail.
  home.executions["/bin/false"] = {1, "first line\nsecond line\n"};
  const auto result = ActionRunner::perform(
      action({Step::Run{"/bin/true", {}}, Step::Run{"/bin/false", {}}, Step::Run{"/bin/never", {}}}), env);
  EXPECT_FALSE(result.ok);
  // Two entries for three steps: the one after the failure is neither run nor mentioned.
  ASSERT_EQ(result.log.size(), 2u);
  EXPECT_EQ(result.log[0], "\u2713 true");
  // The result shown to the user keeps the line break inside the output and drops the one at its
  // end. The log file turns the inner break into a space, because there one attempt must stay one
  // line.
  EXPECT_EQ(result.log[1], "\u2717 false \u2014 first line\nsecond line");
  EXPECT_EQ(home.executed.size(), 2u);
  const auto logged = lines(env.logFile);
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_TRUE(logged[0].ends_with(" fix item|fix|0 true"));
  EXPECT_TRUE(logged[1].ends_with(" fix item|fix|0 false failed: first line second line"));
  // Taking the known ending off the line leaves the time and nothing else: ten characters of date,
  // a T, eight of time with colons and a Z make 20. The backup folder's name leaves the colons out
  // and has 18.
  EXPECT_EQ(logged[0].size() - std::string(" fix item|fix|0 true").size(), 20u);  // "2025-…T…Z"

  // Later repairs append; nothing earlier is rewritten.
  ActionRunner::perform(action({Step::Run{"/bin/true", {}}}), env);
  // The log held two lines and one more step makes three. Comparing the first line too catches a
  // rewrite that would happen to end with the right count.
  EXPECT_EQ(lines(env.logFile).size(), 3u);
  EXPECT_EQ(lines(env.logFile)[0], logged[0]);
}

// The log is settled before the first step runs. If its path is a link or belongs to someone else,
// the whole action is refused, so the single entry in the result speaks of the log and not of the
// step. The ownership cases give files to another user id, which takes root's rights.
TEST_F(ActionRunnerTest, NothingIsDoneWhenTheRepairLogIsALinkOrSomeoneElses) {
  const std::string logFolder = std::filesystem::path(env.logFile).parent_path();
  struct Case {
    const char* name;
    std::function<void(const std::string& outside)> arrange;
    std::string named;  // the path the refusal names
  };
  const Case cases[] = {
      {"the log is a link",
       [&](const std::string& outside) {
         // The link dangles, since fix.log is never made in `outside`. Opening it to append would
         // create the file there, and the check that `outside` is still empty would catch that.
         std::filesystem::create_directories(logFolder);
         std::filesystem::create_symlink(outside + "/fix.log", env.logFile);
       },
       env.logFile + " is a symbolic link"},
      {"the log's folder is a link out of the home folder",
       [&](const std::string& outside) {
         // Creates just the parent, because the last part of the path must still be free for the
         // link to take its name.
         std::filesystem::create_directories(home.path(".local/state"));
         std::filesystem::create_directory_symlink(outside, logFolder);
       },
       logFolder + " is a symbolic link"},
      {"the log is another user's",
       [&](const std::string&) {
         // The log is in its usual place and a regular file, so its owner is the one thing left to
         // refuse it for.
         const std::string log = home.write(".local/state/ostrel/fix.log", "");
         ASSERT_EQ(::chown(log.c_str(), 65534, 65534), 0);
       },
       env.logFile + " belongs to another user"},
      {"a folder above the log is another user's",
       [&](const std::string&) {
         // Ownership counts for the folders above the log as well: whoever owns a folder can
         // rename what is in it and put something else in its place. The refusal names the folder
         // that is wrong, not the log below it.
         const std::string logs = home.folder.mkdir("home/.local/state");
         ASSERT_EQ(::chown(logs.c_str(), 65534, 65534), 0);
       },
       home.path(".local/state") + " belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case lays out .local anew, and making a link fails where the name is already taken.
    // remove_all deletes a link itself and does not go into the folder it leads to.
    std::filesystem::remove_all(home.path(".local"));
    home.executed.clear();
    // The address of `c` less the start of the array is the case's index, which gives outside-0,
    // outside-1 and so on. This needs the loop to go by reference: a copy of the case would not
    // lie in the array.
    const std::string outside = home.folder.mkdir(std::string("outside-") + std::to_string(&c - cases));
    c.arrange(outside);
    const auto result = ActionRunner::perform(action({Step::Run{"/bin/true", {}}}), env);
    EXPECT_FALSE(result.ok);
    ASSERT_EQ(result.log.size(), 1u);
    EXPECT_EQ(result.log[0], "\u2717 nothing was changed: the repair log cannot be kept (" + c.named + ")");
    EXPECT_TRUE(home.executed.empty()) << "a repair that cannot be recorded is not made";
    EXPECT_TRUE(std::filesystem::is_empty(outside));
  }
}

// Unlike a link or a foreign owner, which stop the repair, a plain write error does not. The step
// runs, succeeds, and its entry says that it was not logged and why.
TEST_F(ActionRunnerTest, ALogThatCannotBeWrittenDoesNotHoldTheRepairUp) {
  // With ".log" the name has 304 bytes, over the 255 that common file systems allow for one name,
  // so the open fails with ENAMETOOLONG whatever rights the test runs with.
  env.logFile = home.path(".local/state/ostrel/" + std::string(300, 'x') + ".log");  // name too long
  const auto result = ActionRunner::perform(action({Step::Run{"/bin/true", {}}}), env);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.log, (std::vector<std::string>{"\u2713 true (not in the repair log: File name too long)"}));
  EXPECT_EQ(home.executed.size(), 1u);
}

// A full disk (here the file size limit, which stops a write the way a full disk does: a short
// write, then an error) leaves no copy cut short, no list line cut short, no half a log line and
// no empty log: each is written whole or not at all, the file to repair stays as it was, and the
// result says the step is not in the log.
TEST_F(ActionRunnerTest, AFullDiskLeavesNoPartialBackupListOrLog) {
  // The padding brings the file to 3045 bytes. That is above the limits of 100 and 1000, where the
  // copy itself fails, and below 5030, where the copy fits and the list is what fails.
  const std::string settings = home.write(".claude.json", "{\"mcpServers\": {\"a\": {}, \"b\": {}}, \"pad\": \"" +
                                                              std::string(3000, 'x') + "\"}");
  const std::string original = contents(settings);
  struct Case {
    const char* name;
    std::function<void()> arrange;
    rlim_t limit;  // below the copy's size, or inside the line the list or the log would get
    bool logKept;  // the log existed before and must be byte for byte as it was
  };
  // The log of 990 bytes leaves 10 under a limit of 1000, less than the time at the start of a
  // line, so a line written without care would be cut inside its time. In the last case the list
  // and the log are 5001 bytes each and 29 are left, too few for an entry with the file's full
  // path.
  const Case cases[] = {
      {"the copy and the first log line do not fit", [] {}, 100, false},
      {"the copy does not fit beside an earlier log",
       [&] { home.write(".local/state/ostrel/fix.log", std::string(989, 'l') + "\n"); }, 1000, true},
      {"the list of copies does not fit",
       [&] {
         home.write(".local/share/ostrel/Backups/2025-06-15T150640Z/sources.jsonl",
                    std::string(5000, ' ') + "\n");
         home.write(".local/state/ostrel/fix.log", std::string(5000, 'l') + "\n");
       },
       5030, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(home.path(".local"));
    c.arrange();
    // An empty string stands for "was not there" in both variables. That works because the cases
    // that create these files give them at least 990 bytes.
    const std::string logBefore = std::filesystem::exists(env.logFile) ? contents(env.logFile) : "";
    const std::string listBefore = std::filesystem::exists(backupFolder() + "/sources.jsonl")
                                       ? contents(backupFolder() + "/sources.jsonl")
                                       : "";
    // Declared outside the block so that it outlives the limit. The limit has to end there: the
    // last case's setup writes files of 5001 bytes, more than the 1000 allowed to the case before
    // it.
    ActionResult result;
    {
      const testing::FileSizeLimit full(c.limit);
      result = ActionRunner::perform(
          action({Step::RemoveJSONKey{settings, {"mcpServers", "a"}, asRead(settings)}}), env);
    }
    EXPECT_FALSE(result.ok);
    ASSERT_EQ(result.log.size(), 1u);
    // The copy is made before the file is touched, so a failed copy or list entry ends the step
    // with the original whole. The text in parentheses is the system's for EFBIG, which a write
    // past the size limit gives.
    EXPECT_NE(result.log[0].find("no backup could be made, so the file was not changed (File too large)"),
              std::string::npos)
        << result.log[0];
    // One entry carries two failures: the repair was not made, and that fact could not be logged
    // either. The second must not hide the first.
    EXPECT_TRUE(result.log[0].ends_with("(not in the repair log: File too large)")) << result.log[0];
    EXPECT_TRUE(result.backups.empty());
    EXPECT_EQ(contents(settings), original);
    if (c.logKept) {
      EXPECT_EQ(contents(env.logFile), logBefore);
    } else {
      EXPECT_FALSE(std::filesystem::exists(env.logFile)) << "an empty log is taken away";
    }
    // With no list beforehand, the run made the folder itself and takes it away again. With a list
    // already there the folder stays, but the copy, which did fit at 3045 bytes, has to go:
    // without its list entry nothing would say where it came from.
    if (listBefore.empty()) {
      EXPECT_FALSE(std::filesystem::exists(backupFolder())) << "the run's empty folder is taken away";
    } else {
      EXPECT_EQ(contents(backupFolder() + "/sources.jsonl"), listBefore);
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(backupFolder()))
        names.push_back(entry.path().filename().string());
      EXPECT_EQ(names, std::vector<std::string>{"sources.jsonl"}) << "no copy is left";
    }
  }
}

TEST_F(ActionRunnerTest, BackupsAreNeverWrittenThroughALinkOrIntoSomeoneElsesFolder) {
  // The token shows what is at stake: a copy holds the same credentials as the file, so a copy
  // written through a link would carry them out of the user's folder.
  const std::string original = R"({"mcpServers": {"docs": {"command": "x", "env": {"TOKEN": "secret"}}}})";
  const std::string file = home.write(".claude.json", original);
  struct Case {
    const char* name;
    std::function<void(const std::string& outside)> arrange;
    std::string named;
  };
  const Case cases[] = {
      {"the backup folder is a link out of the home folder",
       [&](const std::string& outside) {
         // Creates the folders above the backup root and leaves the root's own name free for the
         // link.
         std::filesystem::create_directories(std::filesystem::path(env.backupRoot).parent_path());
         std::filesystem::create_directory_symlink(outside, env.backupRoot);
       },
       env.backupRoot + " is a symbolic link"},
      {"this run's folder is a link",
       [&](const std::string& outside) {
         // One level further down than the case before: the root is a real folder and the link
         // sits at the name with the run's time, which anyone who knows the time could have put
         // there first.
         std::filesystem::create_directories(env.backupRoot);
         std::filesystem::create_directory_symlink(outside, backupFolder());
       },
       backupFolder() + " is a symbolic link"},
      {"the backup folder is another user's",
       [&](const std::string&) {
         const std::string root = home.folder.mkdir("home/.local/share/ostrel/Backups");
         ASSERT_EQ(::chown(root.c_str(), 65534, 65534), 0);
       },
       env.backupRoot + " belongs to another user"},
      {"the list of copies is a link",
       [&](const std::string& outside) {
         // Here the folders are real and just the list inside is a link, again to a file that does
         // not exist. Checking the folders alone would let the list be created in `outside`.
         std::filesystem::create_directories(backupFolder());
         std::filesystem::create_symlink(outside + "/list", backupFolder() + "/" + BackupFolder::sourcesFile);
       },
       backupFolder() + "/" + BackupFolder::sourcesFile + " is a symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the backups' side and leaves .local/state, so the repair log goes on growing from
    // case to case. The count at the end of the loop relies on it: the first case expects one
    // line, the fourth expects four.
    std::filesystem::remove_all(home.path(".local/share"));
    const std::string outside = home.folder.mkdir(std::string("outside-") + std::to_string(&c - cases));
    c.arrange(outside);
    const auto result =
        ActionRunner::perform(action({Step::RemoveJSONKey{file, {"mcpServers", "docs"}, asRead(file)}}), env);
    EXPECT_FALSE(result.ok);
    ASSERT_EQ(result.log.size(), 1u);
    // The log is in order in these cases, so the step is attempted and fails by itself. The entry
    // therefore starts with the step and ends with the reason, unlike the refusal for a bad log.
    EXPECT_TRUE(
        result.log[0].ends_with("no backup could be made, so the file was not changed (" + c.named + ")"))
        << result.log[0];
    EXPECT_EQ(contents(file), original);
    EXPECT_TRUE(std::filesystem::is_empty(outside));
    EXPECT_EQ(lines(env.logFile).size(), 1u + static_cast<std::size_t>(&c - cases))
        << "the refusal is logged";
  }

  // A backup made normally is private to the user.
  std::filesystem::remove_all(home.path(".local/share"));
  // The same step that was refused four times now passes once the links and the foreign owner are
  // gone. This shows that the refusals came from the backup folder and not from the step or its
  // hash.
  const auto made =
      ActionRunner::perform(action({Step::RemoveJSONKey{file, {"mcpServers", "docs"}, asRead(file)}}), env);
  ASSERT_TRUE(made.ok) << made.log.back();
  struct stat info {};
  ASSERT_EQ(::stat(made.backups.at(0).c_str(), &info), 0);
  // The mask drops the file type from st_mode, leaving the permission bits: the owner may read and
  // write, nobody else anything.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(contents(made.backups[0]), original);
}

// A user who keeps the data and state folders outside the home ($XDG_DATA_HOME, $XDG_STATE_HOME)
// gets the log and the backups there, reached without links from those folders as from the home.
TEST_F(ActionRunnerTest, LogAndBackupsFollowBaseFoldersPlacedOutsideTheHome) {
  const std::string elsewhere = home.folder.mkdir("elsewhere");
  // The variables must be set before home.environment() is called below. The fixture's own `env`
  // was built before the test's body began and keeps its paths under the home, so this test works
  // with `outside` instead.
  testing::ScopedVariable ownHome("HOME", home.home);
  testing::ScopedVariable moved("OSTREL_HOME", testing::ScopedVariable::unset);
  testing::ScopedVariable data("XDG_DATA_HOME", elsewhere + "/data");
  testing::ScopedVariable state("XDG_STATE_HOME", elsewhere + "/state");
  DoctorEnvironment outside = home.environment();
  ASSERT_EQ(outside.logFile, elsewhere + "/state/ostrel/fix.log");
  ASSERT_EQ(outside.backupRoot, elsewhere + "/data/ostrel/Backups");

  const std::string file = home.write(".claude.json", R"({"mcpServers": {"docs": {}}})");
  const auto made = ActionRunner::perform(
      action({Step::RemoveJSONKey{file, {"mcpServers", "docs"}, asRead(file)}}), outside);
  ASSERT_TRUE(made.ok) << made.log.back();
  EXPECT_EQ(lines(outside.logFile).size(), 1u);
  ASSERT_EQ(made.backups.size(), 1u);
  EXPECT_TRUE(made.backups[0].starts_with(outside.backupRoot + "/")) << made.backups[0];
  struct stat info {};
  // Only `elsewhere` existed beforehand, so `state` is a folder the repair had to make. It gets
  // 0700, with no access for the group or for others.
  ASSERT_EQ(::stat((elsewhere + "/state").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "a base folder the repair makes is private";
  EXPECT_FALSE(std::filesystem::exists(home.path(".local"))) << "nothing lands in the home's defaults";

  // Below such a folder the walk still refuses a link.
  const std::string trap = home.folder.mkdir("trap");
  // Swaps the folder `ostrel` for a link and leaves `state` in place. The folder named by the
  // variable is where the walk begins; the parts below it get the same check as those below the
  // home.
  std::filesystem::remove_all(elsewhere + "/state/ostrel");
  std::filesystem::create_directory_symlink(trap, elsewhere + "/state/ostrel");
  const auto refused = ActionRunner::perform(action({Step::Run{"/bin/true", {}}}), outside);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.log.at(0), "\u2717 nothing was changed: the repair log cannot be kept (" + elsewhere +
                                   "/state/ostrel is a symbolic link)");
  EXPECT_TRUE(std::filesystem::is_empty(trap));
}

// Writing a new file and renaming it over the link would leave a plain file in .claude and the old
// settings in dotfiles. The edit therefore has to find the target first and replace that.
TEST_F(ActionRunnerTest, ASettingsFileKeptAsALinkIsEditedWhereItLies) {
  const std::string settings =
      R"({"hooks": {"Stop": [{"hooks": [{"type": "command", "command": "say done"}]}]}, "model": "x"})";
  const std::string target = home.write("dotfiles/claude/settings.json", settings);
  std::filesystem::create_directories(home.path(".claude"));
  const std::string link = home.path(".claude/settings.json");
  // A relative target is resolved from the folder the link is in:
  // .claude/../dotfiles/claude/settings.json is the file written above. Resolving it from the
  // working folder would find nothing.
  std::filesystem::create_symlink("../dotfiles/claude/settings.json", link);

  // After the file and event come the group's index, the hook's index in the group, the command,
  // the matcher and the hash. The matcher is nullopt because this group has none. asRead(link)
  // hashes the target, which is what the edit will compare.
  const auto removed = ActionRunner::perform(
      action({Step::RemoveHook{link, "Stop", 0, 0, "say done", std::nullopt, asRead(link)}}), env);
  ASSERT_TRUE(removed.ok) << removed.log.back();
  EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link stays a link";
  EXPECT_EQ(nlohmann::json::parse(contents(target)), nlohmann::json::parse(R"({"model": "x"})"));
  EXPECT_EQ(contents(removed.backups.at(0)), settings);
}

// A settings file that is a link to a file of another user's (root's, planted in the home) would
// come out of an edit as the user's own copy: the repair refuses it and the file stays as it was.
TEST_F(ActionRunnerTest, AFileOfAnotherUsersIsNeverEditedThroughALink) {
  // Without root the test could not give the home away while keeping the target, and the two would
  // have the same owner.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to leave the file to another owner";
  const std::string settings = R"({"hooks": {"Stop": [{"hooks": [{"command": "say done"}]}]}})";
  const std::string target = home.write("dotfiles/settings.json", settings);
  std::filesystem::create_directories(home.path(".claude"));
  const std::string link = home.path(".claude/settings.json");
  std::filesystem::create_symlink(target, link);
  // The home and everything in it but the target belong to the user the child becomes.
  ::chmod(home.folder.path().c_str(), 0755);
  // The roles are turned round: the home goes to the unprivileged user and the target stays
  // root's. To the process that makes the repair, the target is then the file of another user.
  ASSERT_EQ(::chown(home.home.c_str(), 65534, 65534), 0);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.home)) {
    if (entry.path() == target) continue;
    // lchown changes the link itself. chown would follow it and give the target to the user too,
    // and then there would be nothing left to refuse.
    ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
  }

  // The repair runs under the other user id and its outcome comes back as text. "edited" can never
  // match the expected ending, so a repair that went through fails the test with that word in the
  // message.
  const std::string said = testing::unprivileged([&] {
    // The step carries no hash, yet the refusal expected is about the owner. The owner is thus
    // looked at before the file is compared with what the check read.
    const auto result =
        ActionRunner::perform(action({Step::RemoveHook{link, "Stop", 0, 0, "say done"}}), env);
    return result.ok ? std::string("edited") : result.log.back();
  });
  EXPECT_TRUE(said.ends_with(target + " belongs to another user")) << said;
  EXPECT_EQ(contents(target), settings);
  struct stat info {};
  // The bytes alone would not show a replacement with equal contents. The owner does: a file the
  // child had put in its place would belong to the child.
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, ::geteuid());
}

// Both ways into Documents are tried: a plain file below a linked folder, and a file that is
// itself a link. Looking at just the last part of the path would miss the first.
TEST_F(ActionRunnerTest, ALinkDoesNotCarryAnEditIntoAProtectedFolder) {
  const std::string settings = R"({"hooks": {"Stop": [{"hooks": [{"command": "say done"}]}]}})";
  const std::string config = R"({"mcpServers": {"docs": {}}})";
  const std::string inDocuments = home.write("Documents/dotfiles/claude/settings.json", settings);
  const std::string configInDocuments = home.write("Documents/dotfiles/claude.json", config);
  std::filesystem::create_directory_symlink(home.path("Documents/dotfiles/claude"), home.path(".claude"));
  std::filesystem::create_symlink(configInDocuments, home.path(".claude.json"));

  // Neither step carries a hash, and both are still refused for the protected path, so that check
  // comes before the comparison with the check's reading.
  const auto hook = ActionRunner::perform(
      action({Step::RemoveHook{home.path(".claude/settings.json"), "Stop", 0, 0, "say done"}}), env);
  const auto key = ActionRunner::perform(
      action({Step::RemoveJSONKey{home.path(".claude.json"), {"mcpServers", "docs"}}}), env);
  for (const auto& result : {hook, key}) {
    EXPECT_FALSE(result.ok);
    // The path in the message is the resolved one under Documents, not the one in the step, so the
    // user learns which folder stopped the repair.
    EXPECT_NE(result.log[0].find("refusing to touch protected path " + home.path("Documents/dotfiles/")),
              std::string::npos)
        << result.log[0];
    EXPECT_TRUE(result.backups.empty());
  }
  EXPECT_EQ(contents(inDocuments), settings);
  EXPECT_EQ(contents(configInDocuments), config);
}

TEST_F(ActionRunnerTest, RemovesJsonKeysAfterBackingTheFileUpOnce) {
  // The second key contains a slash. A step gives its path as a list of keys, so "a/b" is one key
  // and needs no escaping, where a slash-separated path would look for "b" inside "a".
  const std::string file =
      home.write(".claude.json", R"({"mcpServers": {"docs": {"command": "x"}}, "a/b": 1})");
  ::chmod(file.c_str(), 0600);
  // Both steps carry the hash of the file before the first of them. By the second step the file is
  // different, and the runner has to recognize its own change.
  const std::string read = asRead(file);
  const auto result = ActionRunner::perform(action({Step::RemoveJSONKey{file, {"mcpServers", "docs"}, read},
                                                    Step::RemoveJSONKey{file, {"a/b"}, read}}),
                                            env);
  ASSERT_TRUE(result.ok) << result.log.back();
  // The emptied mcpServers stays as an empty object. Removing a key does not tidy up its parents,
  // unlike removing a hook.
  EXPECT_EQ(nlohmann::json::parse(contents(file)), nlohmann::json::parse(R"({"mcpServers": {}})"));
  EXPECT_NE(contents(file).find("\"mcpServers\""), std::string::npos);
  struct stat info {};
  ::stat(file.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "a file that may hold credentials stays private";
  const std::string copy = backupFolder() + "/.claude.json";
  // Within one run a file is copied once, before its first change. The second step reports that
  // same copy, so the list has an entry per step and not per copy.
  EXPECT_EQ(result.backups, (std::vector<std::string>{copy, copy}));
  EXPECT_EQ(nlohmann::json::parse(contents(copy))["mcpServers"]["docs"]["command"], "x");
}

// A repair whose goal is already met succeeds without a backup or a write. The modification time
// is compared because rewriting the same bytes would pass a test of the contents alone.
TEST_F(ActionRunnerTest, AKeyThatIsNotThereLeavesTheFileAlone) {
  const std::string file = home.write(".claude.json", "{\"a\": 1}");
  const auto before = std::filesystem::last_write_time(file);
  const auto result =
      ActionRunner::perform(action({Step::RemoveJSONKey{file, {"mcpServers", "docs"}, asRead(file)}}), env);
  EXPECT_TRUE(result.ok);
  EXPECT_TRUE(result.backups.empty());
  EXPECT_EQ(std::filesystem::last_write_time(file), before);
  EXPECT_EQ(contents(file), "{\"a\": 1}");
}

// A settings file to edit that has become a FIFO is not waited on: the step fails and says why.
TEST_F(ActionRunnerTest, AFileToEditThatIsNoRegularFileFailsWithoutWaiting) {
  // Opening a FIFO to read normally blocks until someone opens it to write. The helper's result
  // says whether the call came back; the runner's own result is passed out through `result`.
  const std::string file = home.path(".claude.json");
  ActionResult result;
  EXPECT_TRUE(testing::returnsWithAFifoInPlace(file, [&] {
    result =
        ActionRunner::perform(action({Step::RemoveJSONKey{file, {"mcpServers", "docs"}, "checked"}}), env);
  }));
  EXPECT_FALSE(result.ok);
  ASSERT_EQ(result.log.size(), 1u);
  // "checked" is no hash of anything, and still the failure is about the kind of file. The kind is
  // settled before any contents are read and compared.
  EXPECT_TRUE(result.log[0].ends_with(" is not a regular file")) << result.log[0];
}

TEST_F(ActionRunnerTest, FilesWhoseBackupNamesWouldCollideGetCopiesOfTheirOwn) {
  const std::string first = home.write("a/b__c.json", "{\"k\": \"first\"}");
  const std::string second = home.write("a__b/c.json", "{\"k\": \"second\"}");
  const auto result = ActionRunner::perform(action({Step::RemoveJSONKey{first, {"k"}, asRead(first)},
                                                    Step::RemoveJSONKey{second, {"k"}, asRead(second)}}),
                                            env);
  ASSERT_TRUE(result.ok);
  ASSERT_EQ(result.backups.size(), 2u);
  EXPECT_NE(result.backups[0], result.backups[1]);
  EXPECT_EQ(contents(result.backups[0]), "{\"k\": \"first\"}");
  EXPECT_EQ(contents(result.backups[1]), "{\"k\": \"second\"}");
  // Each copy says where it came from, so it can be put back.
  const auto sources = lines(backupFolder() + "/sources.jsonl");
  ASSERT_EQ(sources.size(), 2u);
  // The list gets its lines in the order of the copies, so the second line belongs to the second
  // backup and must give the full path of its source.
  EXPECT_EQ(nlohmann::json::parse(sources[1])["source"], second);
  std::filesystem::copy_file(result.backups[1], second, std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(contents(second), "{\"k\": \"second\"}");
}

// Two repairs in one second share a backup folder (so does a clock set back, and a folder someone
// planted a list in): each repair still copies the file as it was right before it.
TEST_F(ActionRunnerTest, EveryRepairMakesItsOwnCopyWhateverTheFolderAlreadyLists) {
  const std::string file = home.write(".claude.json", "{\"a\": 1, \"b\": 2, \"c\": 3}");
  const std::string read = asRead(file);
  const auto first = ActionRunner::perform(action({Step::RemoveJSONKey{file, {"a"}, read}}), env);
  // Uses the hash from before the first repair. It is accepted because the one change since then
  // was the runner's own, made in an earlier call to perform.
  const auto second = ActionRunner::perform(action({Step::RemoveJSONKey{file, {"b"}, read}}), env);
  ASSERT_TRUE(first.ok && second.ok) << second.log.back();
  ASSERT_EQ(first.backups.size(), 1u);
  ASSERT_EQ(second.backups.size(), 1u);
  // Two steps of one action share a copy; two actions do not, even in the same folder. Reusing the
  // first copy would lose the state between the repairs, the one without "a".
  EXPECT_NE(first.backups[0], second.backups[0]);
  EXPECT_EQ(contents(first.backups[0]), "{\"a\": 1, \"b\": 2, \"c\": 3}");
  EXPECT_EQ(contents(second.backups[0]), "{\"b\": 2, \"c\": 3}");

  // A list that already names the file, the name taken by a planted entry.
  const std::string planted = home.write(".claude/settings.json", "{\"x\": 1, \"y\": 2}");
  std::filesystem::create_directories(backupFolder());
  {
    // Opens for appending, so the entries of the two repairs above stay and the planted one
    // follows them.
    std::ofstream list(backupFolder() + "/" + BackupFolder::sourcesFile, std::ios::app);
    // The entry has the right name and the right source but no copy exists. A runner that took it
    // as proof of a backup would edit the file with nothing to restore it from.
    list << nlohmann::json{{"name", ".claude__settings.json"}, {"source", planted}}.dump() << "\n";
  }
  const auto third =
      ActionRunner::perform(action({Step::RemoveJSONKey{planted, {"x"}, asRead(planted)}}), env);
  ASSERT_TRUE(third.ok) << third.log.back();
  ASSERT_EQ(third.backups.size(), 1u);
  EXPECT_EQ(contents(third.backups[0]), "{\"x\": 1, \"y\": 2}");
}

TEST_F(ActionRunnerTest, SignalsOnlyTheProcessTheCheckSaw) {
  // The pid alone does not identify a process, since the system hands out numbers again. The user,
  // the date and the executable recorded with it are compared with the live process before any
  // signal is sent.
  const ProcessIdentity seen{4242, 501, dateFromSeconds(1000), "/usr/bin/node"};
  const Step kill = Step::Kill{4242, "node server.js", seen};

  // `home.live` has no entry for 4242 yet, which stands for a process that has ended. What the
  // step wanted is already so, and it succeeds without a signal.
  EXPECT_TRUE(ActionRunner::perform(action({kill}), env).ok) << "a process that is gone needs nothing";
  EXPECT_TRUE(home.signals.empty());

  struct Case {
    const char* name;
    DoctorEnvironment::LiveProcess now;
    Step step;
    std::string reason;
  };
  // Two kinds of refusal. If both identities are known and the date or the command line differs
  // (1000 against 2000 seconds, server.js against other.js), it is another process. If either
  // identity is missing, now or in the step, nothing can be compared and the step fails as
  // unchecked; a matching command line does not make up for it.
  const Case refused[] = {
      {"reused pid, same command line",
       {ProcessIdentity{4242, 501, dateFromSeconds(2000), "/usr/bin/node"}, "node server.js"},
       kill,
       "pid 4242 is now a different process; not killed"},
      {"same process, other command line",
       {seen, "node other.js"},
       kill,
       "pid 4242 is now a different process; not killed"},
      {"identity unreadable now",
       {std::nullopt, "node server.js"},
       kill,
       "could not check pid 4242 again; not killed"},
      {"no identity recorded",
       {seen, "node server.js"},
       Step::Kill{4242, "node server.js"},
       "could not check pid 4242 again; not killed"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    home.live[4242] = c.now;
    const auto result = ActionRunner::perform(action({c.step}), env);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.log[0].ends_with(c.reason)) << result.log[0];
    // Checked in each round, since the recorded signals are never cleared: one sent by mistake
    // would show up in the case that caused it.
    EXPECT_TRUE(home.signals.empty());
  }
  home.live[4242] = {seen, "node server.js"};
  EXPECT_TRUE(ActionRunner::perform(action({kill}), env).ok);
  // Exactly one signal since the start of the test, and it is SIGTERM, which lets the process
  // clean up before it ends.
  EXPECT_EQ(home.signals, (std::vector<std::pair<int32_t, int>>{{4242, SIGTERM}}));
  // Replaces the recorder with one that reports failure. The identity still matches, so this
  // reaches the last way the step can fail.
  env.signal = [](int32_t, int) { return false; };
  EXPECT_TRUE(ActionRunner::perform(action({kill}), env).log[0].ends_with("could not signal pid 4242"));
}

// launchctl tells in two ways that a service is not loaded: by the status 3, here without a word,
// or by another status with "3: No such process" in its output. Both count as done. Status 5 has
// neither sign, stays a failure, and its output becomes the reason.
TEST_F(ActionRunnerTest, TreatsAServiceThatIsNotLoadedAsBootedOut) {
  home.executions["/bin/launchctl bootout gui/501/a"] = {3, ""};
  home.executions["/bin/launchctl bootout gui/501/b"] = {113, "Boot-out failed: 3: No such process"};
  home.executions["/bin/launchctl bootout gui/501/c"] = {5, "Input/output error"};
  EXPECT_TRUE(ActionRunner::perform(action({Step::Bootout{"a"}}), env).ok);
  EXPECT_TRUE(ActionRunner::perform(action({Step::Bootout{"b"}}), env).ok);
  const auto failed = ActionRunner::perform(action({Step::Bootout{"c"}}), env);
  EXPECT_FALSE(failed.ok);
  EXPECT_TRUE(failed.log[0].ends_with("\u2014 Input/output error"));
}

TEST_F(ActionRunnerTest, RemovesLinksButNeverTheirTargets) {
  const std::string folder = home.folder.mkdir("home/.claude/skills-store/x");
  const std::string link = home.path(".claude/skills/x");
  std::filesystem::create_directories(home.path(".claude/skills"));
  std::filesystem::create_directory_symlink(folder, link);
  const std::string file = home.write(".claude/skills/y/SKILL.md", "y");
  // The link leads to a folder, and the call must remove the link itself without following it. The
  // two checks after it tell the cases apart: the link is gone and the folder is still there.
  EXPECT_TRUE(ActionRunner::perform(action({Step::Unlink{link}}), env).ok);
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // A regular file is refused even in the same skills folder. Unlink is for links, whose loss
  // costs no contents, and makes no backup that could bring a file back.
  const auto refused = ActionRunner::perform(action({Step::Unlink{file}}), env);
  EXPECT_TRUE(refused.log[0].ends_with(file + " is not a symlink"));
  EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(ActionRunnerTest, EmptiesALogButNeverWhatALinkPointsAt) {
  const std::string log = home.write("Library/Logs/agent.log", "noise\nnoise\n");
  const auto emptied = ActionRunner::perform(action({Step::Truncate{log}}), env);
  ASSERT_TRUE(emptied.ok) << emptied.log.back();
  // Asking for the size also proves that the log still exists: file_size throws for a missing
  // file. The log is emptied where it is, not deleted.
  EXPECT_EQ(std::filesystem::file_size(log), 0u);
  ASSERT_EQ(emptied.backups.size(), 1u) << "the log is copied to the backup folder first";
  EXPECT_EQ(contents(emptied.backups[0]), "noise\nnoise\n");
  EXPECT_EQ(emptied.log[0], "\u2713 : > " + log + "   # copied to the backup folder first");

  // A job's output that is neither named as a log nor kept in a log folder is its data.
  const std::string data = home.write("work/measurements.csv", "t,v\n1,2\n");
  const auto kept = ActionRunner::perform(action({Step::Truncate{data}}), env);
  EXPECT_FALSE(kept.ok);
  EXPECT_TRUE(kept.log[0].ends_with("it is neither named as a log nor kept in a log folder")) << kept.log[0];
  EXPECT_EQ(contents(data), "t,v\n1,2\n");

  // A log path taken from another program's plist may point anywhere.
  const std::string precious = home.write(".claude/projects/p/session.jsonl", "history\n");
  // The link has everything a log should have, the folder and the ending, and leads to a session's
  // history. A link as the last part of the path is refused as such, before its name can speak for
  // it.
  const std::string link = home.path("Library/Logs/evil.log");
  std::filesystem::create_symlink(precious, link);
  const auto refused = ActionRunner::perform(action({Step::Truncate{link}}), env);
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.log[0].ends_with("it is a symbolic link")) << refused.log[0];
  EXPECT_EQ(contents(precious), "history\n");
  // A shell's ": >" would create the missing file. The step fails instead.
  EXPECT_FALSE(
      ActionRunner::perform(action({Step::Truncate{home.path("Library/Logs/missing.log")}}), env).ok);
}

// The check is made on the file that is emptied, as the links on its way lead: a folder "logs"
// that is a link into a project makes its files the project's, and a log with another name
// (a hard link) may be a document elsewhere. A link on the way to a real log folder is followed.
TEST_F(ActionRunnerTest, EmptiesOnlyAFileThatIsALogWhereItReallyLies) {
  struct Case {
    const char* name;
    std::function<std::string()> arrange;  // returns the path the step names
    std::string kept;                      // the file that must keep its bytes ("" when emptied)
    std::string reason;                    // how the refusal ends ("" when emptied)
  };
  const std::string source = home.path("Projects/app/src/main.c");
  const std::string notes = home.path("work/notes.txt");
  const Case cases[] = {
      {"a log folder that is a link into a project",
       [&] {
         // By the step's path the file is in a folder named "logs". Followed to its real place it
         // is Projects/app/src/main.c, with no log folder and no log name, and that place decides.
         home.write("Projects/app/src/main.c", "int main() {}\n");
         std::filesystem::create_directory_symlink(home.path("Projects/app"), home.path("logs"));
         return home.path("logs/src/main.c");
       },
       source, "refusing to empty " + source + ": it is neither named as a log nor kept in a log folder"},
      {"a log that is also a document by another name",
       [&] {
         home.write("work/notes.txt", "my notes\n");
         std::filesystem::create_directories(home.path("Library/Logs"));
         // Both names share one set of bytes, so emptying job.log would empty notes.txt too. The
         // path has no link in it to give this away; the number of names the file has does.
         std::filesystem::create_hard_link(notes, home.path("Library/Logs/job.log"));
         return home.path("Library/Logs/job.log");
       },
       notes, "it has other names (hard links), and one may be a document"},
      {"a link on the way to a real log folder",
       [&] {
         // The counterpart to the first case: the path again goes through a linked folder, but the
         // real place is a folder named "logs". Refusing links on the way outright would fail
         // here.
         home.write(".local/state/agent/logs/agent.log", "noise\n");
         std::filesystem::create_directory_symlink(home.path(".local/state/agent/logs"), home.path("agent-logs"));
         return home.path("agent-logs/agent.log");
       },
       "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The setup has to run first, because it writes the file whose bytes the next line saves.
    const std::string path = c.arrange();
    const std::string before = c.kept.empty() ? "" : contents(c.kept);
    const auto result = ActionRunner::perform(action({Step::Truncate{path}}), env);
    ASSERT_EQ(result.log.size(), 1u);
    if (c.kept.empty()) {
      EXPECT_TRUE(result.ok) << result.log[0];
      EXPECT_EQ(std::filesystem::file_size(path), 0u);
      ASSERT_EQ(result.backups.size(), 1u);
      EXPECT_EQ(contents(result.backups[0]), "noise\n");
      continue;
    }
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.log[0].ends_with(c.reason)) << result.log[0];
    EXPECT_EQ(contents(c.kept), before);
    EXPECT_TRUE(result.backups.empty());
  }
}

TEST_F(ActionRunnerTest, RefusesProtectedPathsForEveryRemoval) {
  const std::string ssh = home.write(".ssh/config", "Host x");
  const std::string notes = home.write("notes.txt", "n");
  // The steps are of different types and are wrapped in Step so that the list has one element
  // type. notes.txt is there because a file need not be secret to be refused: it is simply not
  // part of what the agents keep in the home.
  for (const Step& step : {Step(Step::Trash{ssh}), Step(Step::Unlink{ssh}), Step(Step::Truncate{ssh}),
                           Step(Step::Trash{notes})}) {
    const auto result = ActionRunner::perform(action({step}), env);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.log[0].find("refusing to touch protected path"), std::string::npos) << result.log[0];
  }
  EXPECT_EQ(contents(ssh), "Host x");
  // A folder the agents do own may go to the trash, so the refusals above come from the paths and
  // not from the kind of step.
  const std::string skill = home.folder.mkdir("home/.claude/skills/old");
  EXPECT_TRUE(ActionRunner::perform(action({Step::Trash{skill}}), env).ok);
  EXPECT_EQ(home.trashCan.moved(), (std::vector<std::string>{skill}));
}

TEST_F(ActionRunnerTest, RewritesALaunchAgentToRestartOnlyAfterFailuresAndReloadsIt) {
  // Builds the job as a binary property list, which has no text to edit in place. The repair must
  // therefore write it out anew, and the result is expected to be XML.
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "Label", plist_new_string("com.example.agent"));
  plist_dict_set_item(dict, "KeepAlive", plist_new_bool(1));
  char* binary = nullptr;
  uint32_t length = 0;
  plist_to_bin(dict, &binary, &length);
  // The length is passed because binary data may contain zero bytes, at which a plain C string
  // would end. The string is a copy, so the library's buffer can be freed right after.
  const std::string plist =
      home.write("Library/LaunchAgents/com.example.agent.plist", std::string(binary, length));
  std::free(binary);
  plist_free(dict);

  const auto result = ActionRunner::perform(
      action({Step::KeepAliveOnFailure{plist, "com.example.agent", asRead(plist)}}), env);
  ASSERT_TRUE(result.ok) << result.log.back();
  const std::string rewritten = contents(plist);
  EXPECT_TRUE(rewritten.starts_with("<?xml"));
  const auto list = PlistDocument::parse(rewritten);
  plist_t keepAlive = list->member("KeepAlive");
  ASSERT_EQ(plist_get_node_type(keepAlive), PLIST_DICT);
  EXPECT_EQ(PlistDocument::boolean(plist_dict_get_item(keepAlive, "SuccessfulExit")), false);
  // The order matters: launchd keeps the definition it loaded, so the job has to be booted out
  // before bootstrap can read the new file. The list is compared whole, which also rules out
  // further commands.
  EXPECT_EQ(home.executed,
            (std::vector<std::vector<std::string>>{{"/bin/launchctl", "bootout", "gui/501/com.example.agent"},
                                                   {"/bin/launchctl", "bootstrap", "gui/501", plist}}));
  // The copy is still binary although the file is now XML: it holds the bytes from before the
  // repair and not a converted version.
  EXPECT_EQ(contents(result.backups.at(0)).substr(0, 6), "bplist");

  // The file already has the new KeepAlive from the first run, and the step goes as far as
  // bootstrap all the same. A reload that fails makes the step fail, with the command's output as
  // the reason.
  home.executions["/bin/launchctl bootstrap gui/501 " + plist] = {5, "Bootstrap failed: 5"};
  const auto failed = ActionRunner::perform(
      action({Step::KeepAliveOnFailure{plist, "com.example.agent", asRead(plist)}}), env);
  EXPECT_TRUE(failed.log[0].ends_with("\u2014 Bootstrap failed: 5"));
  const std::string notList = home.write("Library/LaunchAgents/bad.plist", "not a plist at all");
  EXPECT_TRUE(ActionRunner::perform(action({Step::KeepAliveOnFailure{notList, "bad", asRead(notList)}}), env)
                  .log[0]
                  .ends_with(notList + " is not a property list"));
}

// An XML property list keeps its comments, its layout and its other entries: only KeepAlive's
// value changes.
TEST_F(ActionRunnerTest, AnXmlLaunchAgentKeepsItsCommentsAndLayout) {
  const std::string before =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "    <!-- synced from dotfiles: keep this comment -->\n"
      "    <key>Label</key>\n"
      "    <string>com.example.agent</string>\n"
      "    <key>KeepAlive</key>\n"
      "    <true/>\n"
      "    <key>ProgramArguments</key>\n"
      "    <array><string>/usr/bin/true</string></array>\n"
      "</dict>\n"
      "</plist>\n";
  // This time the file is XML, so it can be edited as text. Parsing it and writing it out again
  // would lose the comment and the layout.
  const std::string plist = home.write("Library/LaunchAgents/com.example.agent.plist", before);
  const auto result = ActionRunner::perform(
      action({Step::KeepAliveOnFailure{plist, "com.example.agent", asRead(plist)}}), env);
  ASSERT_TRUE(result.ok) << result.log.back();
  std::string expected = before;
  // 7 is the length of "<true/>". The first match is the right one, since "/usr/bin/true" has no
  // such tag. The inserted lines are indented to fit the four spaces of the key.
  expected.replace(expected.find("<true/>"), 7,
                   "<dict>\n        <key>SuccessfulExit</key>\n        <false/>\n    </dict>");
  EXPECT_EQ(contents(plist), expected);
}

// A file is changed only as the check read it: a file someone else changed since is refused and
// left as they left it; our own earlier repairs from the same report do not count as a change.
TEST_F(ActionRunnerTest, RefusesAFileThatChangedSinceTheCheck) {
  const std::string file = home.write(".claude.json", "{\"mcpServers\": {\"a\": {}, \"b\": {}}, \"n\": 1}");
  const std::string read = asRead(file);
  home.write(".claude.json", "{\"mcpServers\": {\"a\": {}, \"b\": {}}, \"n\": 2}");  // the agent writes
  // The key to remove is still there and unchanged; just "n" went from 1 to 2. The comparison
  // covers the whole file, so a change elsewhere in it is reason enough to refuse.
  const auto refused =
      ActionRunner::perform(action({Step::RemoveJSONKey{file, {"mcpServers", "a"}, read}}), env);
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.log[0].ends_with(file + " changed since the check; check again")) << refused.log[0];
  EXPECT_TRUE(refused.backups.empty());
  EXPECT_EQ(contents(file), "{\"mcpServers\": {\"a\": {}, \"b\": {}}, \"n\": 2}");

  // A step from a report that did not record the file is not performed.
  const auto unrecorded =
      ActionRunner::perform(action({Step::RemoveJSONKey{file, {"mcpServers", "a"}}}), env);
  EXPECT_FALSE(unrecorded.ok);
  EXPECT_NE(unrecorded.log[0].find("check again"), std::string::npos) << unrecorded.log[0];

  // Two removals from one report, in two repairs.
  const std::string now = asRead(file);
  ASSERT_TRUE(ActionRunner::perform(action({Step::RemoveJSONKey{file, {"mcpServers", "a"}, now}}), env).ok);
  // `now` is out of date after the first removal, but the runner made that change itself and lets
  // it pass. Without this, one report with two findings in the same file would need a new check
  // between them.
  const auto second =
      ActionRunner::perform(action({Step::RemoveJSONKey{file, {"mcpServers", "b"}, now}}), env);
  ASSERT_TRUE(second.ok) << second.log.back();
  EXPECT_EQ(contents(file), "{\"mcpServers\": {}, \"n\": 2}");
}

// What a program writes while the repair is under way is never lost under it: the file is
// compared again right before the new one takes its place, with one name or several.
TEST_F(ActionRunnerTest, AWriteBetweenTheReadAndTheReplaceIsKept) {
  // A file with one name can be replaced by renaming a new one over it. With two names that would
  // leave the second on the old contents, so the writing has to go another way, and both ways must
  // notice the agent's write.
  for (const bool hardLinked : {false, true}) {
    SCOPED_TRACE(hardLinked ? "a file with two names" : "a file with one name");
    const std::string file = home.write(".claude.json", "{\"a\": 1}");
    const std::string other = home.path("dotfiles-claude.json");
    std::filesystem::remove(other);
    if (hardLinked) std::filesystem::create_hard_link(file, other);
    const CheckedFile::Read read = CheckedFile::read(*env.files, file, 1 << 20);
    {
      // Truncating and writing keeps the same file under the same name, so a look at its identity
      // alone would see no change. The bytes differ: 8 before, 23 after. The block closes the
      // stream, so the data is in the file before replace is called.
      std::ofstream agent(file, std::ios::trunc);  // the agent writes in place
      agent << "{\"a\": 1, \"session\": 42}";
    }
    EXPECT_THROW(CheckedFile::replace(*env.files, file, read, "{}"), DoctorError);
    EXPECT_EQ(contents(file), "{\"a\": 1, \"session\": 42}");

    // A new read takes in the agent's version, and replace then goes through. The refusal above
    // thus came from the old reading and not from the file.
    const CheckedFile::Read again = CheckedFile::read(*env.files, file, 1 << 20);
    CheckedFile::replace(*env.files, file, again, "{}");
    EXPECT_EQ(contents(file), "{}");
    if (hardLinked) {
      EXPECT_EQ(contents(other), "{}") << "every name shows the edited file";
      // Equal contents could also come from two separate files. A count of 2 shows that both names
      // still belong to one.
      EXPECT_EQ(std::filesystem::hard_link_count(file), 2u);
    }
    std::size_t leftovers = 0;
    // Looks in the folder of the edited file, after one refused and one completed replacement, so
    // a temporary file left by either would be counted.
    for (const auto& entry : std::filesystem::directory_iterator(home.home)) {
      if (entry.path().filename().string().find(".ostrel-") != std::string::npos) ++leftovers;
    }
    EXPECT_EQ(leftovers, 0u) << "no temporary file stays behind";
  }
  // Through the runner: a hard-linked settings file keeps its other name.
  const std::string settings = home.write(".cursor/mcp.json", "{\"mcpServers\": {\"x\": {}}}");
  const std::string second = home.path("dotfiles/cursor-mcp.json");
  std::filesystem::create_directories(home.path("dotfiles"));
  std::filesystem::create_hard_link(settings, second);
  ASSERT_TRUE(ActionRunner::perform(
                  action({Step::RemoveJSONKey{settings, {"mcpServers", "x"}, asRead(settings)}}), env)
                  .ok);
  EXPECT_EQ(contents(second), "{\"mcpServers\": {}}");
}

// A JSON repair deletes the bytes of what it removes and no others: the byte order mark, CRLF
// line ends, the indentation, duplicate keys, "-0" and integers beyond a double stay as written.
TEST_F(ActionRunnerTest, AJsonRepairChangesOnlyTheBytesOfWhatItRemoves) {
  struct Case {
    const char* name;
    std::string before;
    std::vector<std::string> path;
    std::string after;
  };
  const Case cases[] = {
      {"BOM, CRLF, three-space indentation",
       "\xEF\xBB\xBF{\r\n   \"mcpServers\": {\r\n      \"docs\": {\"command\": \"x\"},\r\n      \"keep\": "
       "{}\r\n   }\r\n}\r\n",
       {"mcpServers", "docs"},
       "\xEF\xBB\xBF{\r\n   \"mcpServers\": {\r\n      \"keep\": {}\r\n   }\r\n}\r\n"},
      {"the last member takes the comma before it",
       "{\n  \"a\": -0,\n  \"big\": 123456789012345678901234567890,\n  \"statusLine\": {\"command\": "
       "\"x\"}\n}\n",
       {"statusLine"},
       "{\n  \"a\": -0,\n  \"big\": 123456789012345678901234567890\n}\n"},
      {"duplicate keys elsewhere stay",
       "{\"model\": \"a\", \"model\": \"b\", \"mcpServers\": {\"docs\": 1}}",
       {"mcpServers", "docs"},
       "{\"model\": \"a\", \"model\": \"b\", \"mcpServers\": {}}"},
      {"a key written twice goes whole",
       "{\"s\": 1, \"k\": {}, \"t\": 2, \"k\": {}}",
       {"k"},
       "{\"s\": 1, \"t\": 2}"},
      {"an escaped key",
       "{\"mcpServers\": {\"d\\u006fcs\": {}, \"x\": \"\\/\"}}",
       {"mcpServers", "docs"},
       "{\"mcpServers\": {\"x\": \"\\/\"}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = home.write(".claude.json", c.before);
    const auto result = ActionRunner::perform(action({Step::RemoveJSONKey{file, c.path, asRead(file)}}), env);
    ASSERT_TRUE(result.ok) << result.log.back();
    // Compares bytes on purpose. Parsing both sides would hide the very things at stake here: line
    // ends, escapes and repeated keys.
    EXPECT_EQ(contents(file), c.after);
  }
}

// A hook is named by its event, matcher and command. Three groups run the same command for
// [Bash], [Write] and [Edit]: each removal takes its own, also when an earlier removal moved it.
TEST_F(ActionRunnerTest, RemovesAHookByItsContent) {
  const std::string settings = R"({"hooks": {"PreToolUse": [
    {"matcher": "Bash", "hooks": [{"type": "command", "command": "~/bin/guard.sh"}]},
    {"matcher": "Write", "hooks": [{"type": "command", "command": "~/bin/guard.sh"}]},
    {"matcher": "Edit", "hooks": [{"type": "command", "command": "~/bin/guard.sh"}]}]}})";
  const std::string file = home.write(".claude/settings.json", settings);
  // The group is the index the check saw, and the hook is the first in its group. With the same
  // command in three groups, the matcher is what tells one hook from another.
  const auto removal = [&](std::size_t group, const char* matcher, const std::string& read) {
    return Step::RemoveHook{file,    "PreToolUse", static_cast<int64_t>(group), 0, "~/bin/guard.sh",
                            matcher, read};
  };
  // Gives the matchers in file order. A wrong removal shows here by which group is missing, where
  // a count would look right.
  const auto matchers = [&] {
    std::vector<std::string> found;
    const auto parsed = nlohmann::json::parse(contents(file));
    for (const auto& group : parsed["hooks"]["PreToolUse"]) found.push_back(group["matcher"]);
    return found;
  };
  // Two removals from one report.
  const std::string read = asRead(file);
  ASSERT_TRUE(ActionRunner::perform(action({removal(0, "Bash", read)}), env).ok);
  // The check saw [Write] at index 1. With [Bash] gone it has moved to 0, and index 1 is now
  // [Edit]: going by the index would remove the wrong hook.
  const auto second = ActionRunner::perform(action({removal(1, "Write", read)}), env);
  ASSERT_TRUE(second.ok) << second.log.back();
  EXPECT_EQ(matchers(), (std::vector<std::string>{"Edit"}));

  // Another tool removed [Bash] after the check: the repair is refused, the tool's file stays.
  home.write(".claude/settings.json", settings);
  const std::string scanned = asRead(file);
  // (The tool writes the file its own way.)
  const std::string edited =
      R"({"hooks":{"PreToolUse":[)"
      R"({"matcher":"Write","hooks":[{"type":"command","command":"~/bin/guard.sh"}]},)"
      R"({"matcher":"Edit","hooks":[{"type":"command","command":"~/bin/guard.sh"}]}]}})";
  home.write(".claude/settings.json", edited);
  // The hook to remove is still in the file, but the hash is that of the file before the other
  // tool wrote it. The comparison of the whole file comes first and refuses.
  const auto refused = ActionRunner::perform(action({removal(1, "Write", scanned)}), env);
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.log[0].find("changed since the check"), std::string::npos) << refused.log[0];
  EXPECT_EQ(contents(file), edited);
  // Checked again, the place the check saw ([Write] second) is not what decides: its content is.
  const auto byContent = ActionRunner::perform(action({removal(1, "Write", asRead(file))}), env);
  ASSERT_TRUE(byContent.ok) << byContent.log.back();
  EXPECT_EQ(matchers(), (std::vector<std::string>{"Edit"}));

  // A hook whose command changed is no longer the hook the check saw.
  const auto changed = ActionRunner::perform(
      action({Step::RemoveHook{file, "PreToolUse", 0, 0, "~/bin/other.sh", "Edit", asRead(file)}}), env);
  // The file's hash is current and the place and matcher are right, so the command is the one
  // thing that does not fit. A fresh hash does not excuse a step from naming the hook correctly.
  EXPECT_FALSE(changed.ok);
  EXPECT_TRUE(changed.log[0].ends_with("the hook changed since the scan; rescan and try again"));
  // The last hook goes with its group, its event and the emptied "hooks" object.
  ASSERT_TRUE(ActionRunner::perform(action({removal(0, "Edit", asRead(file))}), env).ok);
  EXPECT_EQ(nlohmann::json::parse(contents(file)), nlohmann::json::object());
}

// A link that leads out of the home folder is refused for that reason, not as a protected path.
TEST_F(ActionRunnerTest, ALinkOutOfTheHomeFolderIsRefusedSayingSo) {
  // `elsewhere` lies beside the home inside the test's folder, so the link's target is a real file
  // the test could write. Its place alone leads to the refusal.
  const std::string outside = home.folder.write("elsewhere/settings.json", "{\"statusLine\": {}}");
  std::filesystem::create_directories(home.path(".claude"));
  const std::string link = home.path(".claude/settings.json");
  std::filesystem::create_symlink(outside, link);
  const auto result =
      ActionRunner::perform(action({Step::RemoveJSONKey{link, {"statusLine"}, asRead(link)}}), env);
  EXPECT_FALSE(result.ok);
  // Names both the link and its target: the user sees the link in the home, and the file left
  // alone is the other one.
  EXPECT_TRUE(result.log[0].ends_with(link + " is a link to " + outside +
                                      ", outside the home folder; it is left alone"))
      << result.log[0];
  EXPECT_EQ(contents(outside), "{\"statusLine\": {}}");
}

// A removed link's target is in the result and the repair log, so it can be made again.
TEST_F(ActionRunnerTest, RecordsWhereARemovedLinkLed) {
  std::filesystem::create_directories(home.path(".claude/skills"));
  const std::string link = home.path(".claude/skills/notes");
  // The target does not exist, as with a drive that is not plugged in. The link's own text is what
  // gets recorded, and it must be read before the link is removed, since nothing holds it
  // afterwards.
  std::filesystem::create_symlink("/media/usb/skills/notes", link);
  const auto result = ActionRunner::perform(action({Step::Unlink{link}}), env);
  ASSERT_TRUE(result.ok) << result.log.back();
  EXPECT_EQ(result.log[0], "\u2713 rm " + link + "   # symlink only (it led to /media/usb/skills/notes)");
  EXPECT_TRUE(lines(env.logFile).back().ends_with("(it led to /media/usb/skills/notes)"));
}

// A program is run by the full path the check found, never looked up from a relative folder.
TEST_F(ActionRunnerTest, RunsProgramsOnlyByTheirFullPath) {
  // With /tmp given as the folder to run in, "./claude" would mean whatever file of that name lies
  // there. The step is refused before anything is run.
  const auto result =
      ActionRunner::perform(action({Step::Run{"./claude", {"mcp", "remove", "x"}, "/tmp"}}), env);
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.log[0].ends_with("./claude is not a full path; check again")) << result.log[0];
  EXPECT_TRUE(home.executed.empty());
}

TEST(EditGuard, AllowsOnlyTheAgentsPartOfTheHomeFolder) {
  testing::DoctorHome home;
  const std::string h = home.home;
  struct Case {
    std::string path;
    bool allowed;
  };
  // The pairs mark the borders. "/../other" is resolved first and ends up beside the home. Names
  // are compared part by part, so Documents2 is not Documents. Settings in .claude are open while
  // the session files in .claude/projects are not. notes.txt is refused and debug.log allowed by
  // the ending alone. A path with "~" is not expanded, so it does not count as being in the home.
  const Case cases[] = {
      {h, false},
      {"/etc/hosts", false},
      {h + "/../other/x.json", false},
      {h + "/Documents/x", false},
      {h + "/Documents", false},
      {h + "/Documents2/x", true},
      {h + "/documents/x", true},
      {h + "/.claude.json", true},
      {h + "/.claude/settings.json", true},
      {h + "/.claude/./settings.json", true},
      {h + "/.claude/projects/p/s.jsonl", false},
      {h + "/Library/Keychains/login.db", false},
      {h + "/notes.txt", false},
      {h + "/debug.log", true},
      {"~/.ssh/config", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(EditGuard::allowed(c.path, h), c.allowed);
  }
}

// The personal folders count where user-dirs.dirs puts them: Videos by default, a localized or
// nested folder when the file names one.
TEST(EditGuard, KeepsOutOfTheUserFoldersUserDirsNames) {
  testing::DoctorHome home;
  const std::string h = home.home;
  // No Videos folder and no user-dirs file exist at this point, so the default name is protected
  // by itself.
  EXPECT_FALSE(EditGuard::allowed(h + "/Videos/notes.json", h));
  // Must be asked before the file is written below. The same path is refused afterwards, which
  // ties the change to the file and not to the name.
  EXPECT_TRUE(EditGuard::allowed(h + "/视频/notes.json", h));
  home.write(".config/user-dirs.dirs",
             "XDG_VIDEOS_DIR=\"$HOME/视频\"\nXDG_PICTURES_DIR=\"$HOME/Media/Bilder\"\n");
  struct Case {
    std::string path;
    bool allowed;
  };
  // In the nested case just Media/Bilder is protected, and its neighbour Media/other.json stays
  // open. The default Pictures is still refused although the file moves it: the names in the file
  // add to the protected folders and do not replace that one.
  const Case cases[] = {
      {h + "/视频/notes.json", false},
      {h + "/视频", false},
      {h + "/Media/Bilder/a.json", false},
      {h + "/Media/Bilder", false},
      {h + "/Media/other.json", true},
      {h + "/Pictures/a.json", false},
      {h + "/.claude/settings.json", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(EditGuard::allowed(c.path, h), c.allowed);
  }
}

TEST(EditGuard, ComparesProtectedNamesAsTheFileSystemDoes) {
  testing::DoctorHome home;
  // Two spellings of one file system object (what a file system that folds case gives for
  // ".git" and ".GIT"): the path through the second spelling is refused too.
  const std::string git = home.write(".git", "gitdir: elsewhere");
  // A hard link gives both names the same device and inode, which is how one object looks under
  // two spellings. The refusal of .GIT then has to come from comparing the files, since the names
  // differ.
  std::filesystem::create_hard_link(git, home.path(".GIT"));
  EXPECT_FALSE(EditGuard::allowed(home.path(".GIT"), home.home));
  // A folder that merely differs in case on a file system that keeps them apart is another folder.
  home.folder.mkdir("home/Documents");
  // Needs a file system that keeps the case apart; on one that folds it, this would be the folder
  // just made and the two answers below could not differ.
  home.folder.mkdir("home/documents");
  EXPECT_TRUE(EditGuard::allowed(home.path("documents/x"), home.home));
  EXPECT_FALSE(EditGuard::allowed(home.path("Documents/x"), home.home));
}

}  // namespace
}  // namespace ostrel
