#include "OstrelHelper/RepeatingTimer.h"

namespace ostrel {

struct RepeatingTimer::State {
  boost::asio::steady_timer timer;
  Duration period;
  std::function<void()> work;
  bool stopped = false;
};

RepeatingTimer::RepeatingTimer(boost::asio::io_context& context, Duration first, Duration period,
                               std::function<void()> work)
    : state_(std::make_shared<State>(State{boost::asio::steady_timer(context), period, std::move(work)})) {
  wait(state_, first);
}

RepeatingTimer::~RepeatingTimer() {
  state_->stopped = true;
  state_->timer.cancel();
}

void RepeatingTimer::wait(const std::shared_ptr<State>& state, Duration delay) {
  state->timer.expires_after(delay);
  // The handler holds the state weakly: a run that was already due when the timer went away
  // finds nothing and does nothing.
  state->timer.async_wait([weak = std::weak_ptr<State>(state)](const boost::system::error_code& error) {
    auto state = weak.lock();
    if (error || !state) return;
    state->work();
    // The work may have stopped the timer that runs it.
    if (!state->stopped) wait(state, state->period);
  });
}

}  // namespace ostrel
