#include "CleanKit/Browser/ChromeInspector.h"

#include "Platform/Browser/BrowserInstall.h"
#include "Platform/SystemPaths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "PlatformTests/Net/FakeHttpServer.h"
#include "Support/Eventually.h"
#include "TempTree.h"

namespace ostrel::ChromeInspector {
namespace {

using testing::eventually;
using testing::FakeHttpServer;
using testing::TempTree;

struct Case {
  const char* name;
  std::string app;
  Environment env;
  std::optional<std::string> relay;     // content of ~/.chrome-aide/relay-cdp-url
  std::optional<std::string> portFile;  // content of the browser's DevToolsActivePort
  std::optional<std::string> expected;
};

TEST(Endpoint, FindsTheAddressFromTheEnvironmentTheRelayOrThePortFile) {
  const std::string port = "9222\n/devtools/browser/ab12\n";
  const std::vector<Case> cases = {
      {"port file", "Chromium", {}, std::nullopt, port, "ws://127.0.0.1:9222/devtools/browser/ab12"},
      {"port with a plus", "Chromium", {}, std::nullopt, "+9222\n/x\n", "ws://127.0.0.1:9222/x"},
      {"blank lines first", "Chromium", {}, std::nullopt, "\n\n9222\n/x", "ws://127.0.0.1:9222/x"},
      {"only the port line", "Chromium", {}, std::nullopt, "9222\n", std::nullopt},
      {"space before the port", "Chromium", {}, std::nullopt, " 9222\n/x\n", std::nullopt},
      {"CR LF line ends", "Chromium", {}, std::nullopt, "9222\r\n/x\r\n", std::nullopt},
      {"port beyond 64 bits", "Chromium", {}, std::nullopt, "99999999999999999999\n/x\n", std::nullopt},
      {"port that is no port", "Chromium", {}, std::nullopt, "70000\n/x\n", std::nullopt},
      {"no port file", "Chromium", {}, std::nullopt, std::nullopt, std::nullopt},
      // The path line follows the port; it may never name the host the address reaches.
      {"path line naming a host", "Chromium", {}, std::nullopt, "9222\n@evil.example/x\n", std::nullopt},
      {"path line without a slash", "Chromium", {}, std::nullopt, "9222\n.evil.example/x\n", std::nullopt},
      {"path line going on with a port", "Chromium", {}, std::nullopt, "9222\n:80@[::1]/x\n", std::nullopt},
      {"at sign inside the path", "Chromium", {}, std::nullopt, "9222\n/x@evil.example/y\n",
       "ws://127.0.0.1:9222/x@evil.example/y"},
      {"environment wins",
       "Chromium",
       {{"OSTREL_CDP_URL", "ws://localhost:9333/devtools/browser/e"}},
       std::nullopt,
       port,
       "ws://localhost:9333/devtools/browser/e"},
      {"environment for any name",
       "Safari",
       {{"OSTREL_CDP_URL", "ws://127.0.0.1:9333/x"}},
       std::nullopt,
       std::nullopt,
       "ws://127.0.0.1:9333/x"},
      {"environment that is no address",
       "Chromium",
       {{"OSTREL_CDP_URL", "not an address"}},
       std::nullopt,
       port,
       "ws://127.0.0.1:9222/devtools/browser/ab12"},
      {"environment naming another host",
       "Chromium",
       {{"OSTREL_CDP_URL", "ws://203.0.113.9:9222/x"}},
       std::nullopt,
       port,
       "ws://127.0.0.1:9222/devtools/browser/ab12"},
      {"environment with another scheme",
       "Chromium",
       {{"OSTREL_CDP_URL", "http://127.0.0.1:9222/x"}},
       std::nullopt,
       port,
       "ws://127.0.0.1:9222/devtools/browser/ab12"},
      {"relay for Chrome",
       "Google Chrome",
       {},
       "ws://127.0.0.1:9555/relay\n",
       port,
       "ws://127.0.0.1:9555/relay"},
      {"relay with another scheme",
       "Google Chrome",
       {},
       "http://127.0.0.1:9555/relay",
       port,
       "ws://127.0.0.1:9222/devtools/browser/ab12"},
      {"relay naming another host",
       "Google Chrome",
       {},
       "ws://relay.example.com:9555/x",
       port,
       "ws://127.0.0.1:9222/devtools/browser/ab12"},
      {"relay never for Edge",
       "Microsoft Edge",
       {},
       "ws://127.0.0.1:9555/relay",
       port,
       "ws://127.0.0.1:9222/devtools/browser/ab12"},
      {"relay that is not UTF-8",
       "Google Chrome",
       {},
       std::string("ws://127.0.0.1:9555/\xff"),
       port,
       "ws://127.0.0.1:9222/devtools/browser/ab12"},
      {"unsupported browser", "Safari", {}, std::nullopt, port, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree home;
    if (c.relay) home.file(".chrome-aide/relay-cdp-url", *c.relay);
    if (c.portFile) {
      for (const auto& browser : BrowserInstall::known()) {
        home.file(browser.defaultData + "/DevToolsActivePort", *c.portFile);
      }
    }
    const auto found = endpoint(c.app, home.root(), c.env);
    EXPECT_EQ(found ? std::optional(found->text) : std::nullopt, c.expected);
  }
}

// Each browser's port file is read from its own Linux data folder only.
TEST(Endpoint, ReadsEachBrowsersOwnLinuxDataFolder) {
  const std::map<std::string, std::string> folders = {
      {"Google Chrome", ".config/google-chrome"},
      {"Google Chrome Beta", ".config/google-chrome-beta"},
      {"Google Chrome Canary", ".config/google-chrome-unstable"},
      {"Chromium", ".config/chromium"},
      {"Microsoft Edge", ".config/microsoft-edge"},
      {"Brave Browser", ".config/BraveSoftware/Brave-Browser"},
      {"Vivaldi", ".config/vivaldi"},
  };
  int port = 9300;
  TempTree home;
  for (const auto& [app, folder] : folders) {
    home.file(folder + "/DevToolsActivePort", std::to_string(++port) + "\n/devtools/browser/" + app.substr(0, 3) + "\n");
  }
  port = 9300;
  for (const auto& [app, folder] : folders) {
    SCOPED_TRACE(app);
    const auto found = endpoint(app, home.root(), {});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->text, "ws://127.0.0.1:" + std::to_string(++port) + "/devtools/browser/" + app.substr(0, 3));
  }
  TempTree elsewhere;
  elsewhere.file("Library/Application Support/Chromium/DevToolsActivePort", "9222\n/x\n");
  EXPECT_FALSE(endpoint("Chromium", elsewhere.root(), {}));
}

// A folder where a port file or the relay's file should be is no address, and no exception: a
// file stream reading a folder throws.
TEST(Endpoint, FoldersInPlaceOfItsFilesAreNoAddress) {
  TempTree home;
  std::filesystem::create_directories(home.root() + "/.config/chromium/DevToolsActivePort");
  std::filesystem::create_directories(home.root() + "/.chrome-aide/relay-cdp-url");
  EXPECT_FALSE(endpoint("Chromium", home.root(), {}));
  home.file(".config/google-chrome/DevToolsActivePort", "9222\n/x\n");
  const auto found = endpoint("Google Chrome", home.root(), {});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->text, "ws://127.0.0.1:9222/x");
}

// A process standing in for a browser's main program: a copy of the shell installed as
// Chromium's executable below a test's system root, started with the given options after its own
// script and in the given environment, which waits until the object goes.
class StandInBrowser {
 public:
  StandInBrowser(const std::string& root, const std::vector<std::string>& options,
                 const std::vector<std::string>& environment) {
    const std::filesystem::path program = root + "/usr/lib/chromium/chromium";
    if (!std::filesystem::exists(program)) {  // another stand-in may be running it
      std::filesystem::create_directories(program.parent_path());
      std::filesystem::copy_file("/bin/sh", program);
      std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    }
    int input[2];
    EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
    // "sh -c <script> <name> <arguments>": the options are the script's name and arguments.
    std::vector<std::string> argv = {program.string(), "-c", "read line"};
    argv.insert(argv.end(), options.begin(), options.end());
    std::vector<std::string> env = environment;
    std::vector<char*> words, variables;  // made before the fork: the child only execs
    for (auto& word : argv) words.push_back(word.data());
    words.push_back(nullptr);
    for (auto& variable : env) variables.push_back(variable.data());
    variables.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(input[0], 0);
      ::execve(words[0], words.data(), variables.data());
      _exit(127);
    }
    ::close(input[0]);
    input_ = input[1];
    // Until it runs the stand-in, its process still shows this test program.
    EXPECT_TRUE(eventually([&] {
      std::error_code error;
      return std::filesystem::read_symlink("/proc/" + std::to_string(pid_) + "/exe", error) == program;
    }));
  }
  ~StandInBrowser() {
    ::close(input_);
    ::waitpid(pid_, nullptr, 0);
  }
  StandInBrowser(const StandInBrowser&) = delete;
  StandInBrowser& operator=(const StandInBrowser&) = delete;

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
  int input_ = -1;
};

// A browser given a fixed port names it on its command line and announces its address there; the
// port is asked only when that browser holds it. Here the port is held by this test program, as
// a port the browser could not take is held by someone else.
TEST(Endpoint, AsksTheFixedPortOfTheRunningBrowserOnlyWhenTheBrowserHoldsIt) {
  TempTree root;
  TempTree home;
  SystemPaths::Scope scope({.root = root.root(), .home = home.root()});
  FakeHttpServer stranger("");
  const std::string port = std::to_string(stranger.port());
  stranger.answer(FakeHttpServer::reply(
      200, R"({"webSocketDebuggerUrl": "ws://127.0.0.1:)" + port + R"(/devtools/browser/stranger"})"));
  StandInBrowser browser(root.root(), {"--remote-debugging-port=" + port}, {"HOME=" + home.root()});
  ASSERT_EQ(BrowserInstall::mainProcesses("Chromium", home.root()), std::vector<std::int32_t>{browser.pid()});

  // Measuring is offered from the command line alone, before anything is asked.
  EXPECT_TRUE(endpointKnown("Chromium", home.root(), {}));
  EXPECT_TRUE(stranger.requests().empty());
  EXPECT_FALSE(endpoint("Chromium", home.root(), {}));
  ASSERT_TRUE(eventually([&] { return stranger.requests().size() == 1; }));
  EXPECT_EQ(stranger.requests()[0], "") << "nothing is sent to a program that is not the browser";

  // A port file in its data folder is read then, as it was before.
  home.file(".config/chromium/DevToolsActivePort", "9333\n/devtools/browser/old\n");
  const auto recorded = endpoint("Chromium", home.root(), {});
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->text, "ws://127.0.0.1:9333/devtools/browser/old");

  // Another stand-in of the same user in another HOME is no browser of this home, so this home's
  // browser is still the one running (with two, neither command line would be followed).
  StandInBrowser other(root.root(), {"--remote-debugging-port=9555"}, {"HOME=" + root.root()});
  EXPECT_EQ(BrowserInstall::mainProcesses("Chromium", home.root()), std::vector<std::int32_t>{browser.pid()});
  const auto again = endpoint("Chromium", home.root(), {});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->text, recorded->text);
}

}  // namespace
}  // namespace ostrel::ChromeInspector
