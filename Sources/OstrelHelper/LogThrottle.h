#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// Keeps the lines that any local user can cause at will (a refused connection, a connection
// closed to make room) from filling the daemon's log. Lines are counted per subject, such as
// "refusals of uid 1000": the first `lines` of a window are logged, the rest only counted, and
// once the window is over one line says how many were left out ("12 more refusals of uid 1000 left
// out"). The window of a subject starts with its first line after the previous window ended.
//
// Not thread-safe: the listener uses it on its loop.
class LogThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  struct Limits {
    Clock::duration window = std::chrono::minutes(1);
    std::size_t lines = 5;
  };

  explicit LogThrottle(Limits limits, std::function<Clock::time_point()> now = Clock::now);

  // Whether a line about `subject` may be logged now; false when it is counted as left out.
  bool admit(const std::string& subject);

  // The lines that say how many were left out, for every window that is over (each said once);
  // windows that are over are forgotten.
  std::vector<std::string> ended();

  // The same for every window, over or not (the log is about to end).
  std::vector<std::string> flush();

  // When the first window that has left lines out is over; absent when none has.
  std::optional<Clock::time_point> nextEnd() const;

 private:
  struct Window {
    Clock::time_point start;
    std::size_t lines = 0;
  };

  Limits limits_;
  std::function<Clock::time_point()> now_;
  std::map<std::string, Window> windows_;
  std::vector<std::string> said_;  // summaries of windows that admit() found over
};

}  // namespace ostrel
