#pragma once

#include "Support/ChildText.h"
#include "Support/ForkAlone.h"

#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::testing {

// Drops root for good in a child, becoming `account` (nobody unless another is named); false when
// that fails. Nothing happens when not root.
inline bool dropRoot(uid_t account = 65534) {
  return ::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setresgid(account, account, account) == 0 &&
                              ::setresuid(account, account, account) == 0);
}

// Runs `work` in a child process that has dropped root (the tests run as root in CI, where
// permissions would not refuse anything) and returns the text it produced; "child failed" when
// it could not run. The child is forked and runs `work` there: only for a test program with no
// thread but its own (see the StepsRole form below otherwise).
inline std::string unprivileged(const std::function<std::string()>& work) {
  const ChildText report = inChild([&]() -> ChildOutcome {
    if (!dropRoot()) return {2, ""};
    return {0, work()};
  });
  return report.exited && report.status == 0 ? report.text : "child failed";
}

// What an unprivileged child does at each step of a test: the text it hands back for step n.
using Steps = std::function<std::string(int step)>;

// The part an UnprivilegedChild plays in a child of its own when the test program has threads (see
// ForkAlone.h): `make` is given the test's arguments once the child has dropped root, and returns
// what the child does at each step. The child runs as nobody, or as `account` where a test needs
// several ordinary users. Defined once at namespace scope, under a name unique in the test program:
//
//   const testing::StepsRole holder("listener-holder", [](const std::vector<std::string>& arguments) {
//     auto held = std::make_shared<FileDescriptor>();
//     return testing::Steps([socket = arguments.at(0), held](int step) -> std::string { ... });
//   });
class StepsRole {
 public:
  StepsRole(std::string name, std::function<Steps(const std::vector<std::string>& arguments)> make,
            uid_t account = 65534)
      : role_(std::move(name), [make = std::move(make), account](const std::vector<std::string>& arguments) {
          return serve(make, arguments, account);
        }) {}

  const ChildRole& role() const { return role_; }

  // The child's end of its socket with the test (ForkAlone hands it on as the first descriptor).
  static constexpr int socket = 3;

 private:
  // In the child: drops root (and asks again to end with the test, which the change of user
  // cleared), then answers each step the test asks for until the test closes its end.
  static int serve(const std::function<Steps(const std::vector<std::string>&)>& make,
                   const std::vector<std::string>& arguments, uid_t account) {
    const pid_t test = ::getppid();
    if (!dropRoot(account) || ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || ::getppid() != test) return 2;
    const Steps steps = make(arguments);
    for (std::int32_t step; ::recv(socket, &step, sizeof step, MSG_WAITALL) == sizeof step;) {
      std::string text = steps(step);
      auto size = static_cast<std::uint32_t>(text.size());
      text.insert(0, reinterpret_cast<const char*>(&size), sizeof size);
      if (::send(socket, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) return 3;
    }
    return 0;
  }

  ChildRole role_;
};

// A child process without root that lives across several steps of a test, so that what it holds
// (an open file, a connection) is still held while the test changes the world around it. Each
// step(n) runs its work for step n in the child and returns its text; "child failed" once the
// child is gone (it died, for instance of a signal).
//
// Its work is either a StepsRole, played by a child that runs the test program afresh (ForkAlone.h),
// which any test may use; or a function run in a plain forked child, which only a test program
// with no thread but its own may use (a lock another thread held at the fork would stay locked
// in the child).
class UnprivilegedChild {
 public:
  UnprivilegedChild(const StepsRole& role, const std::vector<std::string>& arguments) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    child_ = forkAlone(role.role(), arguments, {ends[1]});
    ::close(ends[1]);
    socket_ = ends[0];
  }
  explicit UnprivilegedChild(Steps work) {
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

// What a StepsRole's child says at its step 0: the role for a single piece of work without root,
// in a test program that has threads; "child failed" when it could not run.
inline std::string unprivileged(const StepsRole& role, const std::vector<std::string>& arguments) {
  return UnprivilegedChild(role, arguments).step(0);
}

}  // namespace ostrel::testing
