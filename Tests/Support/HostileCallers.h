#pragma once

#include "Support/PassedDescriptor.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

namespace ostrel::testing {

// Counters that processes forked by a test raise and the test reads: memory shared with them.
template <class Counts>
class SharedCounts {
 public:
  SharedCounts() {
    void* shared = ::mmap(nullptr, sizeof(Counts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared != MAP_FAILED) counts_ = new (shared) Counts;
  }
  ~SharedCounts() {
    if (counts_ != nullptr) ::munmap(counts_, sizeof(Counts));
  }
  SharedCounts(const SharedCounts&) = delete;
  SharedCounts& operator=(const SharedCounts&) = delete;

  explicit operator bool() const { return counts_ != nullptr; }
  Counts& operator*() const { return *counts_; }
  Counts* operator->() const { return counts_; }

 private:
  Counts* counts_ = nullptr;
};

// Drops root for `uid` in a forked child that ends with the test program; false when it cannot.
inline bool becomeUser(uid_t uid, pid_t test) {
  return ::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0 &&
         ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) == 0 && ::getppid() == test;
}

// One user that runs callers from programs the daemon must not read, each program in a loop of
// its own, until it is killed: each run connects, asks for the version and waits until it is
// answered or closed. A program marked `changed` has its times set anew before each run, so the
// daemon remembers no check of it. It counts the runs begun and ended in memory shared with the
// test.
class Intruder {
 public:
  struct Program {
    std::filesystem::path path;
    bool changed = false;
  };

  Intruder(const std::vector<Program>& programs, const std::filesystem::path& socket, uid_t uid) {
    if (!counts_) return;
    // What the children use is made here: they only make system calls (the test has threads,
    // which may hold the allocator's lock at the fork).
    static const std::string request = R"({"id":1,"call":"versionWithReply:"})";
    for (const auto& program : programs) {
      argv_.push_back({program.path.string(), socket.string(), request});
      changed_.push_back(program.changed);
    }
    std::vector<std::vector<char*>> pointers;
    for (auto& words : argv_) {
      pointers.push_back({});
      for (auto& word : words) pointers.back().push_back(word.data());
      pointers.back().push_back(nullptr);
    }
    const pid_t test = ::getpid();
    for (std::size_t at = 0; at < argv_.size(); ++at) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        if (!becomeUser(uid, test)) ::_exit(2);
        loop(pointers[at].data(), changed_[at], *counts_);
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~Intruder() {
    for (pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }
  Intruder(const Intruder&) = delete;
  Intruder& operator=(const Intruder&) = delete;

  long begun() const { return counts_ ? counts_->begun.load() : 0; }
  long ended() const { return counts_ ? counts_->ended.load() : 0; }

 private:
  struct Counts {
    std::atomic<long> begun{0};
    std::atomic<long> ended{0};
  };

  [[noreturn]] static void loop(char* const* argv, bool changed, Counts& counts) {
    const pid_t self = ::getpid();
    for (;;) {
      if (changed) ::utimensat(AT_FDCWD, argv[0], nullptr, 0);
      ++counts.begun;
      const pid_t run = ::fork();
      if (run == 0) {
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || ::getppid() != self) ::_exit(2);
        const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
        ::execv(argv[0], argv);
        ::_exit(127);
      }
      if (run > 0) ::waitpid(run, nullptr, 0);
      ++counts.ended;
    }
  }

  SharedCounts<Counts> counts_;
  std::vector<std::vector<std::string>> argv_;
  std::vector<bool> changed_;
  std::vector<pid_t> pids_;
};

// One user that races the daemon's checks of its callers' program, until it is killed. Its
// `program` is a copy of the hand-over tool (ostrel-hand-over) that it owns; `block` is a signature
// block that claims our team. Again and again it makes the program `small` bytes ending in the
// block and starts a few callers from it one after another, each of which connects, asks for the
// version and hands its connection over before it exits (a running program cannot be written).
// Then, holding the connections while the daemon checks the callers' program one after another,
// it flips the program many times between `huge` bytes and `small`, each time with the block at
// its end. A check that measured the program small and looked its size up again could read it
// huge. It keeps the last connections open and counts its callers and flips in memory shared with
// the test.
class SizeFlipper {
 public:
  SizeFlipper(const std::filesystem::path& program, const std::string& block, const std::filesystem::path& socket,
              uid_t uid, off_t small = off_t{64} << 20, off_t huge = off_t{8} << 40)
      : path_(program.string()), block_(block) {
    if (!counts_) return;
    static const std::string request = R"({"id":1,"call":"versionWithReply:"})";
    argv_ = {path_, socket.string(), request};
    std::vector<char*> args;
    for (auto& word : argv_) args.push_back(word.data());
    args.push_back(nullptr);
    const pid_t test = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      if (!becomeUser(uid, test)) ::_exit(2);
      loop(args.data(), block_, small, huge, *counts_);
    }
  }
  ~SizeFlipper() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  SizeFlipper(const SizeFlipper&) = delete;
  SizeFlipper& operator=(const SizeFlipper&) = delete;

  long callers() const { return counts_ ? counts_->callers.load() : 0; }
  long flips() const { return counts_ ? counts_->flips.load() : 0; }

 private:
  struct Counts {
    std::atomic<long> callers{0};  // connections handed over
    std::atomic<long> flips{0};
  };

  // Makes the open program `size` bytes ending in the block.
  static void shape(int fd, const std::string& block, off_t size) {
    const off_t at = size - static_cast<off_t>(block.size());
    if (::ftruncate(fd, at) == 0) ::pwrite(fd, block.data(), block.size(), at);
  }

  [[noreturn]] static void loop(char* const* argv, const std::string& block, off_t small, off_t huge,
                                Counts& counts) {
    const pid_t self = ::getpid();
    std::array<int, 16> held;
    held.fill(-1);
    std::size_t next = 0;
    for (;;) {
      int program = ::open(argv[0], O_WRONLY | O_CLOEXEC);
      if (program >= 0) {
        shape(program, block, small);
        ::close(program);
      }
      for (int caller = 0; caller < 8; ++caller) handOver(argv, self, held, next, counts);
      program = ::open(argv[0], O_WRONLY | O_CLOEXEC);
      if (program < 0) continue;
      for (int flip = 0; flip < 4096; ++flip) {
        shape(program, block, huge);
        shape(program, block, small);
        ++counts.flips;
      }
      ::close(program);
    }
  }

  // Starts a caller and keeps the connection it hands over, in place of the oldest kept.
  static void handOver(char* const* argv, pid_t self, std::array<int, 16>& held, std::size_t& next,
                       Counts& counts) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) ::_exit(3);
    const pid_t caller = ::fork();
    if (caller == 0) {
      if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || ::getppid() != self) ::_exit(2);
      const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
      ::dup2(quiet, STDOUT_FILENO);
      ::dup2(quiet, STDERR_FILENO);
      ::dup2(ends[1], 3);
      ::execv(argv[0], argv);
      ::_exit(127);
    }
    ::close(ends[1]);
    if (const int connection = receiveDescriptor(ends[0]); connection >= 0) {
      if (held[next] >= 0) ::close(held[next]);
      held[next] = connection;
      next = (next + 1) % held.size();
      ++counts.callers;
    }
    ::close(ends[0]);  // the caller exits
    if (caller > 0) ::waitpid(caller, nullptr, 0);
  }

  SharedCounts<Counts> counts_;
  std::string path_;
  std::string block_;
  std::vector<std::string> argv_;
  pid_t pid_ = -1;
};

// A caller of `uid` running `program`, a copy of the exec-in-place tool (ostrel-exec-in-place): it
// asks once, then, when told, runs on as whatever program is at its path, in the same process and
// with its connection kept, and asks again. Killed and reaped when it goes.
class ExecInPlace {
 public:
  ExecInPlace(const std::filesystem::path& program, const std::filesystem::path& socket,
              const std::string& request, uid_t uid)
      : ExecInPlace({program.string(), socket.string(), request}, uid) {}
  // The tool run with `words` (its path first) as `uid`.
  ExecInPlace(std::vector<std::string> words, uid_t uid) {
    // Made before the fork: the child of a threaded test only makes system calls.
    std::vector<char*> args;
    for (auto& word : words) args.push_back(word.data());
    args.push_back(nullptr);
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0) return;
    if (::pipe2(output, O_CLOEXEC) != 0) {
      ::close(input[0]);
      ::close(input[1]);
      return;
    }
    const pid_t test = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::dup2(input[0], STDIN_FILENO) < 0 || ::dup2(output[1], STDOUT_FILENO) < 0 ||
          !becomeUser(uid, test))
        ::_exit(126);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    tell_ = input[1];
    hear_ = output[0];
  }
  ~ExecInPlace() {
    if (tell_ >= 0) ::close(tell_);
    if (hear_ >= 0) ::close(hear_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ExecInPlace(const ExecInPlace&) = delete;
  ExecInPlace& operator=(const ExecInPlace&) = delete;

  // Its first answer; empty when none came within a minute (a hang guard).
  std::string firstAnswer() {
    std::string line;
    while (line.empty() || line.back() != '\n') {
      pollfd ready{hear_, POLLIN, 0};
      char byte = 0;
      if (::poll(&ready, 1, 60'000) != 1 || ::read(hear_, &byte, 1) != 1) return {};
      line += byte;
    }
    return line;
  }

  // Lets it run on, and waits for the program that ran on to end: its exit status (0 answered, 2
  // its connection closed unanswered), or -1 when it did not end within a minute (a hang guard).
  int goOn() {
    if (!letGo()) return -1;
    return status();
  }

  // Lets it run on without waiting for it.
  bool letGo() { return ::write(tell_, "\n", 1) == 1; }

  pid_t pid() const { return pid_; }

  // Waits for it to end: its exit status as goOn tells it.
  int status() {
    for (;;) {
      pollfd ready{hear_, POLLIN, 0};
      char buffer[256];
      if (::poll(&ready, 1, 60'000) != 1) return -1;
      const ssize_t got = ::read(hear_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;  // it ended
    }
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int tell_ = -1;
  int hear_ = -1;
};

}  // namespace ostrel::testing
