#pragma once

#include "OstrelApp/Models/Monitor/MonitorSeams.h"

#include <boost/asio/io_context.hpp>

#include <functional>
#include <memory>

namespace ostrel {

// A repeating steady timer on an io_context: its tick runs on the context's thread. Destroying the
// handle cancels it; a tick already running finishes.
class AsioRepeatingTimer : public MonitorLoop::Timer {
 public:
  // Ticks after `first` seconds (at once when zero), then every `period` seconds.
  static std::unique_ptr<MonitorLoop::Timer> start(boost::asio::io_context& context, double first,
                                                   double period, std::function<void()> tick);
  ~AsioRepeatingTimer() override;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace ostrel
