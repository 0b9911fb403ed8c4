#include "AgentCore/Commands/CommandRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <system_error>
#include <thread>

#include "Platform/SystemPaths.h"
#include "Platform/Text/Utf8.h"

extern char** environ;

namespace ostrel::CommandRunner {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto pollInterval = std::chrono::milliseconds(10);
constexpr auto gracePeriod = std::chrono::milliseconds(300);
constexpr size_t readSize = 16384;
constexpr int readsPerDrain = 32;

Result failure(std::string text) {
  Result result;
  result.status = -1;
  result.output = std::move(text);
  return result;
}

// Owns the spawn attributes and file actions for the lifetime of one start.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

// One started program and the read end of its output pipe.
class Child {
 public:
  Child(pid_t pid, int readEnd, size_t limit)
      : pid_(pid),
        fd_(readEnd),
        exitFd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))),
        limit_(limit) {}
  ~Child() {
    ::close(fd_);
    if (exitFd_ >= 0) ::close(exitFd_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Moves what the pipe holds now (at most 32 reads of 16 KiB) into the kept bytes, dropping
  // whatever lies beyond the limit.
  void drain() {
    char buffer[readSize];
    for (int i = 0; i < readsPerDrain; ++i) {
      const ssize_t count = ::read(fd_, buffer, sizeof buffer);
      if (count == 0) endOfOutput_ = true;
      if (count <= 0) return;
      const size_t chunk = static_cast<size_t>(count);
      const size_t remaining = limit_ - std::min(limit_, kept_.size());
      if (remaining > 0) kept_.append(buffer, std::min(chunk, remaining));
      if (remaining < chunk) truncated_ = true;
    }
  }

  // Waits up to 10 ms, returning early when output arrives (so a flood is drained at pipe speed)
  // or when the program exits (its process descriptor becomes readable; without one, on an old
  // kernel, the full 10 ms). Once every writer has closed the pipe it would report ready at once,
  // so from then on only the exit is waited for.
  void pause() {
    pollfd entries[2];
    nfds_t count = 0;
    if (!endOfOutput_) entries[count++] = pollfd{fd_, POLLIN, 0};
    if (exitFd_ >= 0) entries[count++] = pollfd{exitFd_, POLLIN, 0};
    if (count == 0) {
      std::this_thread::sleep_for(pollInterval);
      return;
    }
    ::poll(entries, count, static_cast<int>(pollInterval.count()));
  }

  // True once the program has ended (its status is then known); `wait` blocks until it has.
  bool ended(bool wait = false) {
    while (!ended_) {
      int raw = 0;
      const pid_t answer = ::waitpid(pid_, &raw, wait ? 0 : WNOHANG);
      if (answer == pid_) {
        ended_ = true;
        status_ = WIFSIGNALED(raw) ? WTERMSIG(raw) : WEXITSTATUS(raw);
      } else if (answer == 0) {
        return false;
      } else if (errno != EINTR) {
        // Someone else reaped it (SIGCHLD ignored, a wait for any child elsewhere): it has
        // ended, with a status nobody can tell any more.
        ended_ = true;
      }
    }
    return true;
  }

  // True once the program has exited, without reaping it: its pid, and with it the number of its
  // process group, stays reserved until `ended` reaps it.
  bool exited() {
    if (ended_) return true;
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno != EINTR) return ended_ = true;  // reaped elsewhere (see `ended`): never signal it again
    }
    return info.si_pid == pid_;
  }

  // Signals the program and everything it started in its process group (the program leads a group
  // of its own, numbered by its pid). The pid stays this program's until it is reaped, so the
  // group cannot name other processes here.
  void signalGroup(int number) {
    if (!ended_) ::kill(-pid_, number);
  }

  Result finish(bool timedOut, bool cancelled) {
    ended(true);
    drain();
    Result result;
    result.status = status_;
    result.output = Utf8::repaired(kept_);
    result.timedOut = timedOut;
    result.cancelled = cancelled;
    result.truncated = truncated_;
    return result;
  }

 private:
  pid_t pid_;
  int fd_;
  int exitFd_;  // the program's process descriptor (close-on-exec), or -1
  size_t limit_;
  std::string kept_;
  bool truncated_ = false;
  bool endOfOutput_ = false;
  bool ended_ = false;
  int32_t status_ = -1;
};

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> list;
  list.reserve(texts.size() + 1);
  for (auto& text : texts) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

}  // namespace

Result run(const std::string& executable, const std::vector<std::string>& arguments,
           const std::optional<std::string>& directory,
           const std::optional<std::map<std::string, std::string>>& environment, double timeout,
           int64_t outputLimit, bool captureError, const std::function<bool()>& cancelled) {
  if (!std::isfinite(timeout) || !(timeout > 0)) return failure("invalid timeout");
  if (cancelled && cancelled()) {
    Result result;
    result.cancelled = true;
    return result;
  }

  // Close-on-exec from the start: a program started by another thread at the same moment must
  // not inherit this run's pipe, or our reads would wait for that stranger too.
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return failure("could not configure output pipe");

  std::vector<std::string> argvTexts{executable};
  argvTexts.insert(argvTexts.end(), arguments.begin(), arguments.end());
  // Without an environment of its own the program inherits this process's, except that it is
  // told of the home in use when that is not the process's own (SystemPaths::programEnvironment).
  std::optional<std::vector<std::string>> moved;
  if (!environment) moved = SystemPaths::programEnvironment();
  std::vector<std::string> environmentTexts;
  if (environment) {
    for (const auto& [key, value] : *environment) environmentTexts.push_back(key + "=" + value);
  } else if (moved) {
    environmentTexts = std::move(*moved);
  }
  auto argv = pointers(argvTexts);
  auto envp = pointers(environmentTexts);

  pid_t pid = 0;
  int startError = 0;
  {
    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, pipeEnds[1], STDOUT_FILENO);
    if (captureError) {
      posix_spawn_file_actions_adddup2(&setup.actions, pipeEnds[1], STDERR_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (directory) posix_spawn_file_actions_addchdir_np(&setup.actions, directory->c_str());
    // The program starts with every signal at its default and none blocked, whatever this
    // process ignores or blocks for itself.
    sigset_t defaults;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    sigset_t mask;
    sigemptyset(&mask);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setsigmask(&setup.attributes, &mask);
    // A process group of its own (numbered by its pid), so that a stop reaches its children too.
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setflags(&setup.attributes,
                             POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    startError = ::posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attributes, argv.data(),
                               environment || moved ? envp.data() : environ);
  }
  ::close(pipeEnds[1]);
  if (startError != 0) {
    ::close(pipeEnds[0]);
    return failure(std::generic_category().message(startError));
  }

  Child child(pid, pipeEnds[0], static_cast<size_t>(std::max<int64_t>(outputLimit, 0)));
  const int flags = ::fcntl(pipeEnds[0], F_GETFL);
  if (flags == -1 || ::fcntl(pipeEnds[0], F_SETFL, flags | O_NONBLOCK) == -1) {
    child.signalGroup(SIGKILL);
    child.ended(true);
    return failure("could not configure output pipe");
  }

  const auto start = Clock::now();
  const auto limit = std::chrono::duration<double>(timeout);
  bool timedOut = false;
  bool wasCancelled = false;
  if (child.ended()) return child.finish(false, false);
  for (;;) {
    child.drain();
    wasCancelled = cancelled && cancelled();
    timedOut = limit <= Clock::now() - start;
    if (wasCancelled || timedOut) break;
    child.pause();
    if (child.ended()) return child.finish(false, false);
  }

  // The whole process group is ended, so the program's own children (a browser tool's helpers, a
  // shell's pipeline) do not outlive it. Those children get SIGTERM with the program, and SIGKILL
  // once the program has exited or the grace period is over; the program is reaped only after
  // that, so its group's number cannot have been reused. A child that moved itself into another
  // group or session is out of reach.
  child.signalGroup(SIGTERM);
  const auto termination = Clock::now();
  while (!child.exited() && Clock::now() - termination < gracePeriod) {
    child.drain();
    child.pause();
  }
  child.signalGroup(SIGKILL);
  return child.finish(timedOut, wasCancelled);
}

}  // namespace ostrel::CommandRunner
