/*
 * Times a scan on the steady clock, which changes to the system time do not move, and writes
 * unbuffered to standard error.
 */
#include "CleanKit/Scanners/ScanTiming.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace ostrel {

ScanTiming::ScanTiming()
    : on_(std::getenv("OSTREL_CLEAN_TIMING") != nullptr), start_(std::chrono::steady_clock::now()) {}

double ScanTiming::elapsed() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void ScanTiming::line(std::string_view text) const {
  if (!on_) return;
  // A write may take only part of the text, so the rest is sent again.
  while (!text.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace ostrel
