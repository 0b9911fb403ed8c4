#pragma once

#include "OstrelApp/Models/Pulse/PulseSeams.h"

#include <memory>
#include <string>

namespace ostrel {

// A serial queue run by one thread of its own (an Asio io_context), with steady timers. Destroying
// it drops what has not started and waits for the work that runs.
class AsioSerialQueue : public SerialQueue {
 public:
  explicit AsioSerialQueue(std::string label);
  ~AsioSerialQueue() override;

  void async(std::function<void()> work) override;
  void after(double seconds, std::function<void()> work) override;
  std::unique_ptr<MonitorLoop::Timer> repeat(double first, double period, double leeway,
                                             std::function<void()> tick) override;

  static QueueFactory factory();

 private:
  struct Context;
  std::shared_ptr<Context> context_;
};

}  // namespace ostrel
