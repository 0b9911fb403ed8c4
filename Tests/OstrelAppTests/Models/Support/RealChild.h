#pragma once

#include "Platform/Files/AtomicFile.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ostrel::testing {

// A real child process for the tests that signal programs. A thread reaps it the moment it ends,
// so that its pid stops naming a process at once (a zombie would still answer). Killed with
// SIGKILL when the object goes, if it still runs.
class RealChild {
 public:
  // `folder`: the working folder it starts in (programs are told apart by it), else the test's.
  explicit RealChild(const std::vector<std::string>& argv, const std::string& folder = {}) {
    pid_ = ::fork();
    if (pid_ == 0) {
      if (!folder.empty() && ::chdir(folder.c_str()) != 0) _exit(126);
      // Started as the session starts programs: no signal blocked or ignored, whatever the test
      // runner had.
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int number = 1; number < NSIG; ++number) ::signal(number, SIG_DFL);
      std::vector<char*> args;
      for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      _exit(127);
    }
    reaper_ = std::thread([this] {
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      std::lock_guard lock(mutex_);
      exited_ = true;
      ended_.notify_all();
    });
    // Until the program runs, the pid still shows the test's own executable; while the kernel
    // replaces it, the new program already shows but its command line still reads empty.
    const auto started = std::filesystem::path(argv.front());
    const std::string process = "/proc/" + std::to_string(pid_);
    for (int attempt = 0; attempt < 12000; ++attempt) {  // a hang guard: a minute
      std::error_code error;
      if (std::filesystem::read_symlink(process + "/exe", error) == started &&
          AtomicFile::read(process + "/cmdline").value_or("").size() > 0)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~RealChild() {
    if (!exited()) ::kill(pid_, SIGKILL);
    reaper_.join();
  }
  RealChild(const RealChild&) = delete;
  RealChild& operator=(const RealChild&) = delete;

  pid_t pid() const { return pid_; }
  bool exited() const {
    std::lock_guard lock(mutex_);
    return exited_;
  }
  // Waits until it has ended (and been reaped), at most `limit`; whether it did. The default is a
  // hang guard, generous for a loaded machine.
  bool waitForExit(std::chrono::milliseconds limit = std::chrono::milliseconds(60000)) {
    std::unique_lock lock(mutex_);
    return ended_.wait_for(lock, limit, [this] { return exited_; });
  }

 private:
  pid_t pid_ = -1;
  std::thread reaper_;
  mutable std::mutex mutex_;
  std::condition_variable ended_;
  bool exited_ = false;
};

}  // namespace ostrel::testing
