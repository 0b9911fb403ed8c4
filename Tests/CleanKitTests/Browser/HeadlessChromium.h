#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CleanKit/Browser/CDP.h"
#include "Platform/Net/Url.h"

namespace ostrel::testing {

// Debian's headless Chromium, started as a test's own browser: its data folder lies where the
// browser inspection looks for "Chromium" in `home` (so its DevToolsActivePort is found there),
// its DevTools port is a free loopback port, and everything it writes stays in `home`. The flags
// keep it off the network, which this machine does not have anyway. Stopped with its whole
// process group when the object goes.
//
// Started as a user starts it instead (`asUser`), it gets no "--user-data-dir" and keeps its
// profile below the HOME it is given, as a person's own browser beside the test's does.
class HeadlessChromium {
 public:
  static constexpr const char* binary = "/usr/lib/chromium/chromium";
  // Debian's launcher, which moves the switches typed before the address after it.
  static constexpr const char* wrapper = "/usr/bin/chromium";

  struct Options {
    std::optional<std::string> url = std::nullopt;  // headless Chromium opens at most one address itself
    // A fixed DevTools port ("--remote-debugging-port=N": the browser writes no port file), chosen
    // free by the object; else port 0 (the browser picks one and writes it into its port file).
    bool fixedPort = false;
    // Started without "--user-data-dir", placed by its HOME alone.
    bool asUser = false;
    // Started through Debian's launcher, as a user types "chromium --remote-debugging-port=N
    // <address>" (or with the address first, `addressFirst`).
    bool throughWrapper = false;
    bool addressFirst = false;
    // The port's switch typed with one dash ("-remote-debugging-port=N"), which the browser reads
    // as it reads two.
    bool oneDash = false;
    // With a fixed port: a program (this object) holds 127.0.0.1 on that port first, so the
    // browser listens on [::1] instead.
    bool squatIPv4 = false;
    // Started without remote debugging at all.
    bool noDebugging = false;
  };

  // Whether the browser is installed here (the package "chromium"); tests skip without it.
  static bool installed() { return ::access(binary, X_OK) == 0; }

  static std::string dataFolder(const std::string& home) { return home + "/.config/chromium"; }

  HeadlessChromium(std::string home, const std::optional<std::string>& url)
      : HeadlessChromium(std::move(home), Options{url}) {}
  HeadlessChromium(std::string home, Options options) : home_(std::move(home)), options_(std::move(options)) {
    start(options_.url);
  }
  ~HeadlessChromium() {
    quit();
    ::close(squatter_);
  }
  HeadlessChromium(const HeadlessChromium&) = delete;
  HeadlessChromium& operator=(const HeadlessChromium&) = delete;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  // The fixed DevTools port it listens on (Options::fixedPort), else 0.
  std::uint16_t port() const { return port_; }
  // The DevTools address the browser announced when it came up ("DevTools listening on ws://..."),
  // for the test's own connection; empty without remote debugging.
  std::string address() const {
    static constexpr std::string_view said = "DevTools listening on ";
    const std::string text = logText();
    const auto at = text.rfind(said);
    if (at == std::string::npos) return "";
    const auto start = at + said.size();
    return text.substr(start, text.find('\n', start) - start);
  }

  // The bound of a test's own waits on the browser and of its own calls: a hang guard, never
  // reached while the browser works, however loaded the machine is. Tests wait for the browser,
  // never for a clock; the steps they check keep the product's own time-outs, but for the
  // scripting's, which the tests widen to this bound (ScriptingPatience).
  static constexpr double patience = 180;

  // The test's own DevTools connection to the address the browser announced, whose calls wait
  // as long as the browser takes.
  std::unique_ptr<ChromeInspector::CDP> devtools() const {
    const auto url = Url::parse(address());
    EXPECT_TRUE(url) << address();
    ChromeInspector::CDP::Options options;
    options.timeout = patience;
    return std::make_unique<ChromeInspector::CDP>(url.value_or(*Url::parse("ws://127.0.0.1:1/none")), options);
  }

  // The browser's page targets, over the test's own connection.
  nlohmann::json pageTargets() const {
    auto connection = devtools();
    const auto targets = connection->call("Target.getTargets");
    connection->close();
    nlohmann::json found = nlohmann::json::array();
    if (!targets.result) return found;
    for (const auto& target : (*targets.result)["targetInfos"]) {
      if (target["type"] == "page") found.push_back(target);
    }
    return found;
  }

  // Waits until the browser answers and `count` of the test's pages ("file://" addresses) have
  // their titles: the browser is ready for the next step. With `count` 0, until it shows any page
  // (a browser started without an address shows a blank one). False when the bound passed.
  bool waitForTitles(std::size_t count) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(patience);
    while (std::chrono::steady_clock::now() < until) {
      const auto targets = pageTargets();
      std::size_t loaded = 0;
      for (const auto& target : targets) {
        const std::string url = target["url"];
        const std::string title = target["title"];
        if (url.starts_with("file://") && !title.empty() && !title.ends_with(".html")) ++loaded;
      }
      if (count == 0 ? !targets.empty() : loaded >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Opens each address as a new tab of its window, in order, once the browser shows a page: a
  // browser still bringing up its window, or one too busy to answer in time, can refuse a new tab,
  // so the tab is asked for again until the bound; one the browser did open after a call that came
  // back without its answer is not opened twice. Empty when every tab opened, else what the browser
  // last said.
  std::string openTabs(const std::vector<std::string>& addresses) const {
    if (!waitForTitles(0)) return "the browser shows no page";
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(patience);
    for (const auto& address : addresses) {
      const std::size_t before = tabsAt(address);
      for (;;) {
        auto connection = devtools();
        const auto reply = connection->call("Target.createTarget", {{"url", address}});
        connection->close();
        if (reply.result || tabsAt(address) > before) break;
        if (std::chrono::steady_clock::now() >= until) return reply.error.value_or("no answer");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    }
    return "";
  }

  // Asks the browser to quit and waits for it (killing it after 20 s).
  void quit() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    for (int i = 0; i < 400; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        ::kill(-pid_, SIGKILL);  // helpers left in its group
        pid_ = 0;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

  // Starts it again on the same data folder.
  void restart(const std::optional<std::string>& url = std::nullopt) {
    quit();
    start(url);
  }

 private:
  enum class Start { up, portTaken, failed };

  void start(const std::optional<std::string>& url) {
    // A fixed port found free can still be taken by another program before the browser binds it
    // (the browser then listens on ::1 instead): another port is tried then.
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = options_.fixedPort || options_.squatIPv4 ? freePort() : 0;
      const Start outcome = launch(url);
      if (outcome == Start::up) return;
      quit();
      if (outcome == Start::failed) break;
    }
    ADD_FAILURE() << "headless Chromium did not come up; it said:\n" << logTail();
  }

  Start launch(const std::optional<std::string>& url) {
    const std::string data = dataFolder(home_);
    std::filesystem::create_directories(data);
    std::filesystem::remove(data + "/DevToolsActivePort");
    std::filesystem::remove(log());
    if (options_.squatIPv4 && !squat()) return Start::portTaken;
    const std::vector<std::string> switches = {"--headless",
                                               "--no-sandbox",
                                               "--disable-gpu",
                                               "--disable-quic",
                                               "--no-first-run",
                                               "--disable-background-networking",
                                               "--disable-component-update",
                                               "--disable-sync"};
    const std::string debugging =
        (options_.oneDash ? "-" : "--") + std::string("remote-debugging-port=") + std::to_string(port_);
    std::vector<std::string> argv = {options_.throughWrapper ? wrapper : binary};
    // As a user types it: the port and the address first, the rest after.
    std::vector<std::string> typed;
    if (!options_.noDebugging) typed.push_back(debugging);
    if (url) typed.insert(options_.addressFirst ? typed.begin() : typed.end(), *url);
    if (options_.throughWrapper) argv.insert(argv.end(), typed.begin(), typed.end());
    argv.insert(argv.end(), switches.begin(), switches.end());
    if (!options_.asUser) argv.push_back("--user-data-dir=" + data);
    if (!options_.throughWrapper) argv.insert(argv.end(), typed.begin(), typed.end());
    const std::string program = argv.front();
    const std::string output = log();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::setenv("HOME", home_.c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (home_ + "/.config").c_str(), 1);
      ::setenv("XDG_CACHE_HOME", (home_ + "/.cache").c_str(), 1);
      ::unsetenv("CHROME_CONFIG_HOME");
      std::vector<char*> words;
      for (auto& word : argv) words.push_back(word.data());
      words.push_back(nullptr);
      ::execv(program.c_str(), words.data());
      _exit(127);
    }
    // Up once it listens on the loopback interface and, with a port it picked itself, has written
    // that port: both lines, the browser's address after the port (a reader that came while the
    // file was half written would find no address). Without remote debugging, once it runs the
    // browser's program and has started its helpers. The bound (patience) only guards against a
    // hang; a loaded machine can take a minute to start a browser.
    const std::string listening = std::string("DevTools listening on ws://") +
                                  (options_.squatIPv4 ? "[::1]:" : "127.0.0.1:") +
                                  (port_ != 0 ? std::to_string(port_) + "/" : std::string());
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(patience);
    while (std::chrono::steady_clock::now() < until) {
      const std::string said = logText();
      if (options_.noDebugging ? runsWithHelpers()
                               : said.find(listening) != std::string::npos &&
                                     (port_ != 0 || options_.asUser ||
                                      portFileWritten(data + "/DevToolsActivePort"))) {
        return Start::up;
      }
      if (!options_.squatIPv4 && said.find("DevTools listening on ws://[::1]:") != std::string::npos)
        return Start::portTaken;
      if (options_.squatIPv4 && said.find("DevTools listening on ws://127.0.0.1:") != std::string::npos)
        return Start::portTaken;
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = 0;
        return Start::failed;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return Start::failed;
  }

  // A port no program listens on now, outside the range the system hands out to outgoing
  // connections (32768 and up), so only a program that binds it on purpose can take it meanwhile.
  static std::uint16_t freePort() {
    static std::uint32_t next = static_cast<std::uint32_t>(::getpid()) * 7919u;
    for (int tries = 0; tries < 1000; ++tries) {
      next = next * 1103515245u + 12345u;
      const auto port = static_cast<std::uint16_t>(20000 + (next >> 8) % 12000);
      const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(port);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const bool free = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      ::close(probe);
      if (free) return port;
    }
    ADD_FAILURE() << "no free port found";
    return 0;
  }

  // Holds 127.0.0.1 on the port, listening, as another program would.
  bool squat() {
    ::close(squatter_);
    squatter_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::bind(squatter_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
           ::listen(squatter_, 4) == 0;
  }

  // The browser's program runs and a helper of its own (a zygote) has started.
  bool runsWithHelpers() const {
    std::error_code error;
    if (std::filesystem::read_symlink("/proc/" + std::to_string(pid_) + "/exe", error) != binary) return false;
    std::ifstream children("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children");
    std::string child;
    return static_cast<bool>(children >> child);
  }

  // How many of the browser's pages show `address`.
  std::size_t tabsAt(const std::string& address) const {
    const auto targets = pageTargets();
    return static_cast<std::size_t>(std::count_if(targets.begin(), targets.end(), [&](const nlohmann::json& target) {
      return target["url"] == address;
    }));
  }

  std::string log() const { return home_ + "/chromium.log"; }

  std::string logText() const {
    std::ifstream written(log());
    return {std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>()};
  }

  std::string logTail() const {
    const std::string text = logText();
    return text.substr(text.size() > 4000 ? text.size() - 4000 : 0);
  }

  static bool portFileWritten(const std::string& path) {
    std::ifstream file(path);
    std::string port, address;
    return std::getline(file, port) && std::getline(file, address) && address.starts_with("/devtools/browser/");
  }

  std::string home_;
  Options options_;
  pid_t pid_ = 0;
  std::uint16_t port_ = 0;
  int squatter_ = -1;  // with squatIPv4: the socket holding 127.0.0.1 on the port
};

}  // namespace ostrel::testing
