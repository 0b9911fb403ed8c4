#pragma once

#include <chrono>
#include <string_view>

namespace ostrel {

// The timing lines of a disk scan, written to standard error while the environment variable
// OSTREL_CLEAN_TIMING is set (whatever its value); nothing otherwise.
class ScanTiming {
 public:
  ScanTiming();

  bool on() const { return on_; }
  // Seconds since the object was made.
  double elapsed() const;
  // Writes the text as it stands, at once and in one piece.
  void line(std::string_view text) const;

 private:
  bool on_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace ostrel
