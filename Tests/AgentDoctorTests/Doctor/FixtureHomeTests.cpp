// A home folder laid out as a developer's real one (Fixtures/homes/developer): Claude Code settings
// with hooks and a status line, MCP servers with credentials in their arguments, a plugin and
// skills, crash reports, launch agents. The doctor's findings on it are known; every repair is
// run on a fresh copy, a second diagnosis must find the problem gone, and the backups it made
// must put the files back as they were.
#include "AgentDoctor/Actions/ActionRunner.h"
#include "AgentDoctor/Actions/BackupFolder.h"
#include "AgentDoctor/Doctor/AgentDoctor.h"
#include "AgentDoctor/Launchd/Launchd.h"
#include "AgentDoctor/Text/Redact.h"
#include "Platform/SystemPaths.h"
#include "Platform/Trash.h"

#include "Support/BuildPaths.h"
#include "Support/Eventually.h"
#include "Support/FakeTrash.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

namespace ostrel {
namespace {

// Reads the bytes unchanged. A file that cannot be opened gives an empty string and no error, so a
// comparison fails instead of throwing.
std::string read(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// The order of the members matters: the home and the trash lie inside the temporary folder, and
// the two scopes use the members above them. Destruction runs the other way, so the scopes end
// before what they refer to, and the folder goes last. previousHome is read during construction,
// before SetUp overwrites the variable.
class DeveloperHome : public ::testing::Test {
 protected:
  testing::TemporaryFolder folder;
  std::string home = folder.mkdir("home");
  FakeTrash trashCan{folder.mkdir("Trash")};
  Trash::Scope trashScope{trashCan};
  SystemPaths::Scope paths{{.home = home}};
  // The launchctl the repairs run keeps the user's launchd domain below OSTREL_HOME; it must be
  // this home, not the real one (nor another test's).
  std::optional<std::string> previousHome = variable("OSTREL_HOME");
  // Taken once per test, so that file times set by touch and the doctor's clock agree exactly and
  // ages such as 3600 seconds do not drift while the test runs.
  double now = static_cast<double>(::time(nullptr));

  static std::optional<std::string> variable(const char* name) {
    // The text is copied at once, because the pointer from getenv may become invalid when setenv
    // changes the variable.
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }

  void SetUp() override {
    ::setenv("OSTREL_HOME", home.c_str(), 1);
    lay();
  }

  // A fresh copy of the fixture, its home paths filled in.
  void lay() {
    // The repair test calls this once per repair, so whatever the last repair changed or left in
    // the home has to go first.
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    const std::filesystem::path fixture = std::filesystem::path(OSTREL_FIXTURES) / "homes/developer";
    // The iterator yields a directory before what it contains, so the target folder exists by the
    // time a file is written into it.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(fixture)) {
      const auto target = std::filesystem::path(home) / std::filesystem::relative(entry.path(), fixture);
      if (entry.is_directory()) {
        std::filesystem::create_directories(target);
        continue;
      }
      std::string text = read(entry.path());
      // Each search starts again from the front and replaces the six characters of the marker. The
      // loop ends only because the home path does not itself contain the marker.
      for (std::size_t at; (at = text.find("@HOME@")) != std::string::npos;) text.replace(at, 6, home);
      // The temporary stream is closed at the end of this statement, so the contents are on disk
      // before the mode is set below, even where that mode forbids writing.
      std::ofstream(target, std::ios::binary) << text;
      std::filesystem::permissions(target, entry.status().permissions());
    }
    // The project folder of the "files" server has to exist. ~/code/gone is deliberately not made,
    // and its absence is the finding on the "db" server.
    std::filesystem::create_directories(home + "/code/app");
    // The target is never created, which makes the link a broken one.
    std::filesystem::create_directory_symlink(home + "/skills-moved/old", home + "/.claude/skills/legacy");
    // The agent's own command-line program, which records how it was asked to repair.
    const std::string claude = home + "/bin/claude";
    // Each call appends its arguments as one line, so a test can compare several repairs and their
    // order in one file.
    std::ofstream(claude) << "#!/bin/sh\necho \"$@\" >> \"" << home << "/claude-calls.txt\"\n";
    ::chmod(claude.c_str(), 0755);
    // The copies bear the time of copying. An hour ago is well inside the seven days the crash
    // check looks back.
    for (const auto& entry : std::filesystem::directory_iterator(home + "/Library/Logs/DiagnosticReports")) {
      touch(entry.path().string(), now - 3600);
    }
    // A log written a minute ago is what lets the finding say "still being written".
    touch(home + "/Library/Logs/watcher.log", now - 60);
  }

  void TearDown() override {
    // The restart-loop repair loads the watcher into our launchd; nothing may outlive the test.
    run({"bootout", "gui/" + std::to_string(::getuid()) + "/com.example.watcher"});
    if (previousHome)
      ::setenv("OSTREL_HOME", previousHome->c_str(), 1);
    else
      ::unsetenv("OSTREL_HOME");
  }

  // Sets the access and modification times alike, cut to whole seconds.
  static void touch(const std::string& path, double when) {
    const timeval times[2] = {{static_cast<time_t>(when), 0}, {static_cast<time_t>(when), 0}};
    ::utimes(path.c_str(), times);
  }

  // The result is dropped: in a test that never loaded the watcher there is nothing to boot out.
  void run(const std::vector<std::string>& args) {
    DoctorEnvironment::executeTool(OSTREL_LAUNCHCTL, args, std::nullopt);
  }

  DoctorEnvironment environment() {
    DoctorEnvironment::Options options;
    options.home = home;
    options.uid = ::getuid();
    // Only the home's own bin is searched. A terminal-notifier installed on the machine would
    // otherwise remove the finding that it is missing.
    options.path = std::vector<std::string>{home + "/bin"};
    options.now = dateFromSeconds(now);
    DoctorEnvironment env(options);
    env.launchctl = OSTREL_LAUNCHCTL;
    // With no processes, the sessions that happen to run on the machine cannot add findings.
    env.processes = [] { return std::vector<ProcessRow>{}; };
    return env;
  }

  // The findings as "area subject: message" lines, in report order.
  static std::vector<std::string> lines(const DoctorReport& report) {
    std::vector<std::string> result;
    for (const auto& f : report.findings) {
      result.push_back(std::string(rawValue(f.severity)) + " " + std::string(rawValue(f.area)) + " " +
                       f.subject + ": " + f.message);
    }
    return result;
  }

  // The reference points into the report, so the report has to be a named object that outlives its
  // use; a temporary would leave it dangling. Both names are needed, since "Remove server" is
  // offered on several items. A missing action throws with both names and ends the test there.
  static const Action& action(const DoctorReport& report, const std::string& item, const std::string& title) {
    for (const auto& each : report.items) {
      if (each.name != item) continue;
      for (const auto& offered : each.actions) {
        if (offered.title == title) return offered;
      }
    }
    throw std::runtime_error("no action " + title + " on " + item);
  }

  static bool mentions(const DoctorReport& report, const std::string& fragment) {
    return std::any_of(report.findings.begin(), report.findings.end(), [&](const Finding& f) {
      // The subject is joined with a colon, so a fragment like "notes:" matches the subject itself
      // and not just the word somewhere in a message.
      return (f.subject + ": " + f.message).find(fragment) != std::string::npos;
    });
  }

  // Puts every backed-up file back where it came from.
  static void restore(const std::vector<std::string>& backups) {
    std::set<std::string> folders;
    // Several backups can lie in one folder. The set makes each folder's list be read once.
    for (const auto& copy : backups) folders.insert(std::filesystem::path(copy).parent_path().string());
    for (const auto& backupFolder : folders) {
      std::ifstream list(backupFolder + "/" + BackupFolder::sourcesFile);
      // The list holds one JSON object per line, which maps the name of a copy to the path it came
      // from.
      for (std::string line; std::getline(list, line);) {
        const auto entry = nlohmann::json::parse(line);
        // The repaired file usually still stands at the source path, and copy_file would fail
        // there without the overwrite option.
        std::filesystem::copy_file(backupFolder + "/" + entry["name"].get<std::string>(),
                                   entry["source"].get<std::string>(),
                                   std::filesystem::copy_options::overwrite_existing);
      }
    }
  }
};

TEST_F(DeveloperHome, FindsWhatIsWrongAndNothingElse) {
  const auto report = AgentDoctor::run(environment());
  // The whole list is compared, order included, so an extra finding fails the test as surely as a
  // missing one. It runs through 3 errors, 8 warnings and 4 infos, each block ordered by area.
  EXPECT_EQ(
      lines(report),
      (std::vector<std::string>{
          "error hooks PostToolUse [Write|Edit]: hook references ~/bin/format-on-save, which does not exist; "
          "it "
          "may fail when invoked for PostToolUse",
          "error mcp old: server command ~/tools/old-server does not exist; the server fails to start in "
          "every "
          "session",
          "error statusline statusLine: status line runs ~/.claude/statusline.sh, which does not exist; the "
          "status bar stays empty",
          "warning hooks PreToolUse [Bash]: its program (lint-hook) crashed 2 times in the last 7 days "
          "(Abort "
          "trap: 6; abort() called)",
          "warning mcp github: credential stored in plain text in the config (env "
          "GITHUB_PERSONAL_ACCESS_TOKEN=ghp_\u2022\u2022\u2022\u2022, argument --token); credential "
          "arguments may "
          "also appear in process listings",
          "warning mcp search: credential stored in plain text in the config (header Authorization)",
          "warning plugins ghost@tools: enabled in settings but not installed; its skills, hooks and MCP "
          "servers "
          "are missing",
          "warning skills legacy: broken symlink \u2192 " + home +
              "/skills-moved/old; the skill no longer loads",
          "warning skills notes: directory has no SKILL.md, so it isn't a skill",
          "warning launchd com.example.sync: program ~/Applications/Sync.app/Contents/MacOS/sync-agent no "
          "longer "
          "exists (left behind by an upgrade or uninstall?)",
          "warning launchd com.example.watcher: 100% of its log is one repeated line: \"watcher started (pid "
          "4000)\" (0.0 MB, still being written). With KeepAlive = true this is a respawn loop: each start "
          "exits "
          "and launchd starts it again",
          "info hooks Stop: hook is a no-op here: 'terminal-notifier' (not on PATH) does not exist and the "
          "command "
          "checks for it first",
          "info mcp github: npx resolves @modelcontextprotocol/server-github@latest from the registry on "
          "every "
          "start: slower startups, and the code can change under you",
          "info mcp db (~/code/gone): configured for a project directory that no longer exists",
          "info statusline statusLine: refreshInterval 1 s spawns the status command 60 times a minute in "
          "every "
          "open session"}));
  // The four infos are not part of the headline.
  EXPECT_EQ(report.headline(), "3 errors, 8 warnings");
  EXPECT_EQ(report.inventory.agents, (std::vector<std::string>{"claude", "cursor"}));
  EXPECT_EQ(report.inventory.hooks, 4);  // three of the settings, one of the plugin
  // These are github, search, old, db and files; a server counts even when its command or its
  // project directory is missing.
  EXPECT_EQ(report.inventory.mcpServers, 5);
  // Only formatter@tools is installed; ghost@tools is enabled but absent and does not count.
  EXPECT_EQ(report.inventory.plugins, 1);
  EXPECT_EQ(report.inventory.skills, 2);
  EXPECT_EQ(report.inventory.launchAgents, 2);

  // No credential of the home leaves the doctor, in any text of the report or its export.
  const std::string exported = Redact::jsonExport(nlohmann::json(report).dump());
  for (const char* secret :
       {"abcdefghijklmnopqrstuvwxyz0123", "zyxwvutsrqponmlkjihgfedcba9876", "abcdefghijklmnopqrst"}) {
    // The report is searched before the export masks it again, so the masking has to happen when
    // the findings and items are made and not just on the way out.
    EXPECT_EQ(nlohmann::json(report).dump().find(secret), std::string::npos) << secret;
    EXPECT_EQ(exported.find(secret), std::string::npos) << secret;
  }
}

TEST_F(DeveloperHome, EveryRepairIsGoneOnTheNextRunAndItsBackupPutsItBack) {
  struct Repair {
    const char* item;
    const char* action;
    const char* problem;   // a fragment of the finding the repair removes
    bool restorable;       // the repair edits files, so its backups bring the problem back
    std::size_t gone = 1;  // findings fewer afterwards
  };
  // Removing the status line takes two findings with it, the missing script and the one-second
  // refresh. Stopping the watcher takes none: its loop is no longer reported, but its log still
  // is.
  const Repair repairs[] = {
      {"PostToolUse [Write|Edit]", "Remove hook", "format-on-save", true},
      {"statusLine", "Remove status line", "status line runs", true, 2},
      {"old", "Remove server", "old-server", true},
      {"db (~/code/gone)", "Remove server", "db (~/code/gone)", true},
      {"ghost@tools", "Remove from settings", "ghost@tools", true},
      {"notes", "Move to Trash", "notes:", false},
      {"legacy", "Remove broken link", "legacy:", false},
      {"com.example.sync", "Remove job", "com.example.sync", false},
      // The user's own job: the loop stops, its log is left as it is (and still reported).
      {"com.example.watcher", "Stop restart loop", "respawn loop", true, 0},
  };
  for (const Repair& repair : repairs) {
    SCOPED_TRACE(std::string(repair.item) + " / " + repair.action);
    // Each repair starts from a fresh home, so the counts do not depend on the repairs before it.
    lay();
    const auto before = AgentDoctor::run(environment());
    // If the problem were not there beforehand, its absence after the repair would prove nothing.
    ASSERT_TRUE(mentions(before, repair.problem));
    const auto result = ActionRunner::perform(action(before, repair.item, repair.action), environment());
    ASSERT_TRUE(result.ok) << (result.log.empty() ? "" : result.log.back());
    const auto after = AgentDoctor::run(environment());
    EXPECT_FALSE(mentions(after, repair.problem));
    // The total also catches a repair that causes a new finding. From 15, most repairs lead to 14,
    // the status line to 13, and the watcher stays at 15.
    EXPECT_EQ(after.findings.size(), before.findings.size() - repair.gone);
    if (repair.restorable) {
      // restore does nothing with an empty list, so a repair that made no backup has to be stopped
      // here.
      ASSERT_FALSE(result.backups.empty());
      restore(result.backups);
      EXPECT_TRUE(mentions(AgentDoctor::run(environment()), repair.problem));
    }
  }
  // The trash lies beside the home, so lay() does not empty it and the moves of the whole loop add
  // up. The broken link is not among them.
  EXPECT_EQ(trashCan.moved().size(), 2u);  // the notes folder and the sync job's plist
}

TEST_F(DeveloperHome, TheRestartLoopRepairReloadsTheJobSoItStaysDownAfterACleanExit) {
  const auto before = AgentDoctor::run(environment());
  const std::string plist = home + "/Library/LaunchAgents/com.example.watcher.plist";
  // Read before the repair rewrites the file, for the comparison at the end.
  const std::string original = read(plist);
  const auto result =
      ActionRunner::perform(action(before, "com.example.watcher", "Stop restart loop"), environment());
  ASSERT_TRUE(result.ok) << result.log.back();
  const auto job = Launchd::job(plist);
  ASSERT_TRUE(job);
  // Conditional stands for the dictionary with SuccessfulExit = false: launchd restarts the job
  // after a failure but not after a clean exit.
  EXPECT_EQ(job->keepAlive, Launchd::LaunchJob::KeepAlive::conditional);
  // Loaded in the user's domain: it ran once, exited cleanly and was not started again.
  const auto state = [] {
    // If the tool gives no output, the default state is returned, which has no last exit of "0",
    // so the polling below simply goes on.
    const auto printed = DoctorEnvironment::runTool(
        OSTREL_LAUNCHCTL, {"print", "gui/" + std::to_string(::getuid()) + "/com.example.watcher"},
        [] { return false; });
    return printed ? Launchd::state(*printed) : Launchd::LaunchState{};
  };
  // The job runs in a process of its own and finishes some time after the repair returns, so the
  // state is polled. The run count is read only once the exit is known; a restart would have
  // raised it above 1.
  ASSERT_TRUE(testing::eventually([&] { return state().lastExit == "0"; }));
  EXPECT_EQ(state().runs, 1);
  EXPECT_EQ(state().state, "not running");
  restore(result.backups);
  // Only the file is back as it was; the job itself stays loaded until TearDown boots it out.
  EXPECT_EQ(read(plist), original);
}

TEST_F(DeveloperHome, RepairsThatRunTheAgentsOwnProgramPassItsArguments) {
  // One report serves the four repairs, because the claude script only records its calls and
  // leaves the configuration as it was.
  const auto report = AgentDoctor::run(environment());
  ASSERT_TRUE(ActionRunner::perform(action(report, "github", "Remove server"), environment()).ok);
  ASSERT_TRUE(ActionRunner::perform(action(report, "files (~/code/app)", "Remove server"), environment()).ok);
  ASSERT_TRUE(ActionRunner::perform(action(report, "ghost@tools", "Install"), environment()).ok);
  ASSERT_TRUE(ActionRunner::perform(action(report, "formatter@tools", "Disable"), environment()).ok);
  // The scope follows where the entry was found: github is removed with "-s user", while files,
  // which belongs to a project, is removed with "-s local". The lines stand in the order of the
  // repairs.
  EXPECT_EQ(read(home + "/claude-calls.txt"),
            "mcp remove github -s user\nmcp remove files -s local\nplugin install ghost@tools\n"
            "plugin disable formatter@tools -s user\n");
  const auto log = read(home + "/.local/state/ostrel/fix.log");
  // None of the four recorded calls contains this word, so the log has to supply it itself.
  EXPECT_NE(log.find(" uninstall "), std::string::npos);
  // Four repairs leave four lines, as each of them took a single step.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4);
}

}  // namespace
}  // namespace ostrel
