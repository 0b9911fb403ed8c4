#include "CleanKit/Browser/ChromeInspector.h"

#include "Platform/Browser/BrowserInstall.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "TempTree.h"

namespace ostrel::ChromeInspector {
namespace {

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

}  // namespace
}  // namespace ostrel::ChromeInspector
