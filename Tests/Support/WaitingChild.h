#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace ostrel::testing {

// A child process that waits on a pipe, for tests that read a live process from the kernel's
// process file system. rename() has it call itself "walk-renamed" and waits until it did; it ends
// when end() kills and reaps it, when the object goes, or with the test program.
class WaitingChild {
 public:
  WaitingChild() {
    int toChild[2] = {-1, -1};
    int fromChild[2] = {-1, -1};
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) return;
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only system calls in the child of a test program that may have threads.
      if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || ::getppid() != parent) ::_exit(1);
      char byte = 0;
      while (::read(toChild[0], &byte, 1) == 1) {
        ::prctl(PR_SET_NAME, "walk-renamed", 0, 0, 0);
        if (::write(fromChild[1], &byte, 1) != 1) break;
      }
      ::_exit(0);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    to_ = toChild[1];
    from_ = fromChild[0];
  }
  ~WaitingChild() {
    end();
    if (to_ >= 0) ::close(to_);
    if (from_ >= 0) ::close(from_);
  }
  WaitingChild(const WaitingChild&) = delete;
  WaitingChild& operator=(const WaitingChild&) = delete;

  pid_t pid() const { return pid_; }

  // True once the child took its new name.
  bool rename() {
    char byte = 'r';
    return ::write(to_, &byte, 1) == 1 && ::read(from_, &byte, 1) == 1;
  }

  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
};

}  // namespace ostrel::testing
