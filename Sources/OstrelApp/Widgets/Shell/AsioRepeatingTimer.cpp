#include "OstrelApp/Widgets/Shell/AsioRepeatingTimer.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace ostrel {

struct AsioRepeatingTimer::State {
  explicit State(boost::asio::io_context& context) : timer(context) {}
  boost::asio::steady_timer timer;
  std::atomic<bool> cancelled{false};
  std::chrono::steady_clock::duration period{};
  std::function<void()> tick;

  static void arm(const std::shared_ptr<State>& state, std::chrono::steady_clock::duration wait) {
    state->timer.expires_after(wait);
    state->timer.async_wait([state](const boost::system::error_code& error) {
      if (error || state->cancelled) return;
      state->tick();
      if (!state->cancelled) arm(state, state->period);
    });
  }
};

namespace {

std::chrono::steady_clock::duration span(double seconds) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(std::max(seconds, 0.0)));
}

}  // namespace

std::unique_ptr<MonitorLoop::Timer> AsioRepeatingTimer::start(boost::asio::io_context& context, double first,
                                                              double period, std::function<void()> tick) {
  auto timer = std::unique_ptr<AsioRepeatingTimer>(new AsioRepeatingTimer);
  auto state = std::make_shared<State>(context);
  state->period = span(period);
  state->tick = std::move(tick);
  timer->state_ = state;
  boost::asio::post(context, [state, first] {
    if (state->cancelled) return;
    if (first > 0) return State::arm(state, span(first));
    state->tick();
    if (!state->cancelled) State::arm(state, state->period);
  });
  return timer;
}

AsioRepeatingTimer::~AsioRepeatingTimer() {
  state_->cancelled = true;
  auto keep = state_;
  boost::asio::post(state_->timer.get_executor(), [keep] { keep->timer.cancel(); });
}

}  // namespace ostrel
