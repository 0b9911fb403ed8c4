#pragma once

#include <functional>
#include <memory>

namespace ostrel {

// A queue of independent operations run by a bounded number of worker threads, in the order
// they were added (an operation starts as soon as a worker is free). It stands in for the
// platform's operation queue with a width and a quality of service.
//
// Workers are started on demand, up to the width, and live until the queue goes; they run at the
// caller's priority for work the user asked for and waits on (userInitiated), else at a lower one
// (utility: a few steps nicer; background: the nicest priority and idle disk priority, for work
// nobody waits on), so a long refresh never competes with the interface.
class OperationQueue {
 public:
  enum class QualityOfService { userInitiated, utility, background };

  // A width below 1 counts as 1.
  OperationQueue(int maxConcurrentOperations, QualityOfService quality);
  // Waits for every added operation, then ends the workers; after abandon(), waits for nothing.
  ~OperationQueue();
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  // Queues one operation. An operation must not throw; it may add further operations (but not
  // once the queue was abandoned).
  void add(std::function<void()> operation);
  // Blocks until every operation added so far (and those they added) has finished.
  void waitUntilAllOperationsAreFinished();
  // The same, but also ends as soon as `giveUp` answers true. It is asked when the wait starts,
  // whenever an operation ends and at each wake(), with the queue's lock held (so it must not use
  // the queue). True when every operation finished.
  bool waitUntilAllOperationsAreFinished(const std::function<bool()>& giveUp);
  // Has a wait above ask its `giveUp` again. Safe from any thread.
  void wake();
  // Leaves the queue's work to end alone: operations not yet started are dropped (outside the
  // queue's lock), and each one running is left to its worker, which ends after it. Neither this
  // nor the destructor waits for them: one may wait in the kernel for ever on a file system that
  // no longer answers. A running operation must therefore own (share) whatever it touches, the
  // queue itself excepted, which it may no longer use; static objects stay, as a process whose
  // workers still run ends without destroying them (LooseThreads).
  void abandon();

  int maxConcurrentOperations() const;

 private:
  struct State;  // shared by the queue and its workers, so that a worker left alone still has it
  std::shared_ptr<State> state_;
};

}  // namespace ostrel
