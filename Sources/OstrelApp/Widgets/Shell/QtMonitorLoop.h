#pragma once

#include "OstrelApp/Models/Monitor/MonitorSeams.h"

#include <memory>

namespace ostrel {

// The monitor's loop in the application: "main" is Qt's event loop; the sampling queue is one
// Asio io_context run by its own thread (serial, so the sampler needs no lock); blocking work runs
// on a small Asio thread pool. Must be created and destroyed on the Qt main thread.
class QtMonitorLoop : public MonitorLoop {
 public:
  QtMonitorLoop();
  ~QtMonitorLoop() override;

  TimePoint now() const override;
  void onMain(std::function<void()> work) override;
  void onSampler(std::function<void()> work) override;
  void onWorker(std::function<void()> work) override;
  void afterOnMain(double seconds, std::function<void()> work) override;
  std::unique_ptr<Timer> repeatOnSampler(double period, double leeway, std::function<void()> tick) override;
  std::unique_ptr<Timer> repeatOnMain(double period, std::function<void()> tick) override;

 private:
  struct Queues;
  std::unique_ptr<Queues> queues_;
};

}  // namespace ostrel
