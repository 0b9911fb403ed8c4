#pragma once

#include "Support/ChildText.h"

#include <grp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>

namespace ostrel::testing {

// Drops root for good in a child; false when that fails. Nothing happens when not root.
inline bool dropRoot() {
  return ::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 &&
                              ::setresuid(65534, 65534, 65534) == 0);
}

// Runs `work` in a child process that has dropped root (the tests run as root in CI, where
// permissions would not refuse anything) and returns the text it produced; "child failed" when
// it could not run.
inline std::string unprivileged(const std::function<std::string()>& work) {
  const ChildText report = inChild([&]() -> ChildOutcome {
    if (!dropRoot()) return {2, ""};
    return {0, work()};
  });
  return report.exited && report.status == 0 ? report.text : "child failed";
}

// A child process without root that lives across several steps of a test, so that what it holds
// (an open file, a connection) is still held while the test changes the world around it. Each
// step(n) runs `work(n)` in the child and returns its text; "child failed" once the child is gone
// (it died, for instance of a signal).
class UnprivilegedChild {
 public:
  explicit UnprivilegedChild(std::function<std::string(int step)> work) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      ::close(ends[0]);
      if (!dropRoot()) _exit(2);
      for (std::int32_t step; ::recv(ends[1], &step, sizeof step, MSG_WAITALL) == sizeof step;) {
        std::string text = work(step);
        auto size = static_cast<std::uint32_t>(text.size());
        text.insert(0, reinterpret_cast<const char*>(&size), sizeof size);
        if (::send(ends[1], text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()))
          _exit(3);
      }
      _exit(0);
    }
    ::close(ends[1]);
    socket_ = ends[0];
  }
  ~UnprivilegedChild() {
    if (socket_ >= 0) ::close(socket_);
    int status = 0;
    if (child_ > 0) ::waitpid(child_, &status, 0);
  }
  UnprivilegedChild(const UnprivilegedChild&) = delete;
  UnprivilegedChild& operator=(const UnprivilegedChild&) = delete;

  std::string step(int n) {
    std::int32_t step = n;
    std::uint32_t size = 0;
    if (child_ <= 0 || ::send(socket_, &step, sizeof step, MSG_NOSIGNAL) != sizeof step ||
        ::recv(socket_, &size, sizeof size, MSG_WAITALL) != sizeof size)
      return "child failed";
    std::string text(size, '\0');
    if (size > 0 && ::recv(socket_, text.data(), size, MSG_WAITALL) != static_cast<ssize_t>(size))
      return "child failed";
    return text;
  }

 private:
  pid_t child_ = -1;
  int socket_ = -1;
};

}  // namespace ostrel::testing
