#include "CleanKit/Browser/ChromeInspector.h"

#include "Platform/Browser/BrowserInstall.h"
#include "Platform/Files/AtomicFile.h"
#include "Platform/SystemPaths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>

#include <fmt/format.h>

#include "Support/LoopbackListener.h"
#include "PlatformTests/Net/FakeHttpServer.h"
#include "Support/Eventually.h"
#include "Support/HangingShare.h"
#include "Support/PrivateMountsVerdict.h"
#include "TempTree.h"

namespace ostrel::ChromeInspector {
namespace {

using testing::eventually;
using testing::FakeHttpServer;
using testing::LoopbackListener;
using testing::TempTree;

// Browsers' main programs as the kernel shows them, each installed below a test root and run for
// `home`, and the loopback ports they listen on: a process file system of the test's own.
class RunningBrowsers {
 public:
  explicit RunningBrowsers(std::string home) : home_(std::move(home)) { write(); }

  const std::string& home() const { return home_; }

  // The main program of `app` (pid given) listening on `ports` of 127.0.0.1, started with
  // `arguments` with its HOME at `home` (else the test's home).
  void run(int pid, const std::string& app, const std::vector<std::uint16_t>& ports,
           const std::vector<std::string>& arguments = {}, const std::optional<std::string>& home = std::nullopt) {
    const auto& browsers = BrowserInstall::known();
    const auto browser = std::find_if(browsers.begin(), browsers.end(), [&](const auto& b) { return b.app == app; });
    const std::string exe = root_.root() + browser->executables.front();
    const std::string folder = std::to_string(pid) + "/";
    std::string cmdline = exe + std::string(1, '\0');
    for (const auto& argument : arguments) cmdline += argument + std::string(1, '\0');
    proc_.file(folder + "cmdline", cmdline);
    proc_.file(folder + "environ", "HOME=" + home.value_or(home_) + std::string(1, '\0'));
    proc_.link(folder + "exe", exe);
    for (const auto port : ports) {
      const std::string inode = std::to_string(1000 + listeners_.size());
      listeners_.push_back({port, std::to_string(::geteuid()), inode});
      proc_.link(folder + "fd/" + std::to_string(10 + listeners_.size()), "socket:[" + inode + "]");
    }
    write();
  }

  // Another user's program listening on `port` of 127.0.0.1.
  void otherUserListens(std::uint16_t port) {
    listeners_.push_back({port, std::to_string(::geteuid() + 1), std::to_string(1000 + listeners_.size())});
    write();
  }

 private:
  struct Listener {
    std::uint16_t port;
    std::string uid;
    std::string inode;
  };

  void write() {
    std::string table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    for (const auto& listener : listeners_) {
      table += fmt::format("   0: 0100007F:{:04X} 00000000:0000 0A 00000000:00000000 00:00000000 00000000  {} 0 {} 1\n",
                           listener.port, listener.uid, listener.inode);
    }
    proc_.file("net/tcp", table);
  }

  std::string home_;
  TempTree root_;
  TempTree proc_;
  std::vector<Listener> listeners_;
  SystemPaths::Scope scope_{{.root = root_.root(), .home = home_, .proc = proc_.root()}};
};

// The single address found for `app`, none when there is none; a test of one instance fails
// when several are found.
std::optional<Url> endpoint(const std::string& app, const std::string& home, const Environment& env) {
  const auto found = endpoints(app, home, env);
  EXPECT_LE(found.size(), 1u);
  if (found.empty()) return std::nullopt;
  return found.front();
}

struct Case {
  const char* name;
  std::string app;
  Environment env;
  std::optional<std::string> relay;     // content of ~/.chrome-aide/relay-cdp-url
  std::optional<std::string> portFile;  // content of the browser's DevToolsActivePort
  std::optional<std::string> expected;
};

// Chromium, Google Chrome and Microsoft Edge run and listen on 9222; Brave Browser runs and
// listens nowhere, Vivaldi does not run.
TEST(Endpoint, FindsTheAddressFromTheEnvironmentTheRelayOrTheRunningBrowsersPortFile) {
  const std::string port = "9222\n/devtools/browser/ab12\n";
  const std::vector<Case> cases = {
      {"port file", "Chromium", {}, std::nullopt, port, "ws://127.0.0.1:9222/devtools/browser/ab12"},
      {"only the port line", "Chromium", {}, std::nullopt, "9222\n", std::nullopt},
      {"no port file", "Chromium", {}, std::nullopt, std::nullopt, std::nullopt},
      // The path line follows the port; it may never name the host the address reaches.
      {"path line naming a host", "Chromium", {}, std::nullopt, "9222\n@evil.example/x\n", std::nullopt},
      {"path line without a slash", "Chromium", {}, std::nullopt, "9222\n.evil.example/x\n", std::nullopt},
      {"path line going on with a port", "Chromium", {}, std::nullopt, "9222\n:80@[::1]/x\n", std::nullopt},
      {"at sign inside the path", "Chromium", {}, std::nullopt, "9222\n/x@evil.example/y\n",
       "ws://127.0.0.1:9222/x@evil.example/y"},
      // A port file the running browser did not write: it listens elsewhere, or does not run.
      {"port file of a port the browser does not listen on", "Brave Browser", {}, std::nullopt, port,
       std::nullopt},
      {"port file of a browser that does not run", "Vivaldi", {}, std::nullopt, port, std::nullopt},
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
    RunningBrowsers running(home.root());
    running.run(100, "Chromium", {9222});
    running.run(101, "Google Chrome", {9222});
    running.run(102, "Microsoft Edge", {9222});
    running.run(103, "Brave Browser", {});
    if (c.relay) home.file(".chrome-aide/relay-cdp-url", *c.relay);
    if (c.portFile) {
      for (const auto& browser : BrowserInstall::known()) {
        home.file(browser.defaultData + "/DevToolsActivePort", *c.portFile);
      }
    }
    const auto found = endpoint(c.app, home.root(), c.env);
    EXPECT_EQ(found ? std::optional(found->text) : std::nullopt, c.expected);
    // Measuring is offered exactly when there is an address to go by.
    EXPECT_EQ(endpointKnown(c.app, home.root(), c.env), c.expected.has_value());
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
  TempTree home;
  RunningBrowsers running(home.root());
  std::uint16_t port = 9300;
  for (const auto& [app, folder] : folders) {
    ++port;
    running.run(port, app, {port});
    home.file(folder + "/DevToolsActivePort", std::to_string(port) + "\n/devtools/browser/" + app.substr(0, 3) + "\n");
  }
  port = 9300;
  for (const auto& [app, folder] : folders) {
    SCOPED_TRACE(app);
    const auto found = endpoint(app, home.root(), {});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->text, "ws://127.0.0.1:" + std::to_string(++port) + "/devtools/browser/" + app.substr(0, 3));
  }
  TempTree elsewhere;
  RunningBrowsers other(elsewhere.root());
  other.run(100, "Chromium", {9222});
  elsewhere.file("Library/Application Support/Chromium/DevToolsActivePort", "9222\n/x\n");
  EXPECT_FALSE(endpoint("Chromium", elsewhere.root(), {}));
}

// A folder where a port file or the relay's file should be is no address, and no exception: a
// file stream reading a folder throws.
TEST(Endpoint, FoldersInPlaceOfItsFilesAreNoAddress) {
  TempTree home;
  RunningBrowsers running(home.root());
  running.run(100, "Chromium", {9222});
  running.run(101, "Google Chrome", {9222});
  std::filesystem::create_directories(home.root() + "/.config/chromium/DevToolsActivePort");
  std::filesystem::create_directories(home.root() + "/.chrome-aide/relay-cdp-url");
  EXPECT_FALSE(endpoint("Chromium", home.root(), {}));
  home.file(".config/google-chrome/DevToolsActivePort", "9222\n/x\n");
  const auto found = endpoint("Google Chrome", home.root(), {});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->text, "ws://127.0.0.1:9222/x");
}

// Where the port a browser names is held by another user's program, the lookup says so.
TEST(Endpoint, SaysWhenAnotherUsersProgramHoldsTheBrowsersPort) {
  TempTree home;
  RunningBrowsers running(home.root());
  running.run(100, "Chromium", {});
  running.otherUserListens(9333);
  home.file(".config/chromium/DevToolsActivePort", "9333\n/devtools/browser/gone\n");
  const auto found = lookUpEndpoint("Chromium", home.root(), {});
  EXPECT_TRUE(found.addresses.empty());
  EXPECT_EQ(found.heldByOtherUser, 9333);
  EXPECT_FALSE(endpointKnown("Chromium", home.root(), {}));
  home.file(".config/chromium/DevToolsActivePort", "9444\n/devtools/browser/gone\n");
  EXPECT_FALSE(lookUpEndpoint("Chromium", home.root(), {}).heldByOtherUser) << "nobody holds 9444";
}

// Two instances of one browser in one home (another --user-data-dir), each with remote debugging:
// both are found, each through its own port file; an instance that gives none is passed over.
TEST(Endpoint, FindsEveryInstanceOfTheBrowser) {
  TempTree home;
  RunningBrowsers running(home.root());
  running.run(100, "Chromium", {9222});
  running.run(101, "Chromium", {9333}, {"--user-data-dir=" + home.root() + "/.config/chromium-work"});
  running.run(102, "Chromium", {}, {"--user-data-dir=" + home.root() + "/.config/chromium-quiet"});
  home.file(".config/chromium/DevToolsActivePort", "9222\n/devtools/browser/main\n");
  home.file(".config/chromium-work/DevToolsActivePort", "9333\n/devtools/browser/work\n");
  home.file(".config/chromium-quiet/DevToolsActivePort", "9444\n/devtools/browser/stale\n");
  std::vector<std::string> found;
  for (const auto& url : endpoints("Chromium", home.root(), {})) found.push_back(url.text);
  EXPECT_EQ(found, (std::vector<std::string>{"ws://127.0.0.1:9222/devtools/browser/main",
                                             "ws://127.0.0.1:9333/devtools/browser/work"}));
  EXPECT_TRUE(endpointKnown("Chromium", home.root(), {}));
}

// An instance whose data folder, or a relay file, leads onto a share that does not answer is
// passed over without asking the share; the other instance is still found.
TEST(Endpoint, PassesOverWhatLiesOnAShareThatDoesNotAnswer) {
  TempTree tree;
  const std::string home = tree.path("home");
  std::filesystem::create_directories(home + "/.config");
  for (const testing::SharePlace& place : testing::sharePlaces(tree.path("mnt/nas"), home)) {
    SCOPED_TRACE(place.name);
    testing::expectOutcome(testing::inHangingShare(place.point, testing::ShareKind::Silent,
                                                   [&](testing::HangingShare& share) -> std::string {
      RunningBrowsers running(home);
      running.run(100, "Chromium", {9222});
      running.run(101, "Chromium", {9333}, {"--user-data-dir=" + home + "/.config/chromium-nas"});
      running.run(102, "Google Chrome", {});
      std::filesystem::create_directories(home + "/.config/chromium");
      AtomicFile::write(home + "/.config/chromium/DevToolsActivePort", "9222\n/devtools/browser/main\n");
      std::filesystem::remove(home + "/.config/chromium-nas");
      std::filesystem::create_symlink(share.path("profile"), home + "/.config/chromium-nas");
      std::filesystem::remove_all(home + "/.chrome-aide");
      std::filesystem::create_directories(home + "/.chrome-aide");
      std::filesystem::create_symlink(share.path("relay"), home + "/.chrome-aide/relay-cdp-url");
      std::vector<Url> chromium;
      std::vector<Url> chrome;
      const std::string ended = share.endsWithin(std::chrono::seconds(10), [&] {
        chromium = endpoints("Chromium", home, {});
        chrome = endpoints("Google Chrome", home, {});
      });
      if (!ended.empty()) return ended;
      std::string failures;
      if (chromium.size() != 1 || chromium.front().text != "ws://127.0.0.1:9222/devtools/browser/main")
        failures += "Chromium's instances: " + std::to_string(chromium.size()) + " found; ";
      if (!chrome.empty()) failures += "a relay on the share gave an address; ";
      if (!share.asked().empty()) failures += "the share was asked; ";
      return failures;
    }));
  }
}

// A browser started with remote debugging that gives no address is not to be started so again:
// the lookup says that one runs for another home (with the port it was given), or that this home's
// did not answer.
TEST(Endpoint, SaysWhenABrowserStartedWithRemoteDebuggingGivesNoAddress) {
  TempTree home;
  RunningBrowsers running(home.root());
  running.run(100, "Chromium", {}, {"--remote-debugging-port=9444"}, "/tmp/elsewhere");
  auto found = lookUpEndpoint("Chromium", home.root(), {});
  EXPECT_TRUE(found.addresses.empty());
  EXPECT_EQ(found.debugging, DebuggingUnreached::otherHome);
  EXPECT_EQ(found.otherHomePort, 9444);
  EXPECT_EQ(lookUpEndpoint("Chromium", "/tmp/elsewhere", {}).debugging, DebuggingUnreached::unanswered)
      << "it listens nowhere";
  running.run(101, "Chromium", {}, {"--remote-debugging-port=9555"});
  found = lookUpEndpoint("Chromium", home.root(), {});
  EXPECT_TRUE(found.addresses.empty());
  EXPECT_EQ(found.debugging, DebuggingUnreached::unanswered);
  EXPECT_EQ(lookUpEndpoint("Google Chrome", home.root(), {}).debugging, DebuggingUnreached::no);
}

// A process standing in for a browser's main program: a copy of the shell installed as
// Chromium's executable below a test's system root, started with the given options after its own
// script (or, `rewritten`, with the program and its options as one text, as a browser rewrites its
// command line) and in the given environment, which waits until the object goes. Given a socket,
// it holds that socket as its own.
class StandInBrowser {
 public:
  struct Options {
    std::vector<std::string> options;
    std::vector<std::string> environment;
    bool rewritten = false;
    int socket = -1;
  };

  StandInBrowser(const std::string& root, Options given) {
    const std::filesystem::path program = root + "/usr/lib/chromium/chromium";
    if (!std::filesystem::exists(program)) {  // another stand-in may be running it
      std::filesystem::create_directories(program.parent_path());
      std::filesystem::copy_file("/bin/sh", program);
      std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    }
    int input[2];
    EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
    // "sh -c <script> <name> <arguments>": the options are the script's name and arguments. As
    // one text, the shell reads its script from its input, which gives it none until it ends.
    std::vector<std::string> argv = {program.string(), "-c", "read line"};
    argv.insert(argv.end(), given.options.begin(), given.options.end());
    if (given.rewritten) {
      std::string text = program.string();
      for (const auto& option : given.options) text += " " + option;
      argv = {text};
    }
    std::vector<std::string> env = given.environment;
    std::vector<char*> words, variables;  // made before the fork: the child only makes system calls
    for (auto& word : argv) words.push_back(word.data());
    words.push_back(nullptr);
    for (auto& variable : env) variables.push_back(variable.data());
    variables.push_back(nullptr);
    const std::string path = program.string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(input[0], 0);
      if (given.socket >= 0) ::fcntl(given.socket, F_SETFD, 0);  // kept across exec
      ::execve(path.c_str(), words.data(), variables.data());
      _exit(127);
    }
    ::close(input[0]);
    input_ = input[1];
    // Until it runs the stand-in, its process still shows this test program; while the kernel
    // replaces it, the new program already shows but its command line still reads empty.
    const std::string process = "/proc/" + std::to_string(pid_);
    EXPECT_TRUE(eventually([&] {
      std::error_code error;
      return std::filesystem::read_symlink(process + "/exe", error) == program &&
             AtomicFile::read(process + "/cmdline").value_or("").size() > 0;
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

// A browser given a fixed port names it on its command line, before or after the addresses it
// opens, or (its command line rewritten into one text) with the addresses after every switch; the
// port is found there in each case, and measuring is offered when the browser listens on it.
TEST(Endpoint, FindsTheFixedPortWhereverTheCommandLinePutsIt) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool rewritten;
  };
  const std::vector<Case> cases = {
      {"before the address", {"--remote-debugging-port=PORT", "https://a.test/"}, false},
      {"after the address", {"--load-extension=", "https://a.test/", "--remote-debugging-port=PORT"}, false},
      {"rewritten, addresses after it",
       {"--no-sandbox", "--remote-debugging-port=PORT", "https://a.test/", "https://b.test/"},
       true},
      // The browser reads a switch with one dash as with two.
      {"one dash", {"--load-extension=", "-remote-debugging-port=PORT", "https://a.test/"}, false},
      {"rewritten, one dash among other switches",
       {"--load-extension=", "-remote-debugging-port=PORT", "--no-sandbox", "https://a.test/"},
       true},
      {"rewritten, one dash before the addresses", {"--no-sandbox", "-remote-debugging-port=PORT", "https://a.test/"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree root;
    TempTree home;
    SystemPaths::Scope scope({.root = root.root(), .home = home.root()});
    LoopbackListener listener;
    std::vector<std::string> options = c.options;
    for (auto& option : options) {
      if (option.ends_with("PORT")) option = option.substr(0, option.size() - 4) + std::to_string(listener.port);
    }
    StandInBrowser browser(root.root(), {options, {"HOME=" + home.root()}, c.rewritten, listener.fd});
    listener.close();  // the browser's alone now
    ASSERT_EQ(BrowserInstall::mainProcesses("Chromium", home.root()), std::vector<std::int32_t>{browser.pid()});
    EXPECT_TRUE(endpointKnown("Chromium", home.root(), {}));
  }
}

// The port is asked only when that browser listens on it. Here the port is held by this test
// program, as a port the browser could not take is held by someone else: measuring is not
// offered, and nothing reaches the program.
TEST(Endpoint, AsksTheFixedPortOfTheRunningBrowserOnlyWhenTheBrowserHoldsIt) {
  TempTree root;
  TempTree home;
  SystemPaths::Scope scope({.root = root.root(), .home = home.root()});
  FakeHttpServer stranger("");
  const std::string port = std::to_string(stranger.port());
  stranger.answer(FakeHttpServer::reply(
      200, R"({"webSocketDebuggerUrl": "ws://127.0.0.1:)" + port + R"(/devtools/browser/stranger"})"));
  StandInBrowser browser(root.root(), {{"--remote-debugging-port=" + port}, {"HOME=" + home.root()}});
  ASSERT_EQ(BrowserInstall::mainProcesses("Chromium", home.root()), std::vector<std::int32_t>{browser.pid()});

  EXPECT_FALSE(endpointKnown("Chromium", home.root(), {}));
  EXPECT_FALSE(endpoint("Chromium", home.root(), {}));
  // A browser given a fixed port writes no port file: one left from an earlier run is not read.
  home.file(".config/chromium/DevToolsActivePort", port + "\n/devtools/browser/old\n");
  EXPECT_FALSE(endpoint("Chromium", home.root(), {}));
  EXPECT_TRUE(stranger.requests().empty()) << "nothing reaches a program that is not the browser";

  // Another stand-in of the same user in another HOME is no browser of this home, so this home's
  // browser is still the one running (with two, neither command line would be followed).
  StandInBrowser other(root.root(), {{"--remote-debugging-port=9555"}, {"HOME=" + root.root()}});
  EXPECT_EQ(BrowserInstall::mainProcesses("Chromium", home.root()), std::vector<std::int32_t>{browser.pid()});
}

}  // namespace
}  // namespace ostrel::ChromeInspector
