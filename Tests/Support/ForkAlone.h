#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel::testing {

// A part the test program plays in a child process of its own, for a test whose child does more
// than a few system calls while the test program has threads (the daemon's loop and checks, a
// queue, a pool). A child forked from such a program holds only the forking thread: a lock another
// thread held at the fork (the allocator's, a sanitizer's, a stream's) stays locked there for
// ever, and the child hangs at its first allocation now and then. forkAlone's child therefore runs
// nothing of the test program after the fork but system calls: it executes the test program
// afresh, which plays the role named on its command line (Tests/Support/TestMain.cpp) instead of
// running its tests, with nothing but the role's own thread.
//
// A role is defined once, at namespace scope, under a name unique in its test program:
//
//   const testing::ChildRole holdsTheFile("policy-store-holds-the-file",
//                                         [](const std::vector<std::string>& arguments) { ...; return 0; });
//
// Its body gets the arguments the test gave forkAlone and returns the child's exit status.
class ChildRole {
 public:
  using Body = std::function<int(const std::vector<std::string>& arguments)>;

  ChildRole(std::string name, Body body) : name_(std::move(name)) {
    if (!roles().emplace(name_, std::move(body)).second) {
      std::fprintf(stderr, "two child roles are named \"%s\"\n", name_.c_str());
      std::abort();
    }
  }
  ChildRole(const ChildRole&) = delete;
  ChildRole& operator=(const ChildRole&) = delete;

  const std::string& name() const { return name_; }

  // What marks the command line of a child playing a role: "<program> --ostrel-child-role=<name>
  // <arguments>...".
  static constexpr std::string_view flag = "--ostrel-child-role=";

  // Plays the role the command line names and returns its exit status; absent when the command
  // line names none (the program runs its tests). A role this program does not know ends with 125.
  static std::optional<int> playFrom(int argc, char** argv) {
    if (argc < 2 || !std::string_view(argv[1]).starts_with(flag)) return std::nullopt;
    const std::string name(std::string_view(argv[1]).substr(flag.size()));
    const auto role = roles().find(name);
    if (role == roles().end()) {
      std::fprintf(stderr, "no child role is named \"%s\"\n", name.c_str());
      return 125;
    }
    return role->second(std::vector<std::string>(argv + 2, argv + argc));
  }

 private:
  static std::map<std::string, Body>& roles() {
    static std::map<std::string, Body> all;
    return all;
  }

  std::string name_;
};

// Starts a child that plays `role` with `arguments` (see ChildRole): its pid, or -1 when it could
// not be forked. Between the fork and the exec the child only makes system calls. It is handed
// `descriptors` as 3, 4, ... in that order, and standard input, output and error; every other
// descriptor is closed when it executes the program, so it holds nothing of the test's (a
// connection's other end, a daemon's socket) that it was not given. It is killed when the thread
// that started it ends (PR_SET_PDEATHSIG; a role that changes its user must set that again). The
// caller reaps it.
inline pid_t forkAlone(const ChildRole& role, const std::vector<std::string>& arguments,
                       const std::vector<int>& descriptors = {}) {
  // Everything the child uses is made before the fork.
  char program[PATH_MAX] = {};
  if (::readlink("/proc/self/exe", program, sizeof program - 1) <= 0) return -1;
  std::vector<std::string> words{program, std::string(ChildRole::flag) + role.name()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int handed = static_cast<int>(descriptors.size());
  std::vector<int> moved(descriptors.size(), -1);
  const pid_t parent = ::getpid();

  const pid_t child = ::fork();
  if (child != 0) return child;
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || ::getppid() != parent) ::_exit(126);
  // First above the numbers they are handed on as, so that no descriptor is overwritten before it
  // is moved; then into place, where dup2 clears close-on-exec.
  for (int at = 0; at < handed; ++at) {
    moved[at] = ::fcntl(descriptors[at], F_DUPFD_CLOEXEC, 3 + handed);
    if (moved[at] < 0) ::_exit(126);
  }
  for (int at = 0; at < handed; ++at) {
    if (::dup2(moved[at], 3 + at) != 3 + at) ::_exit(126);
  }
  if (::close_range(3 + handed, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3 + handed; fd < 65536; ++fd) {
      const int flags = ::fcntl(fd, F_GETFD);
      if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
  }
  ::execv("/proc/self/exe", argv.data());
  ::_exit(127);
}

}  // namespace ostrel::testing
