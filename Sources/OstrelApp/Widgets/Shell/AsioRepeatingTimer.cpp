/*
 * Adapts the monitor's timer request, given in seconds, to the platform's repeating timer.
 */
#include "OstrelApp/Widgets/Shell/AsioRepeatingTimer.h"

#include <algorithm>
#include <chrono>

namespace ostrel {
namespace {

// Negative seconds count as zero, so a first delay of -1 ticks at once.
RepeatingTimer::Duration span(double seconds) {
  return std::chrono::duration_cast<RepeatingTimer::Duration>(
      std::chrono::duration<double>(std::max(seconds, 0.0)));
}

}  // namespace

std::unique_ptr<MonitorLoop::Timer> AsioRepeatingTimer::start(boost::asio::io_context& context, double first,
                                                              double period, std::function<void()> tick) {
  // The constructor is private, which std::make_unique cannot reach, hence the plain new.
  return std::unique_ptr<AsioRepeatingTimer>(new AsioRepeatingTimer(
      std::make_unique<RepeatingTimer>(context, span(first), span(period), std::move(tick))));
}

}  // namespace ostrel
