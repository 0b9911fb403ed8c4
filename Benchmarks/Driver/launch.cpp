// ostrel-bench-launch: starts the programs the benchmark harness times, from a process that stays
// tiny. A process's peak memory, as the kernel reports it to the parent, includes the memory of
// the process it was started from (until its program is replaced); started from the harness, with
// its outputs and generated trees in memory, every program would seem to need at least as much.
//
// On the socket at descriptor 3, for each request (one datagram: the argument vector as
// NUL-terminated words, with the descriptor standard output must go to), it runs the program with
// standard error to the null device, reaps it and answers with one Report: its wall time, its
// processor time (user and system, as the kernel accounts them to the reaped child) and its peak
// memory.
//
// Linked statically and allocating nothing per request, so its own footprint is a few hundred KiB.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

struct Report {
  int status;         // exit status, 128 + signal, or -1 when the program could not start
  double seconds;     // from start to reaping
  double cpuSeconds;  // processor time, user and system, of all its threads and reaped children
  long peakKB;        // maximum resident set
};

constexpr int channel = 3;
char words[65536];
char* argv[1024];

double now() {
  timespec time{};
  ::clock_gettime(CLOCK_MONOTONIC, &time);
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

double seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

}  // namespace

int main() {
  for (;;) {
    iovec part{words, sizeof words - 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t length = ::recvmsg(channel, &message, 0);
    if (length < 0 && errno == EINTR) continue;
    if (length <= 0) return 0;
    words[length] = '\0';
    int output = -1;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
      if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS)
        std::memcpy(&output, CMSG_DATA(header), sizeof output);
    }
    int count = 0;
    for (ssize_t at = 0; at < length && count < 1023; at += static_cast<ssize_t>(std::strlen(words + at)) + 1)
      argv[count++] = words + at;
    argv[count] = nullptr;

    Report report{-1, 0, 0, 0};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (output >= 0) ::posix_spawn_file_actions_adddup2(&actions, output, 1);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addclose(&actions, channel);
    const double start = now();
    pid_t child = -1;
    const bool started = count > 0 && ::posix_spawnp(&child, argv[0], &actions, nullptr, argv, environ) == 0;
    ::posix_spawn_file_actions_destroy(&actions);
    if (output >= 0) ::close(output);
    if (started) {
      int status = 0;
      rusage usage{};
      while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
      }
      report.seconds = now() - start;
      report.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      report.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
      report.peakKB = usage.ru_maxrss;
    }
    if (::send(channel, &report, sizeof report, 0) != static_cast<ssize_t>(sizeof report)) return 1;
  }
}
