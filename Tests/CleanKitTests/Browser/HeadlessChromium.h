#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel::testing {

// Debian's headless Chromium, started as a test's own browser: its data folder lies where the
// browser inspection looks for "Chromium" in `home` (so its DevToolsActivePort is found there),
// its DevTools port is a free loopback port, and everything it writes stays in `home`. The flags
// keep it off the network, which this machine does not have anyway. Stopped with its whole
// process group when the object goes.
class HeadlessChromium {
 public:
  static constexpr const char* binary = "/usr/lib/chromium/chromium";

  // Whether the browser is installed here (the package "chromium"); tests skip without it.
  static bool installed() { return ::access(binary, X_OK) == 0; }

  static std::string dataFolder(const std::string& home) { return home + "/.config/chromium"; }

  // Headless Chromium opens at most one address from its command line; the test opens the rest.
  HeadlessChromium(std::string home, const std::optional<std::string>& url) : home_(std::move(home)) {
    start(url);
  }
  ~HeadlessChromium() { quit(); }
  HeadlessChromium(const HeadlessChromium&) = delete;
  HeadlessChromium& operator=(const HeadlessChromium&) = delete;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }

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
  void start(const std::optional<std::string>& url) {
    const std::string data = dataFolder(home_);
    std::filesystem::create_directories(data);
    std::filesystem::remove(data + "/DevToolsActivePort");
    std::vector<std::string> argv = {binary,
                                     "--headless",
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--remote-debugging-port=0",
                                     "--user-data-dir=" + data};
    if (url) argv.push_back(*url);
    const std::string log = home_ + "/chromium.log";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::setenv("HOME", home_.c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (home_ + "/.config").c_str(), 1);
      ::setenv("XDG_CACHE_HOME", (home_ + "/.cache").c_str(), 1);
      std::vector<char*> words;
      for (auto& word : argv) words.push_back(word.data());
      words.push_back(nullptr);
      ::execv(binary, words.data());
      _exit(127);
    }
    // Up once it has written its DevTools port: both lines, the browser's address after the port
    // (a reader that came while the file was half written would find no address). The bound only
    // guards against a hang; a loaded machine can take a minute to start a browser.
    for (int i = 0; i < 2400; ++i) {
      if (portFileWritten(data + "/DevToolsActivePort")) return;
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::ifstream written(log);
    const std::string text{std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>()};
    ADD_FAILURE() << "headless Chromium did not come up; it said:\n"
                  << text.substr(text.size() > 4000 ? text.size() - 4000 : 0);
    quit();
  }

  static bool portFileWritten(const std::string& path) {
    std::ifstream file(path);
    std::string port, address;
    return std::getline(file, port) && std::getline(file, address) && address.starts_with("/devtools/browser/");
  }

  std::string home_;
  pid_t pid_ = 0;
};

}  // namespace ostrel::testing
