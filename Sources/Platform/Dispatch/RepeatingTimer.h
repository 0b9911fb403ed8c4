#pragma once

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <memory>

namespace ostrel {

// The platform's repeating timer source on an event loop: work runs on the loop's thread, the
// first time after `first` (as soon as the loop gets to it when that is zero), then a period after
// each run ended. Runs missed while the loop was busy (a stall, a slow run) are dropped, never
// caught up back to back: whatever happened before, two runs are at least a period apart.
//
// Destroying it stops it, from any thread, also from inside its own work: a run that has not begun
// never happens, one under way finishes.
class RepeatingTimer {
 public:
  using Duration = std::chrono::steady_clock::duration;

  RepeatingTimer(boost::asio::io_context& context, Duration first, Duration period,
                 std::function<void()> work);
  ~RepeatingTimer();
  RepeatingTimer(const RepeatingTimer&) = delete;
  RepeatingTimer& operator=(const RepeatingTimer&) = delete;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace ostrel
