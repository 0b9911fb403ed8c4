#pragma once

#include "OstrelApp/Models/Support/BackgroundTasks.h"

#include <memory>
#include <mutex>

namespace ostrel {

class MonitorLoop;

// Background work on detached threads (one per task, so that a minute-long browser check never
// queues behind a measurement) and main-thread work through the application's loop. Once closed,
// work that threads still post to the main thread is dropped: the loop and the models may be gone.
class ThreadTasks : public BackgroundTasks {
 public:
  explicit ThreadTasks(MonitorLoop& loop);
  void detached(std::function<void()> work) override;
  void onMain(std::function<void()> work) override;
  // Called before the loop goes; running threads finish on their own and post nothing more.
  void close();

 private:
  std::mutex mutex_;
  MonitorLoop* loop_;
};

}  // namespace ostrel
