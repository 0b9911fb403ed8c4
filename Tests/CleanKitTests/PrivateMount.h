#pragma once

#include "Support/PrivateMounts.h"

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace ostrel::testing {

// Exit status of `inPrivateMount` when this machine does not let the test mount anything.
inline constexpr int mountNotAllowed = 77;

// Runs `work` in a child process with a mount namespace of its own (inPrivateMounts' namespace),
// where a file system of `type` ("tmpfs", "proc") is mounted at `point`, so the mount never shows
// outside the child. Returns the exit status `work` gave, or `mountNotAllowed`.
inline int inPrivateMount(const std::string& type, const std::string& point,
                          const std::function<int()>& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (privateMountsDetail::enter() || ::mount(type.c_str(), point.c_str(), type.c_str(), 0, nullptr) != 0) {
      _exit(mountNotAllowed);
    }
    const int status = work();
    ::umount2(point.c_str(), MNT_DETACH);
    _exit(status);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace ostrel::testing
