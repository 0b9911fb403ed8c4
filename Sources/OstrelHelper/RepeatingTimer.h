#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <memory>

namespace ostrel {

// Runs work on an event loop every period, the first time after `first`. Each run is scheduled a
// period after the previous one ended, so runs missed while the loop was busy (a stall, a slow
// run) are dropped, never caught up back to back: whatever happened before, two runs are at least
// a period apart.
//
// Destroying it stops it; it must be destroyed on the loop's thread (or while the loop does not
// run), and a run already due then never happens.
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
  static void wait(const std::shared_ptr<State>& state, Duration delay);

  std::shared_ptr<State> state_;
};

}  // namespace ostrel
