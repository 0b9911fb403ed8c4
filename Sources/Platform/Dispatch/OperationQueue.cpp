#include "Platform/Dispatch/OperationQueue.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace ostrel {
namespace {

// Linux keeps a nice value and an I/O priority per thread; raising the nice value and choosing
// the idle I/O class need no privilege. Failures leave the thread at the caller's priority.
void lowerThisThread(OperationQueue::QualityOfService quality) {
  const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, thread);
  if (errno != 0) return;
  const bool background = quality == OperationQueue::QualityOfService::background;
  const int wanted = background ? 19 : std::min(19, now + 4);
  if (wanted > now) ::setpriority(PRIO_PROCESS, thread, wanted);
  if (background) {
    constexpr int ioprioWhoProcess = 1;
    constexpr int ioprioClassIdle = 3;
    constexpr int ioprioClassShift = 13;
    ::syscall(SYS_ioprio_set, ioprioWhoProcess, static_cast<int>(thread),
              ioprioClassIdle << ioprioClassShift);
  }
}

}  // namespace

OperationQueue::OperationQueue(int maxConcurrentOperations, QualityOfService quality)
    : width_(std::max(1, maxConcurrentOperations)), quality_(quality) {}

OperationQueue::~OperationQueue() {
  waitUntilAllOperationsAreFinished();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void OperationQueue::add(std::function<void()> operation) {
  std::lock_guard lock(mutex_);
  pending_.push_back(std::move(operation));
  if (waiting_ == 0 && workers_.size() < static_cast<std::size_t>(width_)) {
    workers_.emplace_back([this] { work(); });
  } else {
    wake_.notify_one();
  }
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return pending_.empty() && running_ == 0; });
}

void OperationQueue::work() {
  lowerThisThread(quality_);
  std::unique_lock lock(mutex_);
  for (;;) {
    ++waiting_;
    wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
    --waiting_;
    if (pending_.empty()) return;  // stopping
    std::function<void()> operation = std::move(pending_.front());
    pending_.pop_front();
    ++running_;
    lock.unlock();
    operation();
    operation = nullptr;
    lock.lock();
    --running_;
    if (pending_.empty() && running_ == 0) idle_.notify_all();
  }
}

}  // namespace ostrel
