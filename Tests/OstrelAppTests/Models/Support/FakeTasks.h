#pragma once

#include "OstrelApp/Models/Support/BackgroundTasks.h"

#include <deque>
#include <functional>

namespace ostrel::testing {

// Background work and main-thread merges held in two queues the test drains, so that every
// interleaving can be chosen: nothing runs until runDetached(), runMain() or run().
class FakeTasks : public BackgroundTasks {
 public:
  void detached(std::function<void()> work) override { detached_.push_back(std::move(work)); }
  void onMain(std::function<void()> work) override { main_.push_back(std::move(work)); }

  // Runs the background work queued so far (and what it queues in turn).
  void runDetached() { drain(detached_); }
  // Runs the main-thread work queued so far (and what it queues in turn).
  void runMain() { drain(main_); }
  // Runs at most `count` pieces of main-thread work, oldest first.
  void runMain(std::size_t count) {
    for (; count > 0 && !main_.empty(); --count) {
      auto work = std::move(main_.front());
      main_.pop_front();
      work();
    }
  }
  // Both, until nothing is left.
  void run() {
    while (!detached_.empty() || !main_.empty()) {
      runDetached();
      runMain();
    }
  }
  std::size_t pendingDetached() const { return detached_.size(); }
  // Drops the work still queued. The models' work holds these queues in turn, so whoever holds
  // them calls this when it goes; otherwise queues and work would keep each other alive.
  void discard() {
    detached_.clear();
    main_.clear();
  }
  std::size_t pendingMain() const { return main_.size(); }

 private:
  static void drain(std::deque<std::function<void()>>& queue) {
    while (!queue.empty()) {
      auto work = std::move(queue.front());
      queue.pop_front();
      work();
    }
  }
  std::deque<std::function<void()>> detached_, main_;
};

}  // namespace ostrel::testing
