#pragma once

#include "Support/ChildText.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

namespace ostrel::testing {

// What a child with mounts of its own reported: the text `work` gave, or why this machine gives
// no child a mount namespace of its own (the test then skips with that reason).
struct PrivateMountsOutcome {
  std::optional<std::string> notAllowed;
  std::string text;
};

// Binds the folder (or file) `from` at `to`, inside the namespace of `inPrivateMounts`.
inline bool bindMount(const std::string& from, const std::string& to) {
  return ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

namespace privateMountsDetail {

inline bool writeAll(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// A mount namespace of its own for this (single-threaded, forked) process: as root directly,
// otherwise inside a user namespace that maps this user to itself. Mounts made here never
// propagate to the machine's. Nothing on success, else why not.
inline std::optional<std::string> enter() {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (uid == 0) {
    if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
  } else {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      return std::string("unshare(CLONE_NEWUSER|CLONE_NEWNS): ") + std::strerror(errno);
    if (!writeAll("/proc/self/setgroups", "deny") ||
        !writeAll("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !writeAll("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
      return "the user namespace's ids could not be mapped";
    }
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("making the mounts private: ") + std::strerror(errno);
  return std::nullopt;
}

}  // namespace privateMountsDetail

// Runs `work` in a child process with a mount namespace of its own, where it may bind folders
// (bindMount) without the machine or this process ever seeing them; the mounts end with the
// child. `work` returns what the test checks (by convention an empty text when all held).
inline PrivateMountsOutcome inPrivateMounts(const std::function<std::string()>& work) {
  const ChildText report = inChild([&]() -> ChildOutcome {
    if (const std::optional<std::string> refused = privateMountsDetail::enter()) return {77, *refused};
    return {0, work()};
  });
  if (!report.exited) return {std::nullopt, "the child did not finish: " + report.text};
  if (report.status == 77) return {"no private mount namespace here (" + report.text + ")", ""};
  if (report.status != 0) return {std::nullopt, "the child failed: " + report.text};
  return {std::nullopt, report.text};
}

}  // namespace ostrel::testing
