/*
 * Starts programs in two ways. One path spawns a child, drains its output through pipes until both
 * reach end of file or the deadline passes, and only then reaps it, so the status is read after
 * the output. The other forks twice and learns through a close-on-exec pipe whether the program
 * really started, without waiting for it to finish. Both reset the signal state and take standard
 * input from /dev/null.
 */
#include "Platform/Process/ChildProcess.h"

#include "Platform/FileDescriptor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

extern char** environ;

namespace ostrel::ChildProcess {
namespace {

// A default-made pair holds no descriptors, which run takes to mean that the stream is not
// captured.
struct Pipe {
  FileDescriptor read;
  FileDescriptor write;
};

Pipe makePipe() {
  int fds[2];
  // Close-on-exec is set as the pipe is made, so a program started meanwhile by another thread
  // cannot keep a write end open and hold back end of file. The copies dup2 makes at 1 and 2 do
  // not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  return {FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

}  // namespace

// A child ended by SIGKILL (9) gives 128 + 9 = 137, the same number as a plain exit with 137.
int exitStatus(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

// A pipe closed on exec tells whether the exec succeeded. Everything the child needs is made
// before the fork: the caller may have other threads.
bool startDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::vector<char*> words;
  for (const auto& word : argv) words.push_back(const_cast<char*>(word.c_str()));
  words.push_back(nullptr);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (child == 0) {
    ::close(report[0]);
    ::setsid();
    // The middle process exits right after this fork, so the caller's waitpid returns quickly and
    // the program is left to be adopted by another process.
    const pid_t program = ::fork();
    if (program == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
      }
      // The program starts with no signal ignored or blocked, whatever the caller had.
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
      ::execv(words[0], words.data());
      const int error = errno;
      [[maybe_unused]] const auto written = ::write(report[1], &error, sizeof error);
      _exit(127);
    }
    _exit(program < 0 ? 1 : 0);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The read blocks until the last write end closes: a successful exec closes it and gives 0
  // bytes, while a failed one delivers its errno first. The caller's own write end must be closed
  // before this, or the read would never end.
  int error = 0;
  ssize_t count = 0;
  do {
    count = ::read(report[0], &error, sizeof error);
  } while (count < 0 && errno == EINTR);
  ::close(report[0]);
  // A failed second fork also leaves the pipe empty, so the middle process's exit status has to be
  // checked as well as the count.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && count == 0;
}

Result run(const std::vector<std::string>& argv, const Options& options) {
  if (argv.empty()) throw std::system_error(EINVAL, std::generic_category(), "empty argument vector");
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  if (options.environment) {
    for (const auto& entry : *options.environment) env.push_back(const_cast<char*>(entry.c_str()));
    // An empty list still gets its terminator, so the child starts with no variables instead of
    // inheriting ours.
    env.push_back(nullptr);
  }

  Pipe out = options.captureOutput ? makePipe() : Pipe{};
  Pipe err = options.captureError ? makePipe() : Pipe{};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out.write)
    posix_spawn_file_actions_adddup2(&actions, out.write.get(), 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (err.write)
    posix_spawn_file_actions_adddup2(&actions, err.write.get(), 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  // The child starts with default signal handling, whatever its parent ignores or blocks.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = 0;
  int spawned = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(),
                               options.environment ? env.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) throw std::system_error(spawned, std::generic_category(), argv[0]);
  // While the parent held these write ends, the reads below would never see end of file.
  out.write.reset();
  err.write.reset();

  Result result;
  // No time-out: a deadline that never comes.
  const bool hasDeadline = options.timeout.has_value();
  const auto deadline = hasDeadline ? std::chrono::steady_clock::now() + *options.timeout
                                    : std::chrono::steady_clock::time_point::max();
  // Both pipes are watched together, since a child blocked on one full pipe would never finish the
  // other.
  while (out.read || err.read) {
    pollfd fds[2];
    nfds_t count = 0;
    if (out.read) fds[count++] = {out.read.get(), POLLIN, 0};
    if (err.read) fds[count++] = {err.read.get(), POLLIN, 0};
    int wait = -1;
    if (hasDeadline) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // The remainder is cut to whole milliseconds, so 0.6 ms left counts as 0 and ends the wait.
      if (left.count() <= 0) {
        result.timedOut = true;
        break;
      }
      wait = static_cast<int>(left.count());
    }
    int ready = ::poll(fds, count, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    for (nfds_t i = 0; i < count; ++i) {
      // A hang-up also sets revents; the read then returns 0 and the pipe is dropped from the
      // loop.
      if (fds[i].revents == 0) continue;
      bool isOut = out.read && fds[i].fd == out.read.get();
      char buffer[8192];
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        (isOut ? out.read : err.read).reset();
        continue;
      }
      (isOut ? result.output : result.errorOutput).append(buffer, static_cast<size_t>(got));
    }
  }

  // Both pipes are closed (or the time ran out); the child may still run after closing them.
  auto reap = [&](int flags) {
    int status = 0;
    pid_t done;
    do {
      done = ::waitpid(pid, &status, flags);
    } while (done < 0 && errno == EINTR);
    return done == pid ? std::optional(status) : std::nullopt;
  };
  // The child has not been reaped yet, so pid still refers to it even if it has just ended. The
  // blocking reap then collects it and leaves no zombie.
  auto killAndReap = [&] {
    result.timedOut = true;
    ::kill(pid, SIGKILL);
    return reap(0);
  };
  std::optional<int> status;
  if (result.timedOut) {
    status = killAndReap();
  } else if (!hasDeadline) {
    status = reap(0);
  } else {
    // waitpid takes no time limit, so the child is checked every 10 ms until it ends or the
    // deadline passes.
    while (!(status = reap(WNOHANG))) {
      if (std::chrono::steady_clock::now() >= deadline) {
        status = killAndReap();
        break;
      }
      ::usleep(10000);
    }
  }
  if (status) result.status = exitStatus(*status);
  return result;
}
}  // namespace ostrel::ChildProcess
