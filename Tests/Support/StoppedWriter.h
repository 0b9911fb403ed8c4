#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

namespace ostrel::testing {

// A writer caught in the middle of a save: `save` runs in a child process whose file size limit is
// zero, so its first write of file data raises SIGXFSZ, and the child stops itself right there
// (SIGSTOP from the signal handler), before the write returns. Whatever it had made (a temporary
// file beside its target) stays exactly as it was while the child is stopped, and after kill().
//
//   StoppedWriter writer([&] { store.save(); });
//   ASSERT_TRUE(writer.stopped());   // waits for the stop itself, never for a time
//   writer.kill();                   // SIGKILL, then reaped
class StoppedWriter {
 public:
  explicit StoppedWriter(const std::function<void()>& save) {
    child_ = ::fork();
    if (child_ == 0) {
      std::signal(SIGXFSZ, [](int) { ::raise(SIGSTOP); });
      const rlimit none{0, 0};
      ::setrlimit(RLIMIT_FSIZE, &none);
      save();
      _exit(0);  // the save wrote nothing: stopped() says so
    }
    int status = 0;
    stopped_ = child_ > 0 && ::waitpid(child_, &status, WUNTRACED) == child_ && WIFSTOPPED(status);
  }
  ~StoppedWriter() { kill(); }
  StoppedWriter(const StoppedWriter&) = delete;
  StoppedWriter& operator=(const StoppedWriter&) = delete;

  // Whether the child stopped inside a write (it is then still alive, stopped).
  bool stopped() const { return stopped_; }
  pid_t pid() const { return child_; }

  // Ends the child with SIGKILL, as `kill -9` would, and reaps it.
  void kill() {
    if (child_ <= 0) return;
    if (stopped_) ::kill(child_, SIGKILL);
    int status = 0;
    ::waitpid(child_, &status, 0);
    child_ = -1;
  }

 private:
  pid_t child_ = -1;
  bool stopped_ = false;
};

}  // namespace ostrel::testing
