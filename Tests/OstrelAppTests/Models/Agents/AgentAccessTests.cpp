/*
 * Drives AgentAccess over a fake loop and a temporary home, with small shell scripts playing the
 * agent programs, so that what was run, linked and reported can be compared with plain files. A
 * test asks for a check or an install, runs the loop, and only then looks at the result; busy()
 * and checking() are read before that. The plugin-state readers and AgentCLILinks are also called
 * directly on files and links laid out step by step, so in those tests each expectation depends on
 * what the steps before it left on disk.
 */
#include "OstrelApp/Models/Agents/AgentAccess.h"
#include "OstrelApp/Models/Agents/AgentAccessRules.h"
#include "OstrelApp/Models/Agents/AgentCLILinks.h"

#include "Support/MonitorFakes.h"

#include "Support/LanguageScope.h"
#include "Support/ScopedVariable.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace ostrel {
namespace {

using Tool = AgentAccess::Tool;
using testing::FakeLoop;

// A file that cannot be opened reads as an empty string, so a call log that was never written
// shows up as a text difference in the comparison.
std::string read(const std::string& path) {
  std::ifstream stream(path);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// The members are built in the order they are declared and each one uses those above it: home and
// cli need folder, and access needs loop, home and cli. Being last, access is also released before
// the loop and the folder.
class AgentAccessTest : public ::testing::Test {
 protected:
  ostrel::testing::TemporaryFolder folder;
  std::string home = folder.mkdir("home");
  std::string cli = folder.write("App/Contents/Helpers/ostrel", "#!/bin/sh\necho ostrel\n");
  FakeLoop loop;
  std::shared_ptr<AgentAccess> access = std::make_shared<AgentAccess>(loop, home, cli);

  // AgentCLILinks::link refuses a program without the execute bit, as the last test here shows, so
  // the command-line tool gets its bit before each test starts.
  void SetUp() override { ::chmod(cli.c_str(), 0755); }

  // An agent program in ~/.local/bin that records its arguments and prints `output`.
  std::string agent(const std::string& name, const std::string& output = "", int status = 0) {
    // Each call appends one line to <name>-calls.txt in the home, so the file shows which calls
    // were made and in what order. The output is placed between single quotes in the script and so
    // must not hold a single quote itself. The status becomes the exit code, which lets a test
    // play a program that fails.
    const std::string path =
        folder.write("home/.local/bin/" + name, "#!/bin/sh\necho \"$@\" >> \"" + home + "/" + name +
                                                    "-calls.txt\"\nprintf '%s' '" + output + "'\nexit " +
                                                    std::to_string(status) + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
  }
  AgentAccess::Status status(bool linked, Tool claude, Tool codex) { return {linked, claude, codex}; }
};

TEST_F(AgentAccessTest, IsReadyWhenLinkedAndOneAgentHasThePlugin) {
  struct Case {
    bool linked;
    Tool claude, codex;
    bool ready;
  };
  // No case is ready without the links. With neither agent installed the links alone are enough,
  // but an agent that is there without the plugin holds readiness back. One agent with the plugin
  // suffices even when the other is unavailable or disabled.
  const Case cases[] = {{true, Tool::missing, Tool::missing, true},
                        {true, Tool::added, Tool::unavailable, true},
                        {true, Tool::notAdded, Tool::missing, false},
                        {false, Tool::added, Tool::added, false},
                        {true, Tool::disabled, Tool::added, true}};
  for (const Case& c : cases) {
    access->refresh([&] { return AgentAccess::Status{c.linked, c.claude, c.codex}; });
    loop.run();
    EXPECT_EQ(access->ready(), c.ready);
  }
}

// A build that ships no command-line tool says so in the command-line step and offers no Set Up
// that could only fail; with the tool in place the step offers it.
TEST_F(AgentAccessTest, ABuildWithoutACommandLineToolSaysSoAndOffersNothingToSetUp) {
  testing::LanguageScope english(Language::english);
  // Nothing creates the Bare folder, so the path given for the tool leads nowhere.
  auto bare =
      std::make_shared<AgentAccess>(loop, home, folder.path().string() + "/Bare/Contents/Helpers/ostrel");
  // Called without a function, refresh makes its own check of the disk instead of taking a status
  // made up by the test.
  bare->refresh();
  loop.run();
  EXPECT_FALSE(bare->cliShipped());
  EXPECT_FALSE(bare->cliLinked());
  const AgentAccessRules::Step none = AgentAccessRules::steps(*bare).front();
  EXPECT_EQ(none.detail,
            "This build of Ostrel ships no command-line tool, so there is nothing to put in ~/.local/bin.");
  EXPECT_EQ(none.button, AgentAccessRules::Step::Button::none);
  // No value, rather than false: with no tool to link, the step is neither done nor waiting to be
  // done.
  EXPECT_FALSE(none.done.has_value());

  access->refresh();
  loop.run();
  EXPECT_TRUE(access->cliShipped());
  const AgentAccessRules::Step shipped = AgentAccessRules::steps(*access).front();
  EXPECT_EQ(shipped.button, AgentAccessRules::Step::Button::setUp);
  EXPECT_EQ(shipped.detail,
            "Puts ostrel and ostrel-aide in ~/.local/bin, pointing at this app (they update with it)");
}

TEST_F(AgentAccessTest, RunsOneCheckAtATimeAndOnlyTheLatestWaitingOne) {
  // Holding the workers keeps the first check from finishing, so the next two requests both arrive
  // while it is under way.
  loop.holdWorkers = true;
  std::vector<int> ran;
  access->refresh([&] {
    ran.push_back(1);
    return status(true, Tool::added, Tool::missing);
  });
  EXPECT_TRUE(access->checking());
  access->refresh([&] {
    ran.push_back(2);
    return status(true, Tool::missing, Tool::missing);
  });
  access->refresh([&] {
    ran.push_back(3);
    return status(false, Tool::notAdded, Tool::notAdded);
  });
  EXPECT_TRUE(access->hasQueuedCheck());
  loop.holdWorkers = false;
  loop.run();
  // Check 3 took the place of check 2 while both waited for check 1, so check 2 never ran. Check 1
  // says linked and check 3 says not linked, which lets the values below tell whose result was
  // kept.
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
  EXPECT_FALSE(access->cliLinked()) << "the first result was dropped for the waiting check";
  EXPECT_EQ(access->claude(), Tool::notAdded);
  EXPECT_FALSE(access->checking());
}

TEST_F(AgentAccessTest, ReadsClaudeCodesPluginState) {
  EXPECT_EQ(AgentAccess::claudeState(home), Tool::notAdded);
  const std::string installed = ".claude/plugins/installed_plugins.json";
  folder.write("home/" + installed, "{}");
  // A file that is there but holds no list of plugins gives unavailable, while no file at all
  // gives notAdded.
  EXPECT_EQ(AgentAccess::claudeState(home), Tool::unavailable);
  // The folder really exists, so an install path that leads nowhere cannot be what decides the
  // answers below.
  const std::string pluginFolder = folder.mkdir("home/.claude/plugins/cache/ostrel-aide");
  folder.write("home/" + installed,
               R"({"plugins": {"ostrel-aide@vandrel-plugins": [{"scope": "project", "installPath": ")" +
                   pluginFolder + R"("}]}})");
  // An install for one project does not count as added; only the scope differs from the entry
  // written next.
  EXPECT_EQ(AgentAccess::claudeState(home), Tool::notAdded);
  folder.write("home/" + installed,
               R"({"plugins": {"ostrel-aide@vandrel-plugins": [{"scope": "user", "installPath": ")" +
                   pluginFolder + R"("}]}})");
  folder.write("home/.claude/settings.json", R"({"model": "x"})");
  // The plugin is installed for the user, but the settings say nothing about it being enabled, so
  // the state is unavailable until enabledPlugins gives a plain true or false.
  EXPECT_EQ(AgentAccess::claudeState(home), Tool::unavailable);
  folder.write("home/.claude/settings.json", R"({"enabledPlugins": {"ostrel-aide@vandrel-plugins": false}})");
  EXPECT_EQ(AgentAccess::claudeState(home), Tool::disabled);
  folder.write("home/.claude/settings.json", R"({"enabledPlugins": {"ostrel-aide@vandrel-plugins": true}})");
  EXPECT_EQ(AgentAccess::claudeState(home), Tool::added);
}

TEST_F(AgentAccessTest, ReadsCodexsListing) {
  EXPECT_EQ(AgentAccess::codexState("nope"), Tool::unavailable);
  EXPECT_EQ(AgentAccess::codexState(R"({"installed": []})"), Tool::notAdded);
  // "installed": false decides on its own, even beside "enabled": true.
  EXPECT_EQ(
      AgentAccess::codexState(
          R"({"installed": [{"pluginId": "ostrel-aide@vandrel-plugins", "installed": false, "enabled": true}]})"),
      Tool::notAdded);
  EXPECT_EQ(
      AgentAccess::codexState(
          R"({"installed": [{"pluginId": "ostrel-aide@vandrel-plugins", "installed": true, "enabled": false}]})"),
      Tool::disabled);
  // The entry names another plugin and has no "enabled" field; the answer is unavailable, unlike
  // the empty list above, which gives notAdded.
  EXPECT_EQ(AgentAccess::codexState(R"({"installed": [{"pluginId": "x", "installed": true}]})"),
            Tool::unavailable);
}

TEST_F(AgentAccessTest, AddsThePluginThroughTheAgentsOwnProgramThenLinksAndChecks) {
  agent("claude");
  access->addToClaude();
  EXPECT_EQ(access->busy(), "Claude Code");
  access->addToCodex();  // one install at a time
  loop.run();
  // The marketplace has to be known before a plugin can be installed from it, so the order of the
  // two lines matters.
  EXPECT_EQ(read(home + "/claude-calls.txt"),
            "plugin marketplace add vandrel/plugins\nplugin install ostrel-aide@vandrel-plugins\n");
  EXPECT_FALSE(access->busy());
  EXPECT_TRUE(access->cliLinked()) << "the links were made after the install";
  EXPECT_TRUE(AgentCLILinks::ready(home + "/.local/bin", cli));
  // The script exits with 0 but writes no installed_plugins.json, so the command succeeded and yet
  // the plugin's state does not show it as added.
  EXPECT_EQ(access->message(),
            "The command finished, but installation in Claude Code could not be confirmed. Check its plugin "
            "settings.");

  // This program exits with 1 on each call. All three calls are still made, so a failed
  // marketplace step does not end the run, and the listing is asked for last.
  agent("codex", "", 1);
  access->addToCodex();
  loop.run();
  EXPECT_EQ(
      read(home + "/codex-calls.txt"),
      "plugin marketplace add vandrel/plugins\nplugin add ostrel-aide@vandrel-plugins\nplugin list --json\n");
  EXPECT_EQ(access->message(), "Codex could not add it; copy the command below instead.");
  EXPECT_EQ(access->codex(), Tool::unavailable);
}

// Over another home (OSTREL_HOME) the agent's program installs into that home, not the login's.
TEST_F(AgentAccessTest, TheAgentsProgramRunsInTheHomeInUse) {
  const std::string login = folder.mkdir("login");
  ostrel::testing::ScopedVariable moved("OSTREL_HOME", home);
  ostrel::testing::ScopedVariable loginHome("HOME", login);
  // This variable points into the login's home and would lead a program's settings back there even
  // with HOME changed, so the agent's program must not inherit it.
  ostrel::testing::ScopedVariable config("XDG_CONFIG_HOME", login + "/.config");
  // ${XDG_CONFIG_HOME-unset} prints "unset" only when the variable does not exist; an empty one
  // would print nothing and fail the comparison.
  const std::string path = folder.write(
      "home/.local/bin/claude", "#!/bin/sh\necho \"$HOME ${XDG_CONFIG_HOME-unset}\" >> \"" + home + "/seen.txt\"\n");
  ::chmod(path.c_str(), 0755);
  access->addToClaude();
  loop.run();
  // Two equal lines, one for the marketplace call and one for the install: both have to run in the
  // home in use.
  EXPECT_EQ(read(home + "/seen.txt"), home + " unset\n" + home + " unset\n");
}

TEST(AgentCLILinks, LinksBothNamesAndPutsBackWhatItChangedWhenAStepFails) {
  ostrel::testing::TemporaryFolder folder;
  const std::string cli = folder.write("app/ostrel", "#!/bin/sh\n");
  ::chmod(cli.c_str(), 0755);
  // The folder does not exist yet, so link has to create it as well as the two links.
  const std::string bin = (folder.path() / "home/.local/bin").string();
  AgentCLILinks::link(bin, cli);
  EXPECT_TRUE(AgentCLILinks::ready(bin, cli));
  AgentCLILinks::link(bin, cli);  // already in place: nothing changes

  std::filesystem::remove(bin + "/ostrel");
  // Both names are now links to another copy of the app, which link may replace, unlike the plain
  // file further down.
  std::filesystem::create_symlink("/old/app/ostrel", bin + "/ostrel");
  EXPECT_FALSE(AgentCLILinks::ready(bin, cli));
  std::filesystem::remove(bin + "/ostrel-aide");
  std::filesystem::create_symlink("/old/app/ostrel", bin + "/ostrel-aide");
  int calls = 0;
  try {
    AgentCLILinks::link(bin, cli, [&](const std::string& path, const std::string& destination) {
      // The first new link is made and the second fails, so by then there is already a change to
      // take back. Both names must end up pointing at the old app again, and the caller must get
      // the original error.
      if (++calls == 2) throw std::runtime_error("disk full");
      std::filesystem::create_symlink(destination, path);
    });
    ADD_FAILURE() << "linked";
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "disk full");
  }
  EXPECT_EQ(std::filesystem::read_symlink(bin + "/ostrel"), "/old/app/ostrel");
  EXPECT_EQ(std::filesystem::read_symlink(bin + "/ostrel-aide"), "/old/app/ostrel");

  folder.write("home/.local/bin/ostrel-aide.tmp", "x");
  std::filesystem::remove(bin + "/ostrel-aide");
  // A plain file under one of the two names stops the whole step. The other name still holds its
  // old link afterwards, which shows that the refusal comes before the first change.
  folder.write("home/.local/bin/ostrel-aide", "a file of the user's");
  try {
    AgentCLILinks::link(bin, cli);
    ADD_FAILURE() << "replaced a file";
  } catch (const AgentCLILinks::Failure& failure) {
    EXPECT_EQ(std::string(failure.what()),
              bin + "/ostrel-aide already exists and is not a link; remove it first");
  }
  EXPECT_EQ(std::filesystem::read_symlink(bin + "/ostrel"), "/old/app/ostrel") << "nothing touched";
  EXPECT_THROW(AgentCLILinks::link(bin, folder.write("app/not-executable", "x")), AgentCLILinks::Failure);
}

}  // namespace
}  // namespace ostrel
