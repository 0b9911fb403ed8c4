#include "Platform/Dispatch/RepeatingTimer.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>

namespace ostrel {

struct RepeatingTimer::State {
  explicit State(boost::asio::io_context& context) : timer(context) {}

  boost::asio::steady_timer timer;
  Duration period{};
  std::function<void()> work;
  std::atomic<bool> stopped{false};

  // Each wait starts when the previous run has ended.
  static void arm(const std::shared_ptr<State>& state, Duration wait) {
    state->timer.expires_after(wait);
    state->timer.async_wait([state](const boost::system::error_code& error) {
      if (error || state->stopped) return;
      run(state);
    });
  }

  static void run(const std::shared_ptr<State>& state) {
    state->work();
    // The work may have stopped the timer that runs it.
    if (!state->stopped) arm(state, state->period);
  }
};

RepeatingTimer::RepeatingTimer(boost::asio::io_context& context, Duration first, Duration period,
                               std::function<void()> work)
    : state_(std::make_shared<State>(context)) {
  state_->period = period;
  state_->work = std::move(work);
  boost::asio::post(context, [state = state_, first] {
    if (state->stopped) return;
    if (first > Duration::zero()) return State::arm(state, first);
    State::run(state);
  });
}

RepeatingTimer::~RepeatingTimer() {
  state_->stopped = true;
  // The timer belongs to the loop's thread: it is cancelled there.
  boost::asio::post(state_->timer.get_executor(), [state = state_] { state->timer.cancel(); });
}

}  // namespace ostrel
