#include "Platform/Browser/BrowserInstall.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "Platform/SystemPaths.h"
#include "Support/TemporaryFolder.h"

namespace ostrel {
namespace {

TEST(BrowserInstall, TellsTheBrowsersMainProgramFromItsHelpers) {
  const std::string home = "/home/u";
  const std::string chromium = "/usr/lib/chromium/chromium";
  struct Case {
    const char* name;
    std::string app;
    std::string executable;
    std::vector<std::string> arguments;
    bool main;
  };
  const std::vector<Case> cases = {
      {"bundle",
       "Google Chrome",
       "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome",
       {"x"},
       true},
      {"another bundle's name",
       "Google Chrome",
       "/Applications/Google Chrome Beta.app/Contents/MacOS/Google Chrome Beta",
       {"x"},
       false},
      {"helper bundle",
       "Google Chrome",
       "/Applications/Google Chrome.app/Contents/Frameworks/Helper.app/Contents/MacOS/Helper",
       {"x"},
       false},
      {"installed, default data folder", "Chromium", chromium, {chromium, "--headless"}, true},
      {"installed, data folder in the home",
       "Chromium",
       chromium,
       {chromium, "--user-data-dir=/home/u/p"},
       true},
      {"another user's data folder", "Chromium", chromium, {chromium, "--user-data-dir=/home/v/p"}, false},
      {"another user's data folder in a rewritten command line",
       "Chromium",
       chromium,
       {chromium + " --enable-features=X --user-data-dir=/home/v/My Data --flag-switches-begin"},
       false},
      {"own data folder in a rewritten command line",
       "Chromium",
       chromium,
       {chromium + " --user-data-dir=/home/u/My Data --flag-switches-begin"},
       true},
      {"data folder beside the home", "Chromium", chromium, {chromium, "--user-data-dir=/home/u2"}, false},
      {"relative data folder", "Chromium", chromium, {chromium, "--user-data-dir=p"}, false},
      {"renderer", "Chromium", chromium, {chromium, "--type=renderer"}, false},
      {"zygote child's rewritten command line",
       "Chromium",
       chromium,
       {chromium + " --type=zygote --no-sandbox"},
       false},
      {"replaced while it runs", "Chromium", chromium + " (deleted)", {chromium}, true},
      {"another browser's program", "Chromium", "/opt/google/chrome/chrome", {"chrome"}, false},
      {"not a browser", "Safari", "/Applications/Safari.app/Contents/MacOS/Safari", {"x"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BrowserInstall::isMainProcess(c.app, c.executable, c.arguments, home), c.main);
  }
  EXPECT_EQ(BrowserInstall::appOf("/opt/google/chrome/chrome", {"chrome"}, home), "Google Chrome");
  EXPECT_FALSE(BrowserInstall::appOf("/usr/bin/python3", {"python3"}, home));
  EXPECT_EQ(BrowserInstall::dataFolder("Chromium", {chromium}, home), "/home/u/.config/chromium");
  EXPECT_EQ(
      BrowserInstall::dataFolder("Chromium", {chromium, "--user-data-dir=/a", "--user-data-dir=/b"}, home),
      "/b");
  EXPECT_EQ(BrowserInstall::dataFolder("Chromium", {chromium + " --user-data-dir=/a b --enable-x"}, home),
            "/a b");
  EXPECT_FALSE(BrowserInstall::dataFolder("Safari", {}, home));
}

TEST(BrowserInstall, ReadsAHelpersRewrittenCommandLineWordByWord) {
  const std::string chromium = "/usr/lib/chromium/chromium";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> words;
    bool helper;
  };
  const std::vector<Case> cases = {
      {"rewritten by a helper",
       {chromium + " --type=renderer --user-data-dir=/home/u/Application Support/x --renderer-client-id=5"},
       {chromium, "--type=renderer", "--user-data-dir=/home/u/Application Support/x",
        "--renderer-client-id=5"},
       true},
      {"separate arguments", {chromium, "--type=gpu-process"}, {}, true},
      {"the main program", {chromium, "--headless", "--user-data-dir=/home/u/a --b"}, {}, false},
      {"one argument without options", {"/opt/My App/run"}, {}, false},
      {"a kind named only inside a value", {chromium, "--flag=a --type=renderer"}, {}, false},
      {"nothing", {}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BrowserInstall::rewrittenWords(c.arguments), c.words);
    EXPECT_EQ(BrowserInstall::isHelper(c.arguments), c.helper);
  }
}

// Each process is placed by its own environment: a browser of the same user started with another
// HOME (a test's browser beside the user's own, or the other way round) is not the one of /home/u.
TEST(BrowserInstall, FindsTheUsersRunningBrowser) {
  testing::TemporaryFolder proc;
  const auto process = [&](int pid, const std::string& exe, const std::string& cmdline,
                           const std::string& environ) {
    proc.write(std::to_string(pid) + "/cmdline", cmdline);
    proc.write(std::to_string(pid) + "/environ", environ);
    std::filesystem::create_symlink(exe, proc.path() / std::to_string(pid) / "exe");
  };
  using namespace std::string_literals;
  const std::string chromium = "/usr/lib/chromium/chromium";
  process(40, chromium, chromium + "\0--headless\0"s, "LANG=C\0HOME=/home/u\0"s);
  process(41, chromium, chromium + "\0--type=gpu-process\0"s, "HOME=/home/u\0"s);
  process(42, "/usr/bin/bash", "bash\0"s, "HOME=/home/u\0"s);
  process(43, chromium, chromium + "\0--headless\0"s, "HOME=/tmp/other\0"s);
  process(44, chromium, chromium + "\0--user-data-dir=/home/u/test-profile\0"s, "HOME=/tmp/other\0"s);
  SystemPaths::Scope scope({.proc = proc.path()});
  EXPECT_EQ(BrowserInstall::mainProcesses("Chromium", "/home/u"), (std::vector<std::int32_t>{40, 44}));
  EXPECT_EQ(BrowserInstall::mainProcesses("Chromium", "/tmp/other"), std::vector<std::int32_t>{43});
  EXPECT_EQ(BrowserInstall::currentDataFolder("Chromium", "/tmp/other"), "/tmp/other/.config/chromium");
  EXPECT_TRUE(BrowserInstall::isMainProcess("Chromium", chromium, {chromium}, "/home/u", 40));
  EXPECT_FALSE(BrowserInstall::isMainProcess("Chromium", chromium, {chromium}, "/home/u", 43));
  EXPECT_EQ(BrowserInstall::appOf(chromium, {chromium}, "/tmp/other", 43), "Chromium");
  EXPECT_FALSE(BrowserInstall::appOf(chromium, {chromium}, "/home/u", 43));
  EXPECT_EQ(BrowserInstall::arguments(41),
            (std::vector<std::string>{"/usr/lib/chromium/chromium", "--type=gpu-process"}));
  EXPECT_TRUE(BrowserInstall::mainProcesses("Vivaldi", "/home/u").empty());
  EXPECT_TRUE(BrowserInstall::arguments(99).empty());
}

// Where a browser started without --user-data-dir keeps its profile, as it reads its own
// environment.
TEST(BrowserInstall, PlacesADefaultDataFolderByTheProcesssOwnEnvironment) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::optional<std::string> environ;  // none: no environment to read
    std::optional<std::string> config;
  };
  const std::vector<Case> cases = {
      {"HOME", "LANG=C\0HOME=/home/a\0"s, "/home/a/.config"},
      {"XDG_CONFIG_HOME before HOME", "HOME=/home/a\0XDG_CONFIG_HOME=/data/cfg\0"s, "/data/cfg"},
      {"CHROME_CONFIG_HOME before both",
       "CHROME_CONFIG_HOME=/chrome\0HOME=/home/a\0XDG_CONFIG_HOME=/data/cfg\0"s, "/chrome"},
      {"empty values count as unset", "CHROME_CONFIG_HOME=\0XDG_CONFIG_HOME=\0HOME=/home/a\0"s,
       "/home/a/.config"},
      {"a value holding '='", "HOME=/home/a=b\0"s, "/home/a=b/.config"},
      {"the last entry without its NUL", "HOME=/home/a"s, "/home/a/.config"},
      {"no environment to read", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TemporaryFolder proc;
    proc.mkdir("50");
    if (c.environ) proc.write("50/environ", *c.environ);
    SystemPaths::Scope scope({.proc = proc.path()});
    EXPECT_EQ(BrowserInstall::configFolder(50), c.config);
  }
  // Without HOME the browser takes its user's home from the password database, as does this
  // program when its own HOME is unset.
  testing::TemporaryFolder proc;
  proc.write("51/environ", "PATH=/usr/bin\0"s);
  SystemPaths::Scope scope({.proc = proc.path()});
  const auto config = BrowserInstall::configFolder(51);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->filename(), ".config");
  EXPECT_TRUE(config->is_absolute());

  const std::string chromium = "/usr/lib/chromium/chromium";
  EXPECT_EQ(BrowserInstall::dataFolder("Chromium", {chromium}, "/home/u", "/data/cfg"), "/data/cfg/chromium");
  EXPECT_EQ(BrowserInstall::dataFolder("Brave Browser", {chromium}, "/home/u", "/data/cfg"),
            "/data/cfg/BraveSoftware/Brave-Browser");
  EXPECT_EQ(BrowserInstall::dataFolder("Chromium", {chromium, "--user-data-dir=/p"}, "/home/u", "/data/cfg"),
            "/p");
}

TEST(BrowserInstall, ReadsAFixedDevToolsPortFromTheCommandLine) {
  const std::string chromium = "/usr/lib/chromium/chromium";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<std::uint16_t> port;
  };
  const std::vector<Case> cases = {
      {"fixed port", {chromium, "--remote-debugging-port=9222"}, 9222},
      {"the last one wins", {chromium, "--remote-debugging-port=9222", "--remote-debugging-port=9333"}, 9333},
      {"in a rewritten command line",
       {chromium + " --remote-debugging-port=9222 --user-data-dir=/a b"},
       9222},
      {"highest port", {chromium, "--remote-debugging-port=65535"}, 65535},
      {"port 0: the port file says which", {chromium, "--remote-debugging-port=0"}, std::nullopt},
      {"no option", {chromium, "--headless"}, std::nullopt},
      {"beyond the highest port", {chromium, "--remote-debugging-port=65536"}, std::nullopt},
      {"not a whole number", {chromium, "--remote-debugging-port=9222x"}, std::nullopt},
      {"a sign", {chromium, "--remote-debugging-port=+9222"}, std::nullopt},
      {"empty", {chromium, "--remote-debugging-port="}, std::nullopt},
      {"the program's own name", {"--remote-debugging-port=9222"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BrowserInstall::debuggingPort(c.arguments), c.port);
  }
}

}  // namespace
}  // namespace ostrel
