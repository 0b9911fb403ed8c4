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

TEST(BrowserInstall, FindsTheUsersRunningBrowser) {
  testing::TemporaryFolder proc;
  const auto process = [&](int pid, const std::string& exe, const std::string& cmdline) {
    proc.write(std::to_string(pid) + "/cmdline", cmdline);
    std::filesystem::create_symlink(exe, proc.path() / std::to_string(pid) / "exe");
  };
  using namespace std::string_literals;
  process(40, "/usr/lib/chromium/chromium", "/usr/lib/chromium/chromium\0--headless\0"s);
  process(41, "/usr/lib/chromium/chromium", "/usr/lib/chromium/chromium\0--type=gpu-process\0"s);
  process(42, "/usr/bin/bash", "bash\0"s);
  SystemPaths::Scope scope({.proc = proc.path()});
  EXPECT_EQ(BrowserInstall::mainProcesses("Chromium", "/home/u"), std::vector<std::int32_t>{40});
  EXPECT_EQ(BrowserInstall::arguments(41),
            (std::vector<std::string>{"/usr/lib/chromium/chromium", "--type=gpu-process"}));
  EXPECT_TRUE(BrowserInstall::mainProcesses("Vivaldi", "/home/u").empty());
  EXPECT_TRUE(BrowserInstall::arguments(99).empty());
}

}  // namespace
}  // namespace ostrel
