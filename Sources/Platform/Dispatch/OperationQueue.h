#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ostrel {

// A queue of independent operations run by a bounded number of worker threads, in the order
// they were added (an operation starts as soon as a worker is free). It stands in for the
// platform's operation queue with a width and a quality of service.
//
// Workers are started on demand, up to the width, and live until the queue goes; they run at a
// lower scheduling priority than the caller (utility: a few steps nicer; background: the nicest
// priority and idle disk priority), so a long scan never competes with the interface.
class OperationQueue {
 public:
  enum class QualityOfService { utility, background };

  // A width below 1 counts as 1.
  OperationQueue(int maxConcurrentOperations, QualityOfService quality);
  // Waits for every added operation, then ends the workers.
  ~OperationQueue();
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  // Queues one operation. An operation must not throw; it may add further operations.
  void add(std::function<void()> operation);
  // Blocks until every operation added so far (and those they added) has finished.
  void waitUntilAllOperationsAreFinished();

  int maxConcurrentOperations() const { return width_; }

 private:
  void work();

  const int width_;
  const QualityOfService quality_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> pending_;
  std::size_t running_ = 0;
  std::size_t waiting_ = 0;  // workers waiting for an operation
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace ostrel
