#pragma once

#include "OstrelApp/Models/Monitor/MonitorSeams.h"
#include "Platform/Dispatch/RepeatingTimer.h"

#include <boost/asio/io_context.hpp>

#include <functional>
#include <memory>

namespace ostrel {

// The monitor's timer handle over the platform's repeating timer: its tick runs on the context's
// thread. Destroying the handle cancels it; a tick already running finishes.
class AsioRepeatingTimer : public MonitorLoop::Timer {
 public:
  // Ticks after `first` seconds (at once when zero), then every `period` seconds.
  static std::unique_ptr<MonitorLoop::Timer> start(boost::asio::io_context& context, double first,
                                                   double period, std::function<void()> tick);

 private:
  explicit AsioRepeatingTimer(std::unique_ptr<RepeatingTimer> timer) : timer_(std::move(timer)) {}
  std::unique_ptr<RepeatingTimer> timer_;
};

}  // namespace ostrel
