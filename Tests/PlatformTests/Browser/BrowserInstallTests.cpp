#include "Platform/Browser/BrowserInstall.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "Platform/Process/UntilItRuns.h"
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

// The addresses a rewritten command line lists after its last switch are not part of that
// switch's folder: the longest part of the value before a space that is a folder is.
TEST(BrowserInstall, TellsTheDataFolderFromTheAddressesAfterIt) {
  testing::TemporaryFolder folders;
  folders.mkdir("My Data");
  const std::string data = (folders.path() / "My Data").string();
  const std::string chromium = "/usr/lib/chromium/chromium";
  const std::string home = folders.path().string();
  EXPECT_EQ(BrowserInstall::dataFolder(
                "Chromium", {chromium + " --no-sandbox --user-data-dir=" + data + " https://a.test/ b c"}, home),
            data);
  EXPECT_EQ(BrowserInstall::dataFolder("Chromium", {chromium + " --user-data-dir=" + data}, home), data);
  // Not the last switch: nothing runs on, the value stands as written.
  EXPECT_EQ(BrowserInstall::dataFolder("Chromium", {chromium + " --user-data-dir=" + data + " x --no-sandbox"},
                                       home),
            data + " x");
  // In separate arguments a value is never cut.
  EXPECT_EQ(BrowserInstall::dataFolder("Chromium", {chromium, "--user-data-dir=" + data + " https://a.test/"}, home),
            data + " https://a.test/");
  // No part is a folder (the browser has not made it yet): the value as written.
  EXPECT_EQ(BrowserInstall::dataFolder("Chromium", {chromium + " --no-sandbox --user-data-dir=/nonexistent/p q"},
                                       home),
            "/nonexistent/p q");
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
      {"a one-dash option with a value is a word of its own",
       {chromium + " --load-extension= -remote-debugging-port=9316 --user-data-dir=/home/u/My -Data"},
       {chromium, "--load-extension=", "-remote-debugging-port=9316", "--user-data-dir=/home/u/My -Data"},
       false},
      {"one-dash options only", {chromium + " -remote-debugging-port=9316 -type=x"},
       {chromium, "-remote-debugging-port=9316", "-type=x"}, false},
      {"one argument without options", {"/opt/My App/run"}, {}, false},
      {"a dash in a path is no option", {"/opt/My -App/run -x"}, {}, false},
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

// A browser starts each helper by forking itself: until the child runs the helper's command line
// it shows the browser's program and words, and it is still that one browser. A process that ended
// while it was looked at (no words left) is none.
TEST(BrowserInstall, CountsAChildTheBrowserHasJustForkedAsPartOfIt) {
  testing::TemporaryFolder proc;
  using namespace std::string_literals;
  const std::string chromium = "/usr/lib/chromium/chromium";
  const std::string browser = chromium + "\0--user-data-dir=/home/u/p\0about:blank\0"s;
  const auto process = [&](int pid, int parent, const std::string& cmdline) {
    const auto folder = std::to_string(pid);
    proc.write(folder + "/cmdline", cmdline);
    proc.write(folder + "/environ", "HOME=/home/u\0"s);
    proc.write(folder + "/stat", folder + " (chromium) S " + std::to_string(parent) +
                                     " 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 4242 0 0\n");
    std::filesystem::create_symlink(chromium, proc.path() / folder / "exe");
  };
  process(15552, 900, browser);
  process(15612, 15552, browser);                                      // forked, not yet a helper
  process(15613, 15612, browser);                                      // forked by that child again
  process(15620, 15552, chromium + "\0--user-data-dir=/home/u/q\0"s);  // another browser it started
  process(15700, 900, browser);  // the same words started apart from it
  process(15701, 900, "");       // ended before its words were read
  SystemPaths::Scope scope({.proc = proc.path()});
  EXPECT_EQ(BrowserInstall::mainProcesses("Chromium", "/home/u"), (std::vector<std::int32_t>{15552, 15620, 15700}));
  // Only the browser's own data folder is read: one browser runs for it.
  std::filesystem::remove_all(proc.path() / "15620");
  std::filesystem::remove_all(proc.path() / "15700");
  EXPECT_EQ(BrowserInstall::currentDataFolder("Chromium", "/home/u"), "/home/u/p");
  EXPECT_EQ(BrowserInstall::runningApps("/home/u"), std::vector<std::string>{"Chromium"});
  for (const char* pid : {"15552", "15612", "15613"}) std::filesystem::remove_all(proc.path() / pid);
  EXPECT_TRUE(BrowserInstall::mainProcesses("Chromium", "/home/u").empty()) << "the one that ended is none";
  EXPECT_TRUE(BrowserInstall::runningApps("/home/u").empty());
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

// A browser may write over its environment when it retitles its process, as Chromium does: where
// the environment names no home, the files its profile holds open tell where its data lies, and so
// which home it is the browser of; its command line's "--user-data-dir" and an environment that
// names a home still come first.
TEST(BrowserInstall, PlacesABrowserWhoseEnvironmentSaysNothingByItsOpenProfileFiles) {
  using namespace std::string_literals;
  const std::string chromium = "/usr/lib/chromium/chromium";
  const std::string wiped = "-Data --lang=en-US --enable-crash-reporter=,built on Debian\0\0\0"s;
  const std::string demo = "/tmp/demo/.config/chromium";
  struct Case {
    const char* name;
    std::optional<std::string> environ;  // none: it cannot be read
    std::vector<std::string> open;       // what its descriptors lead to
    std::vector<std::string> arguments;
    std::optional<std::string> folder;   // none: the account's home in the password database
  };
  const std::vector<Case> cases = {
      {"written over, a profile's file open",
       wiped,
       {"socket:[7]", "/usr/lib/chromium/resources.pak", demo + "/Default/History", "/home/u/.config/x/Default/y"},
       {chromium, "--remote-debugging-port=9222"},
       demo},
      {"a numbered profile in a moved configuration folder",
       wiped,
       {"/data/cfg/chromium/Profile 2/Cookies"},
       {chromium},
       "/data/cfg/chromium"},
      {"unreadable, a profile's file open", std::nullopt, {demo + "/Default/History"}, {chromium}, demo},
      {"an environment naming its home decides", "HOME=/home/a\0"s, {demo + "/Default/History"}, {chromium},
       "/home/a/.config/chromium"},
      {"its command line decides", wiped, {demo + "/Default/History"}, {chromium, "--user-data-dir=/p"}, "/p"},
      {"unreadable, nothing open: the home asked about", std::nullopt, {}, {chromium}, "/home/u/.config/chromium"},
      {"written over, no profile's file open: its account's home",
       wiped,
       {"/tmp/demo/.config/chromium-headless/Default/History", "/home/x/src/chromium/Default",
        demo + "/Local State", "/tmp/demo/chromium/Profile x/y"},
       {chromium},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TemporaryFolder proc;
    proc.mkdir("60/fd");
    if (c.environ) proc.write("60/environ", *c.environ);
    for (std::size_t i = 0; i < c.open.size(); ++i)
      std::filesystem::create_symlink(c.open[i], proc.path() / "60/fd" / std::to_string(3 + i));
    SystemPaths::Scope scope({.proc = proc.path()});
    const auto folder = BrowserInstall::processDataFolder("Chromium", 60, c.arguments, "/home/u");
    ASSERT_TRUE(folder);
    if (c.folder) {
      EXPECT_EQ(*folder, *c.folder);
    } else {
      EXPECT_EQ(*folder, *BrowserInstall::configFolder(60) / "chromium");
      EXPECT_NE(*folder, demo);
    }
  }

  // Each browser by its own folder name, in the home's configuration folder or elsewhere.
  testing::TemporaryFolder proc;
  proc.mkdir("61/fd");
  std::filesystem::create_symlink("/h/.config/BraveSoftware/Brave-Browser/Default/Preferences",
                                  proc.path() / "61/fd/3");
  SystemPaths::Scope scope({.proc = proc.path()});
  EXPECT_EQ(BrowserInstall::openProfileFolder("Brave Browser", 61), "/h/.config/BraveSoftware/Brave-Browser");
  EXPECT_FALSE(BrowserInstall::openProfileFolder("Chromium", 61));
  EXPECT_FALSE(BrowserInstall::openProfileFolder("Chromium", 62)) << "no such process";
}

// The browser a user started as the README says ("chromium --remote-debugging-port=9222") with
// the home the application works on, its environment written over, is that home's browser; one
// started for another home is not, and is known as a browser with remote debugging elsewhere.
TEST(BrowserInstall, FindsTheBrowserOfAHomeWhoseEnvironmentWasWrittenOver) {
  testing::TemporaryFolder proc;
  using namespace std::string_literals;
  const std::string chromium = "/usr/lib/chromium/chromium";
  const auto process = [&](int pid, const std::string& cmdline, const std::string& profileFile) {
    const auto folder = std::to_string(pid);
    proc.write(folder + "/cmdline", cmdline);
    proc.write(folder + "/environ", "--lang=en-US\0\0"s);
    proc.mkdir(folder + "/fd");
    std::filesystem::create_symlink(profileFile, proc.path() / folder / "fd/40");
    std::filesystem::create_symlink(chromium, proc.path() / folder / "exe");
  };
  process(70, chromium + "\0--remote-debugging-port=9222\0"s, "/tmp/demo/.config/chromium/Default/History");
  process(71, chromium + "\0--remote-debugging-port=9333\0"s, "/home/u/.config/chromium/Default/History");
  process(72, chromium + "\0"s, "/home/v/.config/chromium/Default/History");
  SystemPaths::Scope scope({.proc = proc.path()});
  EXPECT_EQ(BrowserInstall::mainProcesses("Chromium", "/tmp/demo"), std::vector<std::int32_t>{70});
  EXPECT_EQ(BrowserInstall::currentDataFolder("Chromium", "/tmp/demo"), "/tmp/demo/.config/chromium");
  EXPECT_EQ(BrowserInstall::runningApps("/tmp/demo"), std::vector<std::string>{"Chromium"});
  EXPECT_EQ(BrowserInstall::debuggedElsewhere("Chromium", "/tmp/demo"), std::vector<std::int32_t>{71});
  EXPECT_EQ(BrowserInstall::debuggedElsewhere("Chromium", "/home/w"), (std::vector<std::int32_t>{70, 71}));
  EXPECT_TRUE(BrowserInstall::debuggedElsewhere("Vivaldi", "/home/w").empty());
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
      // As the Debian wrapper passes what a user typed: its switches after the address.
      {"after the address", {chromium, "--load-extension=", "https://a.test/", "--remote-debugging-port=9222"},
       9222},
      {"before the address", {chromium, "--remote-debugging-port=9222", "https://a.test/"}, 9222},
      {"one dash", {chromium, "-remote-debugging-port=9222"}, 9222},
      {"after the end of the switches", {chromium, "--", "--remote-debugging-port=9222"}, std::nullopt},
      // Without "=" the browser takes no port and opens "9222" as an address.
      {"the port as the next argument", {chromium, "--remote-debugging-port", "9222"}, std::nullopt},
      // A rewritten command line lists every switch before the addresses, so the last switch runs
      // on with them; a switch typed as "--flag value" leaves its value among them too.
      {"rewritten, addresses after the port",
       {chromium + " --enable-features=X --remote-debugging-port=9222 https://a.test/ https://b.test/"},
       9222},
      {"rewritten, a flag's value after the port",
       {chromium + " --window-size --remote-debugging-port=9333 800,600 https://a.test/"},
       9333},
      {"rewritten, the port as the next argument",
       {chromium + " --enable-features=X --remote-debugging-port 9222"},
       std::nullopt},
      {"rewritten, one dash after another switch",
       {chromium + " --load-extension= -remote-debugging-port=9316 --user-data-dir=/tmp/d about:blank"},
       9316},
      {"rewritten, one dash as the last switch",
       {chromium + " --headless -remote-debugging-port=9316 https://a.test/"},
       9316},
      {"rewritten, one dash as the only switch", {chromium + " -remote-debugging-port=9316 https://a.test/"}, 9316},
      {"rewritten, a port that runs on into letters",
       {chromium + " --enable-features=X --remote-debugging-port=9222x https://a.test/"},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BrowserInstall::debuggingPort(c.arguments), c.port);
  }
}

// What a process's "stat" says of its life: its start (telling it from a later process of the
// same pid) and the process that started it.
struct Life {
  unsigned long long start = 1000;
  int parent = 1;
};

// A machine below temporary folders, whose user's home is "/home/u".
struct FakeMachine {
  testing::TemporaryFolder root;
  testing::TemporaryFolder proc;
  SystemPaths::Scope scope{{.root = root.path(), .home = "/home/u", .proc = proc.path()}};

  // Process `pid` runs `program` (a path below the root) with the given environment, in place of
  // whatever ran there; its short name is the program's file name, as the kernel sets it.
  void run(int pid, const std::string& program, const std::string& environ, Life life = {}) {
    using namespace std::string_literals;
    const auto exe = (root.path() / program.substr(1)).string();
    const auto folder = proc.path() / std::to_string(pid);
    const auto name = std::filesystem::path(program).filename().string().substr(0, 15);
    proc.write(std::to_string(pid) + "/stat", std::to_string(pid) + " (" + name + ") S " + std::to_string(life.parent) +
                                                  " 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 " +
                                                  std::to_string(life.start) + " 0 0\n");
    proc.write(std::to_string(pid) + "/cmdline", exe + "\0--no-first-run\0"s);
    proc.write(std::to_string(pid) + "/environ", environ);
    std::filesystem::remove(folder / "exe");
    std::filesystem::create_symlink(exe, folder / "exe");
  }
};

// The browser a user means when none is named: the one running for the home in use, else an
// installed one, Google Chrome first among equals; Google Chrome when none is installed.
TEST(BrowserInstall, PrefersTheRunningBrowserThenAnInstalledOne) {
  using namespace std::string_literals;
  FakeMachine machine;
  EXPECT_EQ(BrowserInstall::preferredApp(), "Google Chrome") << "nothing installed";

  const auto install = [&](const std::string& path) {
    machine.root.write(path.substr(1), "");
    std::filesystem::permissions(machine.root.path() / path.substr(1), std::filesystem::perms::owner_all);
  };
  install("/opt/vivaldi/vivaldi-bin");
  install("/usr/lib/chromium/chromium");
  EXPECT_EQ(BrowserInstall::preferredApp(), "Chromium") << "the first installed one";
  install("/opt/google/chrome/chrome");
  EXPECT_EQ(BrowserInstall::preferredApp(), "Google Chrome");

  machine.run(60, "/opt/vivaldi/vivaldi-bin", "HOME=/home/other\0"s);
  EXPECT_EQ(BrowserInstall::preferredApp(), "Google Chrome") << "Vivaldi runs for another home only";
  machine.run(61, "/opt/vivaldi/vivaldi-bin", "HOME=/home/u\0"s);
  EXPECT_EQ(BrowserInstall::runningApps("/home/u"), std::vector<std::string>{"Vivaldi"});
  EXPECT_EQ(BrowserInstall::preferredApp(), "Vivaldi") << "the running one before an installed one";
  machine.run(62, "/usr/lib/chromium/chromium", "HOME=/home/u\0"s);
  EXPECT_EQ(BrowserInstall::preferredApp(), "Chromium") << "of two running, the first known";
}

// Finding the running browsers reads every process's "exe"; it is done again only when a process
// started or ended. A browser's start or end always shows there: it forks helpers at once.
TEST(BrowserInstall, LooksForTheRunningBrowserAgainOnlyWhenTheProcessesChanged) {
  using namespace std::string_literals;
  FakeMachine machine;
  const auto run = [&](int pid, const std::string& program, Life life = {}) {
    machine.run(pid, program, "HOME=/home/u\0"s, life);
  };
  for (int pid = 100; pid < 110; ++pid) run(pid, "/usr/bin/sleep");
  EXPECT_EQ(BrowserInstall::preferredApp(), "Google Chrome");

  // The same processes, but one of them now shows Vivaldi's program: not read again.
  run(105, "/opt/vivaldi/vivaldi-bin");
  EXPECT_EQ(BrowserInstall::preferredApp(), "Google Chrome") << "the processes are the same";

  run(110, "/usr/bin/sleep", {.parent = 105});
  EXPECT_EQ(BrowserInstall::preferredApp(), "Vivaldi") << "a process started";
  std::filesystem::remove_all(machine.proc.path() / "105");
  std::filesystem::remove_all(machine.proc.path() / "110");
  EXPECT_EQ(BrowserInstall::preferredApp(), "Google Chrome") << "a process ended";
  run(110, "/opt/vivaldi/vivaldi-bin");
  EXPECT_EQ(BrowserInstall::preferredApp(), "Vivaldi") << "another process started";
}

// When the processes changed, only the new ones are read: a known process keeps what it was found
// to run until it starts a process (as a browser run in its place does at once) or what was kept
// is old, and one that ended is forgotten, so a later process given its pid is read afresh.
TEST(BrowserInstall, ReadsOnlyTheProcessesThatStartedOrStartedOthersSinceTheLastLook) {
  using namespace std::string_literals;
  FakeMachine machine;
  const auto run = [&](int pid, const std::string& program, Life life = {}) {
    machine.run(pid, program, "HOME=/home/u\0"s, life);
  };
  int next = 200;  // a process started beside each look, so that the set of processes changes
  const auto look = [&] {
    run(next++, "/usr/bin/sleep");
    return BrowserInstall::preferredApp();
  };
  for (int pid = 100; pid < 110; ++pid) run(pid, "/usr/bin/sleep");
  // Debian's "chromium" is a script that runs the browser in its own process.
  run(105, "/usr/bin/chromium");
  EXPECT_EQ(look(), "Google Chrome");

  run(110, "/opt/vivaldi/vivaldi-bin");
  EXPECT_EQ(look(), "Vivaldi") << "a new process runs a browser";

  // The script ran the browser in its process. Until that starts a helper, nothing of it is read.
  run(105, "/usr/lib/chromium/chromium");
  EXPECT_EQ(look(), "Vivaldi") << "a process that started nothing is not read again";
  run(150, "/usr/bin/sleep", {.parent = 105});
  EXPECT_EQ(BrowserInstall::preferredApp(), "Chromium") << "it started a helper: read again";

  std::filesystem::remove_all(machine.proc.path() / "105");
  EXPECT_EQ(look(), "Vivaldi") << "the browser ended";

  // The pid of a process that ended, given to a later one that runs a browser.
  std::filesystem::remove_all(machine.proc.path() / "107");
  EXPECT_EQ(look(), "Vivaldi");
  run(107, "/usr/lib/chromium/chromium", {.start = 5000});
  EXPECT_EQ(look(), "Chromium") << "a new process given an ended one's pid";

  // A browser run in a process's place that started nothing yet is found once what was kept of
  // the process is old enough.
  run(107, "/usr/bin/sleep", {.start = 5000});
  run(151, "/usr/bin/sleep", {.parent = 107});
  EXPECT_EQ(look(), "Vivaldi");
  run(108, "/usr/lib/chromium/chromium");
  std::string seen;
  for (std::uint64_t at = 0; at < UntilItRuns<int>::walks && seen != "Chromium"; ++at) seen = look();
  EXPECT_EQ(seen, "Chromium");
}

}  // namespace
}  // namespace ostrel
