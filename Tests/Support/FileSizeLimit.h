#pragma once

#include <sys/resource.h>

#include <csignal>

namespace ostrel::testing {

// Lowers the file size limit of the test process to `bytes` for the object's lifetime, the way a
// full disk refuses more data: a write that reaches the limit stops there (a short write) and the
// next one fails with EFBIG. SIGXFSZ, which would otherwise end the process, is ignored meanwhile.
// Root is bound by the limit as well. Both are put back at the end.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    savedSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit lowered{bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, savedSignal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*savedSignal_)(int) = SIG_DFL;
};

}  // namespace ostrel::testing
