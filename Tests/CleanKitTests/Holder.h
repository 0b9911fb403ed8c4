#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

extern char** environ;

namespace ostrel::testing {

// A child shell ("sh") that holds `path` open until the object goes away. The constructor
// returns once the file is open (the child says so on a pipe), so nothing is timed.
class Holder {
 public:
  explicit Holder(const std::string& path) {
    int toChild[2];
    int fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    const char* script = "exec 3<\"$0\" || exit 1; echo ready; read line";
    char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(script),
                          const_cast<char*>(path.c_str()), nullptr};
    const int spawned = ::posix_spawn(&pid_, "/bin/sh", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    input_ = toChild[1];
    if (spawned != 0) throw std::runtime_error("spawn failed");
    char answer[6] = {};
    size_t got = 0;
    while (got < 5) {
      const ssize_t n = ::read(fromChild[0], answer + got, 5 - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ::close(fromChild[0]);
    if (std::string(answer) != "ready") throw std::runtime_error("holder did not start");
  }
  ~Holder() {
    ::close(input_);  // ends the child's read
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

 private:
  pid_t pid_ = -1;
  int input_ = -1;
};

}  // namespace ostrel::testing
