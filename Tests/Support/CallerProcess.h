#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace ostrel::testing {

// A caller of the daemon run as a real process of `uid` (root, or an ordinary user when the test
// runs as root), its output thrown away. It is killed (and reaped) when hung up or when the object
// goes, and it ends with the test program whatever happens.
class CallerProcess {
 public:
  CallerProcess(const std::vector<std::string>& argv, uid_t uid = ::geteuid()) {
    // Made before the fork: the child of a threaded test only makes system calls.
    std::vector<std::string> words = argv;
    std::vector<char*> args;
    for (auto& word : words) args.push_back(word.data());
    args.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      if ((uid != ::geteuid() &&
           (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)) ||
          ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || ::getppid() != parent)
        ::_exit(126);
      if (const int quiet = ::open("/dev/null", O_RDWR | O_CLOEXEC); quiet >= 0) {
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
      }
      ::execv(args[0], args.data());
      ::_exit(127);
    }
  }
  ~CallerProcess() { hangUp(); }
  CallerProcess(const CallerProcess&) = delete;
  CallerProcess& operator=(const CallerProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Kills it, which closes its connections.
  void hangUp() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

  // Whether it has ended by itself so far (the daemon closed its connection, say), not waiting.
  bool ended() {
    if (pid_ <= 0) return true;
    if (::waitpid(pid_, &status_, WNOHANG) != pid_) return false;
    pid_ = -1;
    return true;
  }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
};

}  // namespace ostrel::testing
