#pragma once

#include "OstrelApp/Models/Support/BackgroundTasks.h"

#include <deque>
#include <functional>
#include <mutex>

namespace ostrel::testing {

// Background work and main-thread merges held in two queues the test drains, so that every
// interleaving can be chosen: nothing runs until runDetached(), runMain() or run(). Work may be
// queued from any thread, as the real queues allow (the live uninstaller measures on threads of
// its own); it runs on the thread that drains.
class FakeTasks : public BackgroundTasks {
 public:
  void detached(std::function<void()> work) override { push(detached_, std::move(work)); }
  void onMain(std::function<void()> work) override { push(main_, std::move(work)); }

  // Runs the background work queued so far (and what it queues in turn).
  void runDetached() { drain(detached_); }
  // Runs the main-thread work queued so far (and what it queues in turn).
  void runMain() { drain(main_); }
  // Runs at most `count` pieces of main-thread work, oldest first.
  void runMain(std::size_t count) {
    for (; count > 0; --count) {
      auto work = pop(main_);
      if (!work) return;
      work();
    }
  }
  // Both, until nothing is left.
  void run() {
    while (pendingDetached() != 0 || pendingMain() != 0) {
      runDetached();
      runMain();
    }
  }
  std::size_t pendingDetached() const {
    std::lock_guard lock(mutex_);
    return detached_.size();
  }
  std::size_t pendingMain() const {
    std::lock_guard lock(mutex_);
    return main_.size();
  }
  // Drops the work still queued. The models' work holds these queues in turn, so whoever holds
  // them calls this when it goes; otherwise queues and work would keep each other alive.
  void discard() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      dropped.swap(detached_);
      dropped.insert(dropped.end(), std::make_move_iterator(main_.begin()),
                     std::make_move_iterator(main_.end()));
      main_.clear();
    }
  }

 private:
  using Queue = std::deque<std::function<void()>>;
  void push(Queue& queue, std::function<void()> work) {
    std::lock_guard lock(mutex_);
    queue.push_back(std::move(work));
  }
  // The oldest work, or an empty function when none is queued.
  std::function<void()> pop(Queue& queue) {
    std::lock_guard lock(mutex_);
    if (queue.empty()) return {};
    auto work = std::move(queue.front());
    queue.pop_front();
    return work;
  }
  void drain(Queue& queue) {
    while (auto work = pop(queue)) work();
  }
  mutable std::mutex mutex_;
  Queue detached_, main_;
};

}  // namespace ostrel::testing
